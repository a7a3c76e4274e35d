// C-language conveniences and fences: indenting a new line after "{",
// lining a closing brace up with its opening line, pulling "#" to the left
// margin, flashing and finding the matching fence.
#include "commands/cmode.h"

#include "commands/modes.h"
#include "commands/movement.h"
#include "commands/tabs.h"
#include "core/command_loop.h"
#include "display/display.h"
#include "terminal/terminal.h"
#include "text/columns.h"
#include "text/lines.h"

namespace kelva {

namespace {

bool is_blank(int c) { return c == ' ' || c == '\t'; }

// The character at the point, a line end counting as 13.
int char_at_point() {
    // The value for a line end matches no fence, so the scans below step across lines without a
    // special case.
    const Window* w = current_window;
    if (w->point_offset >= w->point_line->used) return '\r';
    return w->point_line->at(w->point_offset);
}

bool at_buffer_start() {
    const Window* w = current_window;
    return w->point_offset == 0 && w->point_line->prev == w->buffer->header;
}

// Only blanks before the point on its line.
bool only_blanks_before_point() {
    // True at offset 0 as well, where there is nothing before the point.
    const Window* w = current_window;
    for (std::int32_t i = 0; i < w->point_offset; ++i)
        if (!is_blank(w->point_line->at(i))) return false;
    return true;
}

// Keeps a bare line pointer, so the text must not change between construction and restore. The
// scans in between just move the point.
struct SavedPoint {
    TextLine* line;
    std::int32_t offset;
    SavedPoint() : line(current_window->point_line), offset(current_window->point_offset) {}
    void restore() const {
        current_window->point_line = line;
        current_window->point_offset = offset;
    }
};

// The display column after a line's leading blanks.
std::int32_t indentation_of(const TextLine* line) {
    std::int32_t i = 0;
    while (i < line->used && is_blank(line->at(i))) ++i;
    return column_at(line, i);
}

// Deletes blanks before the point, or inserts tabs and spaces, until the
// point's column is the given one.
int indent_point_to(std::int32_t goal) {
    // Deletion goes one character at a time because a tab can cover several columns and may take
    // the point left of the goal; the insertions then make up the difference. With hardtab 8,
    // going from column 0 to 10 takes one tab and two spaces. A tab goes in only while a full
    // hardtab is left, so it cannot overshoot.
    int status = TRUE;
    while (status == TRUE && current_column() > goal) status = delete_chars(-1, false);
    while (status == TRUE && hardtab > 0 && goal - current_column() >= hardtab)
        status = insert_chars(1, '\t');
    if (status == TRUE && current_column() < goal)
        status = insert_chars(goal - current_column(), ' ');
    return status;
}

}  // namespace

int c_newline() {
    Window* w = current_window;
    // The blanks before the point go, as a backward deletion would take them.
    std::int32_t blanks = 0;
    while (blanks < w->point_offset && is_blank(w->point_line->at(w->point_offset - blanks - 1)))
        ++blanks;
    if (blanks > 0 && delete_chars(-blanks, false) != TRUE) return FALSE;
    // Tested after the blanks are gone, so "{" followed by spaces still counts as a brace at the
    // end.
    bool after_brace = w->point_offset > 0 && w->point_line->at(w->point_offset - 1) == '{';
    if (insert_newline() != TRUE) return FALSE;
    // Text carried down from behind the point keeps its own start; only an empty new line is
    // indented.
    if (w->point_line->used != 0) return TRUE;

    // Empty lines are skipped, but a line of blanks has a length and serves as the model.
    const TextLine* above = w->point_line->prev;
    while (above != w->buffer->header && above->used == 0) above = above->prev;
    if (above != w->buffer->header) {
        // The leading blanks are copied as they stand, tabs included, up to 127 of them.
        std::int32_t n = 0;
        while (n < above->used && n < 127 && is_blank(above->at(n))) ++n;
        std::string indent(above->text(), static_cast<std::size_t>(n));
        if (insert_string(indent) != TRUE) return FALSE;
    }
    if (after_brace) return handle_tab(FALSE, 1);
    return TRUE;
}

// The depth starts at 1 for the brace about to be typed, and the scan runs backward until it falls
// to 0. After the lines "{", "  {" and "  }" it goes 2, 1, 0 and stops at the first line.
int c_close_brace(int n, int c) {
    if (!only_blanks_before_point()) return insert_chars(n, c);
    SavedPoint saved;
    int depth = 1;
    if (backward_character(FALSE, 1) == TRUE) {
        for (;;) {
            int ch = char_at_point();
            if (ch == '}') ++depth;
            if (ch == '{') --depth;
            // Checked after the character is counted, so an opening brace at the very start of the
            // buffer is still found.
            if (depth == 0 || at_buffer_start()) break;
            backward_character(FALSE, 1);
        }
    }
    if (depth != 0) {
        saved.restore();
        return insert_chars(n, c);
    }
    // The goal is the indentation of the line that holds the brace, not the column of the brace: "
    // if (x) {" gives 2. It has to be read before the point is restored.
    std::int32_t goal = indentation_of(current_window->point_line);
    saved.restore();
    if (indent_point_to(goal) != TRUE) return FALSE;
    return insert_chars(n, c);
}

int c_pound() {
    if (current_window->point_offset > 0 && only_blanks_before_point())
        if (delete_chars(-current_window->point_offset, false) != TRUE) return FALSE;
    return insert_chars(1, '#');
}

int flash_matching_fence(int closing) {
    // The screen is brought up to date first, because the scan is bounded by the window's top
    // line.
    update(false);
    SavedPoint saved;
    int opening = closing == ')' ? '(' : closing == '}' ? '{' : '[';
    Window* w = current_window;
    const TextLine* stop_line = w->top_line->prev;
    int depth = 1;
    // This first step lands on the fence just typed, which the starting depth of 1 already stands
    // for. The loop moves before it looks, so that fence is not counted twice.
    if (backward_character(FALSE, 1) == TRUE) {
        while (depth > 0 && w->point_line != stop_line) {
            if (backward_character(FALSE, 1) != TRUE) break;
            int ch = char_at_point();
            if (ch == closing) ++depth;
            if (ch == opening) --depth;
            if (at_buffer_start()) break;
        }
    }
    // Redrawing with the point on the opening fence shows it there; the number of redraws sets how
    // long it stays.
    if (depth == 0)
        for (int i = 0; i < term->pause; ++i) update(false);
    saved.restore();
    return TRUE;
}

int goto_matching_fence(int /*f*/, int /*n*/) {
    int ch = char_at_point();
    int partner;
    bool forward;
    switch (ch) {
        case '(':
            partner = ')';
            forward = true;
            break;
        case '[':
            partner = ']';
            forward = true;
            break;
        case '{':
            partner = '}';
            forward = true;
            break;
        case ')':
            partner = '(';
            forward = false;
            break;
        case ']':
            partner = '[';
            forward = false;
            break;
        case '}':
            partner = '{';
            forward = false;
            break;
        default:
            term->beep();
            return FALSE;
    }
    SavedPoint saved;
    // Only the fence under the point and its partner are counted, so other kinds in between have
    // no effect. From the first "(" of "(a(b)c)" the depth goes 2, 1, 0 and the point stops at the
    // last ")".
    int depth = 1;
    for (;;) {
        if ((forward ? forward_character(FALSE, 1) : backward_character(FALSE, 1)) != TRUE) break;
        int c = char_at_point();
        if (c == ch) ++depth;
        if (c == partner) --depth;
        if (depth == 0) break;
    }
    if (depth != 0) {
        saved.restore();
        term->beep();
        return FALSE;
    }
    current_window->flags |= REDRAW_CURSOR;
    return TRUE;
}

}  // namespace kelva
