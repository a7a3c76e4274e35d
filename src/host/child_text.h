// Text to and from a child: a buffer's lines as a child reads them, a
// child's output cut into lines, and a buffer's text replaced by them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/regions.h"
#include "files/save.h"
#include "host/child_process.h"
#include "text/buffers.h"
#include "text/lines.h"

namespace kelva {

// Cuts a child's output into lines as it comes, with the rules the file
// layer reads files by: a line ends at a line feed, a carriage return, or
// both together. The lines are made but not yet linked into any buffer.
class LineCollector {
public:
    ~LineCollector() {
        for (TextLine* line : lines_) line_release(line);
    }
    LineCollector() = default;
    LineCollector(const LineCollector&) = delete;
    LineCollector& operator=(const LineCollector&) = delete;

    bool take(std::string_view bytes) {
        while (!bytes.empty()) {
            // The line feed of a carriage return and line feed split between reads.
            if (after_cr_ && bytes.front() == '\n') bytes.remove_prefix(1);
            after_cr_ = false;
            std::size_t end = bytes.find_first_of("\r\n");
            partial_.append(bytes.substr(0, end));
            if (end == std::string_view::npos) break;
            if (!finish_line()) return false;
            bool cr = bytes[end] == '\r';
            bytes.remove_prefix(end + 1);
            if (cr) {
                if (bytes.empty())
                    after_cr_ = true;
                else if (bytes.front() == '\n')
                    bytes.remove_prefix(1);
            }
        }
        return true;
    }
    // A last line without a line end is a line too.
    bool finish() { return partial_.empty() || finish_line(); }

    std::vector<TextLine*>& lines() { return lines_; }
    std::int64_t characters() const { return characters_; }

private:
    bool finish_line() {
        TextLine* line = line_alloc_text(partial_);
        if (line == nullptr) return false;
        lines_.push_back(line);
        characters_ += static_cast<std::int64_t>(partial_.size()) + 1;
        partial_.clear();
        return true;
    }

    std::vector<TextLine*> lines_;
    std::string partial_;
    bool after_cr_ = false;
    std::int64_t characters_ = 0;
};

// Feeds a buffer's lines to a child, each with the terminator the buffer is
// written to its file with.
class BufferSource {
public:
    explicit BufferSource(Buffer* b)
        : buffer_(b), line_(b->first_line()), terminator_(line_terminator_for(b)) {}

    std::string_view next() {
        chunk_.clear();
        while (line_ != buffer_->header && chunk_.size() < PIPE_CHUNK) {
            chunk_.append(line_->text(), static_cast<std::size_t>(line_->used));
            chunk_.append(terminator_);
            line_ = line_->next;
        }
        return chunk_;
    }

private:
    Buffer* buffer_;
    TextLine* line_;
    std::string terminator_;
    std::string chunk_;
};

// Replaces the current buffer's text with the lines, as one change that undo
// takes back: the new lines go in before the old text, with one record, and
// the old text goes through the primitives, which record it for undo.
int replace_buffer_text(LineCollector& collected);

// The region's text as a child reads it: each line break written with the
// terminator the buffer's file uses.
std::string region_for_child(const Region& region);

// A child's output as text to insert: every line end (a line feed, a
// carriage return, or both together) becomes a line break.
std::string output_as_text(std::string_view output);

}  // namespace kelva
