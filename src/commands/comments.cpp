#include "commands/comments.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_loop.h"
#include "display/message.h"
#include "syntax/buffer_language.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/report.h"

namespace kelva {

namespace {

std::string_view text_of(const TextLine* line) {
    return std::string_view(line->text(), static_cast<std::size_t>(line->used));
}

std::size_t indent_of(std::string_view text) {
    std::size_t n = text.find_first_not_of(" \t");
    return n == std::string_view::npos ? text.size() : n;
}

bool blank(std::string_view text) { return indent_of(text) == text.size(); }

std::size_t trimmed_end(std::string_view text) {
    std::size_t n = text.find_last_not_of(" \t");
    return n == std::string_view::npos ? 0 : n + 1;
}

bool commented(std::string_view text, const CommentMarkers& m) {
    std::string_view body = text.substr(indent_of(text));
    if (!m.line.empty()) return body.starts_with(m.line);
    body = body.substr(0, trimmed_end(body));
    return body.size() >= m.block_start.size() + m.block_end.size() &&
           body.starts_with(m.block_start) && body.ends_with(m.block_end);
}

// A position kept across the edits of its line: the index of its line among
// those edited (-1: none of them) and its offset.
struct Kept {
    int line = -1;
    std::int32_t offset = 0;

    void inserted(int at_line, std::int32_t at, std::int32_t length) {
        if (line == at_line && offset >= at) offset += length;
    }
    void deleted(int at_line, std::int32_t at, std::int32_t length) {
        if (line != at_line || offset <= at) return;
        offset = offset >= at + length ? offset - length : at;
    }
};

class LineEditor {
public:
    LineEditor(std::vector<TextLine*>& lines, Kept& point, Kept& mark)
        : lines_(lines), point_(point), mark_(mark) {}

    bool insert(int i, std::size_t at, std::string_view text) {
        go(i, at);
        if (insert_string(text) != TRUE) return false;
        lines_[static_cast<std::size_t>(i)] = current_window->point_line;
        auto length = static_cast<std::int32_t>(text.size());
        point_.inserted(i, static_cast<std::int32_t>(at), length);
        mark_.inserted(i, static_cast<std::int32_t>(at), length);
        return true;
    }
    bool erase(int i, std::size_t at, std::size_t length) {
        if (length == 0) return true;
        go(i, at);
        if (delete_chars(static_cast<std::int32_t>(length), false) != TRUE) return false;
        lines_[static_cast<std::size_t>(i)] = current_window->point_line;
        point_.deleted(i, static_cast<std::int32_t>(at), static_cast<std::int32_t>(length));
        mark_.deleted(i, static_cast<std::int32_t>(at), static_cast<std::int32_t>(length));
        return true;
    }

private:
    std::vector<TextLine*>& lines_;
    Kept& point_;
    Kept& mark_;

    void go(int i, std::size_t at) {
        current_window->point_line = lines_[static_cast<std::size_t>(i)];
        current_window->point_offset = static_cast<std::int32_t>(at);
    }
};

bool comment_line(LineEditor& ed, int i, std::string_view text, std::size_t at,
                  const CommentMarkers& m) {
    at = std::min(at, text.size());
    if (!m.line.empty()) return ed.insert(i, at, m.line + " ");
    // The end first, so that the start's offset still holds.
    return ed.insert(i, text.size(), " " + m.block_end) && ed.insert(i, at, m.block_start + " ");
}

bool uncomment_line(LineEditor& ed, int i, std::string_view text, const CommentMarkers& m) {
    std::size_t start = indent_of(text);
    const std::string& opening = m.line.empty() ? m.block_start : m.line;
    std::size_t after = start + opening.size();
    if (m.line.empty()) {
        std::size_t end = trimmed_end(text) - m.block_end.size();
        std::size_t from = end;
        if (from > after && text[from - 1] == ' ') --from;
        if (!ed.erase(i, from, end + m.block_end.size() - from)) return false;
        if (after < from && text[after] == ' ') ++after;
    } else if (after < text.size() && text[after] == ' ') {
        ++after;
    }
    return ed.erase(i, start, after - start);
}

// The lines to work on, top first: n from the point's, or those the region
// touches (a region that ends at the start of a line leaves that line out),
// or the point's alone.
std::vector<TextLine*> lines_in_reach(int f, int n) {
    Window* w = current_window;
    TextLine* header = current_buffer->header;
    TextLine* first = w->point_line;
    std::int32_t count = 1;
    if (f) {
        count = std::max(n, 1);
    } else if (w->mark_line[0] != nullptr && w->mark_line[0] != w->point_line) {
        std::int32_t point_no = line_number(current_buffer, w->point_line);
        std::int32_t mark_no = line_number(current_buffer, w->mark_line[0]);
        bool mark_first = mark_no < point_no;
        first = mark_first ? w->mark_line[0] : w->point_line;
        std::int32_t last_offset = mark_first ? w->point_offset : w->mark_offset[0];
        count = std::abs(point_no - mark_no) + (last_offset == 0 ? 0 : 1);
    }
    std::vector<TextLine*> lines;
    for (TextLine* lp = first; lp != header && static_cast<std::int32_t>(lines.size()) < count;
         lp = lp->next)
        lines.push_back(lp);
    return lines;
}

}  // namespace

int toggle_comment(int f, int n) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    const std::string& language = buffer_language(current_buffer);
    if (language.empty()) {
        message("[No language for this buffer]");
        return FALSE;
    }
    CommentMarkers markers = comment_markers(current_buffer->language);
    if (markers.empty()) {
        message("[Language %s has no comment markers]", language);
        return FALSE;
    }
    std::vector<TextLine*> lines = lines_in_reach(f, n);
    if (lines.empty()) return TRUE;

    // Blank lines count only when nothing else is in reach.
    bool all_blank = std::all_of(lines.begin(), lines.end(),
                                 [](const TextLine* lp) { return blank(text_of(lp)); });
    auto counts = [&](const TextLine* lp) { return all_blank || !blank(text_of(lp)); };
    bool uncomment = std::all_of(lines.begin(), lines.end(), [&](const TextLine* lp) {
        return !counts(lp) || commented(text_of(lp), markers);
    });
    std::size_t column = SIZE_MAX;
    for (const TextLine* lp : lines)
        if (counts(lp)) column = std::min(column, indent_of(text_of(lp)));

    Window* w = current_window;
    Kept point, mark;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == w->point_line) point = {static_cast<int>(i), w->point_offset};
        if (lines[i] == w->mark_line[0]) mark = {static_cast<int>(i), w->mark_offset[0]};
    }
    TextLine* point_elsewhere = point.line < 0 ? w->point_line : nullptr;
    std::int32_t point_elsewhere_offset = w->point_offset;

    LineEditor editor(lines, point, mark);
    int status = TRUE;
    for (std::size_t i = 0; i < lines.size() && status == TRUE; ++i) {
        if (!counts(lines[i])) continue;
        std::string text(text_of(lines[i]));
        int index = static_cast<int>(i);
        bool done = uncomment ? uncomment_line(editor, index, text, markers)
                              : comment_line(editor, index, text, column, markers);
        if (!done) status = FALSE;
    }

    // The point and the mark stay by the text they were at.
    if (point.line >= 0) {
        w->point_line = lines[static_cast<std::size_t>(point.line)];
        w->point_offset = point.offset;
    } else if (point_elsewhere != nullptr) {
        w->point_line = point_elsewhere;
        w->point_offset = point_elsewhere_offset;
    }
    if (mark.line >= 0) {
        w->mark_line[0] = lines[static_cast<std::size_t>(mark.line)];
        w->mark_offset[0] = mark.offset;
    }
    this_command_flags &= ~CMD_LINE_MOVE;
    mark_changed(REDRAW_LINE);
    return status;
}

}  // namespace kelva
