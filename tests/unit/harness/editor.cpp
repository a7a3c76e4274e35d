#include "harness/editor.h"

#include <cstdio>

#include "display/message.h"
#include "program/init.h"
#include "program/program.h"
#include "text/buffers.h"
#include "text/line_edit.h"
#include "text/lines.h"
#include "text/undo.h"

namespace kelva {

namespace {

// Neither character can stand for itself in a marked text, since parsing takes both out.
constexpr char POINT = '|';
constexpr char MARK = '^';

}  // namespace

MarkedText parse_marked_text(std::string_view text) {
    MarkedText out;
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            segments.push_back(text.substr(start));
            break;
        }
        segments.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        std::string line;
        bool last = i + 1 == segments.size();
        int index = static_cast<int>(out.lines.size());
        for (char c : segments[i]) {
            if (c == POINT) {
                out.point_line = index;
                out.point_offset = static_cast<int>(line.size());
            } else if (c == MARK) {
                out.mark_line = index;
                out.mark_offset = static_cast<int>(line.size());
            } else {
                line.push_back(c);
            }
        }
        // A last segment without text is the end of the buffer.
        if (last && line.empty()) break;
        out.lines.push_back(line);
    }
    // A text without a point gets it at the start, which in an empty text is also the end of the
    // buffer.
    if (out.point_line < 0) out.point_line = 0;
    return out;
}

std::string render_marked_text(const MarkedText& t) {
    std::string out;
    // The mark is written before the point, so two markers at one place have a single spelling,
    // "^|".
    auto put_markers = [&](int line, std::size_t offset) {
        if (t.mark_line == line && static_cast<std::size_t>(t.mark_offset) == offset) out += MARK;
        if (t.point_line == line && static_cast<std::size_t>(t.point_offset) == offset)
            out += POINT;
    };
    int n = static_cast<int>(t.lines.size());
    // Both loops run one step past the end: the outer one for markers at the end of the buffer,
    // the inner one for markers after a line's last character.
    for (int i = 0; i <= n; ++i) {
        const std::string& line = i < n ? t.lines[static_cast<std::size_t>(i)] : std::string();
        for (std::size_t j = 0; j <= line.size(); ++j) {
            put_markers(i, j);
            if (j < line.size()) out += line[j];
        }
        if (i < n) out += '\n';
    }
    return out;
}

// Expected texts must pass through here before being compared with text(): "ab|" becomes "ab|\n"
// and "|^a" becomes "^|a\n".
std::string TestEditor::canonical(std::string_view text) {
    return render_marked_text(parse_marked_text(text));
}

TestEditor::TestEditor(std::string_view text, int rows, int cols) : terminal_(rows, cols) {
    // Clears whatever an earlier test left in the globals. set_text comes last because it needs
    // the current buffer and window.
    shutdown_editor();
    start_editor(terminal_);
    set_text(text);
}

TestEditor::~TestEditor() {
    shutdown_editor();
    // The terminal is a member and is destroyed after this body, so the global pointer must not
    // outlive it.
    term = nullptr;
}

void TestEditor::set_text(std::string_view text) {
    MarkedText t = parse_marked_text(text);
    Buffer* b = current_buffer;
    Window* w = current_window;
    while (b->header->next != b->header) line_free(b->header->next);
    // The undo stack and the changed flag are cleared after the lines are in, so that loading the
    // text does not count as an edit.
    for (const std::string& line : t.lines) append_line(b, line);
    undo_discard(b);
    b->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    // Lines form a ring closed by the header. Walking stops there, so an index equal to the number
    // of lines gives the header, the position at the end of the buffer.
    auto line_at = [b](int index) {
        TextLine* lp = b->header->next;
        for (int i = 0; i < index && lp != b->header; ++i) lp = lp->next;
        return lp;
    };
    w->point_line = line_at(t.point_line);
    w->point_offset = t.point_offset;
    w->top_line = b->header->next;
    // Every mark is dropped, not just mark 0, because the lines they could point to have been
    // freed.
    w->mark_line.fill(nullptr);
    w->mark_offset.fill(0);
    if (t.mark_line >= 0) {
        w->mark_line[0] = line_at(t.mark_line);
        w->mark_offset[0] = t.mark_offset;
    }
}

TestEditor& TestEditor::keys(std::string_view script) {
    terminal_.type(script);
    // Running out of keys is the usual end of a script and arrives as an exception; exited_ and
    // the status are set just when the loop returns by itself.
    try {
        exit_status_ = run_until_exit();
        exited_ = true;
    } catch (const KeysExhausted&) {
    }
    return *this;
}

std::string TestEditor::text() const {
    const Buffer* b = current_buffer;
    const Window* w = current_window;
    MarkedText t;
    int index = 0;
    const TextLine* lp = b->header->next;
    for (;; lp = lp->next, ++index) {
        if (lp == w->point_line) {
            t.point_line = index;
            t.point_offset = w->point_offset;
        }
        if (lp == w->mark_line[0]) {
            t.mark_line = index;
            t.mark_offset = w->mark_offset[0];
        }
        // The header is tested after the positions, so a point or mark at the end of the buffer is
        // still recorded. An unset mark is null and matches no line.
        if (lp == b->header) break;
        t.lines.emplace_back(lp->text(), static_cast<std::size_t>(lp->used));
    }
    return render_marked_text(t);
}

std::string TestEditor::message() const { return last_message; }

std::vector<std::string> TestEditor::undo_stack() const {
    std::vector<std::string> out;
    for (const UndoRecord* r = current_buffer->undo_top; r != nullptr; r = r->next) {
        char line[96];
        std::snprintf(line, sizeof line, "%s %d/%d %d", undo_type_name(r->type), r->line_no,
                      r->offset, r->count);
        out.emplace_back(line);
    }
    return out;
}

std::vector<std::string> buffer_lines(std::string_view name) {
    std::vector<std::string> lines;
    if (const Buffer* b = find_buffer(name, false, 0))
        for (const TextLine* lp = b->first_line(); lp != b->header; lp = lp->next)
            lines.emplace_back(lp->text(), static_cast<std::size_t>(lp->used));
    return lines;
}

testing::AssertionResult run_key_case(const KeyCase& c) {
    TestEditor ed(c.before);
    ed.keys(c.keys);
    std::string failures;
    // The expected text is put in canonical form, so a table row may leave out the last "\n". Text
    // and message are both checked before returning, so one failure shows both mismatches.
    std::string expected = TestEditor::canonical(c.after);
    std::string got = ed.text();
    if (got != expected)
        failures += "\n  text: " + testing::PrintToString(got) +
                    "\n  want: " + testing::PrintToString(expected);
    if (c.message != nullptr && ed.message() != c.message)
        failures += "\n  message: " + testing::PrintToString(ed.message()) +
                    "\n     want: " + testing::PrintToString(std::string(c.message));
    if (failures.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << testing::PrintToString(std::string(c.before)) << " + \"" << c.keys << '"' << failures;
}

}  // namespace kelva
