// Inserting and deleting characters and lines.
#include "commands/editing.h"

#include <string>

#include "commands/abbrevs.h"
#include "commands/cmode.h"
#include "commands/modes.h"
#include "commands/movement.h"
#include "commands/words.h"
#include "core/command_loop.h"
#include "core/input.h"
#include "display/display.h"
#include "display/message.h"
#include "files/file_commands.h"
#include "text/changes.h"
#include "text/char_edit.h"
#include "text/columns.h"
#include "text/kill_ring.h"
#include "text/lines.h"
#include "text/undo.h"
#include "text/utf8.h"

namespace kelva {

namespace {

// Inserts n copies of a typed character, with C mode's braces and "#".
int insert_typed(std::string_view ch, int n) {
    // The text must not be empty, which self_insert has checked. A character of several bytes goes
    // in whole, n times, and bypasses the C mode cases, which concern single bytes.
    if (ch.size() > 1) {
        int status = TRUE;
        for (int i = 0; i < n && status == TRUE; ++i) status = insert_string(ch);
        return status;
    }
    int c = static_cast<unsigned char>(ch[0]);
    if (current_buffer->has_mode(MODE_CMODE)) {
        if (c == '}') return c_close_brace(n, c);
        if (c == '#') return c_pound();
    }
    return insert_chars(n, c);
}

// A count for delete_chars, which takes 32 bits.
int delete_span(std::int64_t span, bool kill) {
    // A span that does not fit is refused rather than cut down to a wrong count. The lower limit
    // is -INT32_MAX, so an accepted count can be negated without overflow.
    if (span > INT32_MAX || span < -INT32_MAX) return FALSE;
    return delete_chars(static_cast<std::int32_t>(span), kill);
}

}  // namespace

// Handles a typed character from start to end: it updates the pending word, types over or inserts,
// flashes a fence, saves when due, and tries the quick expansion. It sets the command flags
// itself, so a kill after typing starts afresh instead of joining an earlier one.
int self_insert(std::string_view ch, int n) {
    if (n <= 0) {
        last_command_flags = 0;
        return n == 0 ? TRUE : FALSE;
    }
    this_command_flags = 0;
    if (ch.empty()) return FALSE;
    const int c = static_cast<unsigned char>(ch[0]);
    // A letter of several bytes belongs to the pending word whole.
    if (ch.size() > 1 ? is_unicode_word_char(ch) : is_word_char(c)) {
        for (char byte : ch) note_word_char(static_cast<unsigned char>(byte));
    } else {
        // Must run before the character goes in, because the expansion requires the word to stand
        // directly before the point.
        expand_pending_word();
    }
    Buffer* b = current_buffer;
    Window* w = current_window;
    int status = TRUE;
    auto before_line_end = [w] { return w->point_offset < w->point_line->used; };
    // Overwriting stops at the end of the line, so line ends are not typed over. With n = 5 and
    // two characters left, two are replaced and the other three are inserted further down.
    if (b->has_mode(MODE_OVER | MODE_REP) && before_line_end()) {
        bool over_only = b->has_mode(MODE_OVER) && !b->has_mode(MODE_REP);
        do {
            // Typing over a tab in OVER mode inserts before it until the
            // typing reaches the tab's last column.
            bool keep_tab = over_only && w->point_line->at(w->point_offset) == '\t' &&
                            hardtab != 0 && current_column() % hardtab != hardtab - 1;
            // With hardtab 8 and a tab starting at column 5, characters typed at columns 5 and 6
            // push the tab along, and the one at column 7 replaces it.
            if (!keep_tab) {
                undo_record(UNDO_CPOS, 0);
                // The span is that of a whole character, which may be several bytes.
                delete_span(char_span(1), false);
            }
            status = insert_typed(ch, 1);
            --n;
        } while (n > 0 && before_line_end() && status == TRUE);
    }
    if (n > 0) status = insert_typed(ch, n);
    // Comes after the insertion, as the search starts from a point just behind the closing fence.
    if (b->has_mode(MODE_CMODE) && (c == ')' || c == ']' || c == '}')) flash_matching_fence(c);
    // Counts calls made in ASAVE mode, not characters: an insertion with n = 10 takes one off the
    // counter. The screen is updated before the save so that the typed text shows first.
    if (b->has_mode(MODE_ASAVE) && --acount <= 0) {
        update_screen(FALSE, 1);
        save_file(FALSE, 1);
        acount = asave;
    }
    // The character has to be in the text by now, since the pending word already includes it and
    // is compared with what stands before the point.
    expand_quick_abbrev();
    last_command_flags = this_command_flags;
    return status;
}

// Call this before the deletion. When the previous command was not a kill a new kill is started;
// otherwise the text joins the one before. The flag set here lets the next command see this one as
// a kill. Callers refuse VIEW mode first, so a refused command does not count as a kill.
void begin_kill() {
    if ((last_command_flags & CMD_KILL) == 0) kill_start();
    this_command_flags |= CMD_KILL;
}

// The point is moved back over the spaces, so they end up after it.
int insert_space(int f, int n) {
    if (!f) n = 1;
    int status = insert_chars(n, ' ');
    if (status != TRUE) return status;
    return backward_character(f, n);
}

// An argument turns the deletion into a kill, even when its count is 1. A negative count goes to
// the opposite command with its sign turned, so the two cannot call each other endlessly.
int delete_next_character(int f, int n) {
    if (n < 0) return delete_previous_character(f, -n);
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    if (f) begin_kill();
    return delete_span(char_span(n), f != FALSE);
}

int delete_previous_character(int f, int n) {
    if (n < 0) return delete_next_character(f, -n);
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    if (f) begin_kill();
    undo_record(UNDO_CPOS, 0);
    // A backward deletion: it never reaches past the point, and a kill keeps
    // the text in buffer order.
    return delete_span(char_span(-static_cast<std::int64_t>(n)), f != FALSE);
}

// Works out a signed count and leaves the deletion to delete_chars. In "hello" at offset 2, no
// argument gives 3, an argument of 1 gives 4 with the line end, and 0 gives -2. With "ab" on the
// line above, -1 gives -5, back to the start of that line.
int kill_to_end_of_line(int f, int n) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    begin_kill();
    undo_record(UNDO_CPOS, 0);
    Buffer* b = current_buffer;
    TextLine* lp = current_window->point_line;
    std::int64_t d = current_window->point_offset;
    std::int64_t chunk;
    if (!f) {
        chunk = lp->used - d;
        // At the end of a line there is no text left to take, so the line end itself goes and the
        // next line joins this one.
        if (chunk == 0) chunk = 1;
    } else if (n == 0) {
        chunk = -d;
    } else if (n > 0) {
        if (lp == b->header) return FALSE;
        chunk = lp->used - d + 1;
        TextLine* line = lp->next;
        for (int i = 1; i < n; ++i, line = line->next) {
            // A count that reaches past the last line fails before anything is deleted.
            if (line == b->header) return FALSE;
            chunk += line->used + 1;
        }
    } else {
        // Starts with the text before the point, then adds each earlier line with its end. The sum
        // is built as a positive number and negated at the end.
        chunk = d;
        TextLine* line = lp;
        for (int i = 0; i < -n; ++i) {
            line = line->prev;
            if (line == b->header) return FALSE;
            chunk += line->used + 1;
        }
        chunk = -chunk;
    }
    if (chunk > INT32_MAX || chunk < -INT32_MAX) return FALSE;
    return delete_chars(static_cast<std::int32_t>(chunk), true);
}

int buffer_position(int /*f*/, int /*n*/) {
    const Window* w = current_window;
    const Buffer* b = w->buffer;
    long lines = 0;
    long chars = 0;
    long point_line = 0;
    long point_char = 0;
    // Stays empty when the point is on the header, and an empty value is reported as a line end.
    std::string_view under_point;
    // Characters as the mode counts them; a line end is one.
    auto count = [](const TextLine* lp, std::int32_t end) -> long {
        if (!utf8_mode) return end;
        return static_cast<long>(
            count_chars(std::string_view(lp->text(), static_cast<std::size_t>(end))));
    };
    // Runs to the end even after the point is found, because the totals are needed for the
    // message.
    for (const TextLine* lp = b->header->next; lp != b->header; lp = lp->next) {
        if (lp == w->point_line) {
            point_line = lines;
            point_char = chars + count(lp, w->point_offset);
            under_point = char_at(lp, w->point_offset);
        }
        ++lines;
        chars += count(lp, lp->used) + 1;
    }
    if (w->point_line == b->header) {
        point_line = lines;
        point_char = chars;
    }
    // An empty buffer would divide by zero, so it counts as 0 percent.
    int percent = chars > 0 ? static_cast<int>(100 * point_char / chars) : 0;
    std::int32_t end_column = column_at(w->point_line, w->point_line->used);
    char32_t cp = 0;
    if (under_point.empty()) {
        message("Line %D/%D Col %d/%d Char %D/%D (%d%%) char = 0x%x", point_line + 1, lines + 1,
                current_column(), end_column, point_char, chars, percent, '\r');
    } else if (code_point_of(under_point, cp)) {
        // A valid character is told by its first code point.
        std::string code = code_point_text(cp);
        message("Line %D/%D Col %d/%d Char %D/%D (%d%%) char = %s", point_line + 1, lines + 1,
                current_column(), end_column, point_char, chars, percent, code);
    } else {
        // Bytes that do not form a valid character are reported by the first of them.
        message("Line %D/%D Col %d/%d Char %D/%D (%d%%) char = 0x%x", point_line + 1, lines + 1,
                current_column(), end_column, point_char, chars, percent,
                static_cast<int>(static_cast<unsigned char>(under_point[0])));
    }
    return TRUE;
}

int transpose_characters(int /*f*/, int /*n*/) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    Window* w = current_window;
    TextLine* lp = w->point_line;
    std::int32_t d = w->point_offset;
    if (lp == w->buffer->header || d == 0) return FALSE;
    // At the end of a line the two characters before the point, else the one
    // before it and the one at it.
    std::int32_t middle = d == lp->used ? previous_char_offset(lp, d) : d;
    std::int32_t end = d == lp->used ? d : next_char_offset(lp, d);
    if (middle == 0) return FALSE;
    std::int32_t first = previous_char_offset(lp, middle);
    // Both characters as one span of the same length, changed byte by byte.
    std::string swapped(lp->text() + middle, static_cast<std::size_t>(end - middle));
    swapped.append(lp->text() + first, static_cast<std::size_t>(middle - first));
    int status = replace_in_line(lp, first, swapped, ReplaceUndo::EACH_CHARACTER);
    if (status != TRUE) return status;
    // What stood between the two stays between them, wherever that now is.
    const std::int32_t new_middle = first + (end - middle);
    for_each_window([&](Window* win) {
        if (win->point_line == lp && win->point_offset == middle) win->point_offset = new_middle;
        for (std::size_t m = 0; m < NMARKS; ++m)
            if (win->mark_line[m] == lp && win->mark_offset[m] == middle)
                win->mark_offset[m] = new_middle;
    });
    column_cache_changed(lp, first);
    mark_changed(REDRAW_LINE);
    return TRUE;
}

// The key is read before n is looked at, so a count of 0 or less still consumes it. A function key
// or mouse event inserts its name as text. Other characters go straight into the buffer, without
// the C mode and overwrite handling of self_insert.
int quote_character(int /*f*/, int n) {
    KeyCode c = read_key();
    // The whole of a typed character is read, even when nothing is inserted.
    std::string typed;
    if ((c & (KEY_FN | KEY_MOUSE)) == 0) typed = read_char_tail(key_to_char(c) & 0xFF);
    if (n < 0) return FALSE;
    if (n == 0) return TRUE;
    if (c & (KEY_FN | KEY_MOUSE)) {
        std::string name = key_to_text(c);
        int status = TRUE;
        for (int i = 0; i < n && status == TRUE; ++i) status = insert_string(name);
        return status;
    }
    int ch = key_to_char(c) & 0xFF;
    if (typed.size() > 1) {
        int status = TRUE;
        for (int i = 0; i < n && status == TRUE; ++i) status = insert_string(typed);
        return status;
    }
    return insert_chars(n, ch);
}

int open_line(int /*f*/, int n) {
    if (n < 0) return FALSE;
    if (n == 0) return TRUE;
    int status = TRUE;
    for (int i = 0; i < n && status == TRUE; ++i) status = insert_newline();
    if (status != TRUE) return status;
    // Each line end counts as one character, so n steps back put the point before the new lines.
    return backward_character(FALSE, n);
}

int newline(int /*f*/, int n) {
    if (n < 0) return FALSE;
    Buffer* b = current_buffer;
    Window* w = current_window;
    // Just a single break is indented in C mode. The header is left to the plain path below, since
    // c_newline works from the text of a line.
    if (n == 1 && b->has_mode(MODE_CMODE) && w->point_line != b->header) return c_newline();
    // The hook runs before the break, while the point is still on the line that is too long.
    if (b->has_mode(MODE_WRAP) && fillcol > 0 && current_column() > fillcol &&
        !b->has_mode(MODE_VIEW))
        run_hook(wraphook);
    for (int i = 0; i < n; ++i) {
        int status = insert_newline();
        if (status != TRUE) return status;
    }
    return TRUE;
}

// The indentation is measured on the point's whole line, even the part behind the point. It is
// measured again for each new line, so with n = 3 the second and third breaks copy the indentation
// just inserted.
int newline_and_indent(int /*f*/, int n) {
    if (n < 0) return FALSE;
    for (int i = 0; i < n; ++i) {
        const TextLine* lp = current_window->point_line;
        std::int32_t indent = 0;
        for (std::int32_t j = 0; j < lp->used; ++j) {
            int c = lp->at(j);
            if (c == ' ') {
                ++indent;
            } else if (c == '\t' && hardtab > 0) {
                // A tab leads to the next multiple of hardtab: from column 3 with hardtab 8 it
                // adds 5.
                indent += hardtab - indent % hardtab;
            } else {
                break;
            }
        }
        int status = insert_newline();
        // The width is rebuilt from tabs and spaces: 10 columns with hardtab 8 become one tab and
        // two spaces. With hardtab 0 the division is impossible and spaces are used alone.
        if (status == TRUE && hardtab != 0) {
            if (indent / hardtab > 0) status = insert_chars(indent / hardtab, '\t');
            if (status == TRUE) status = insert_chars(indent % hardtab, ' ');
        } else if (status == TRUE) {
            status = insert_chars(indent, ' ');
        }
        if (status != TRUE) return status;
    }
    return TRUE;
}

int delete_blank_lines(int /*f*/, int /*n*/) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    Window* w = current_window;
    const TextLine* header = w->buffer->header;
    // The end of the buffer belongs to the empty lines before it.
    TextLine* anchor = w->point_line == header ? header->prev : w->point_line;
    // The walk up ends at the nearest line with text, or at the first line of the buffer. If that
    // first line is empty it serves as the anchor and stays, so one empty line remains.
    if (anchor == header) return TRUE;
    while (anchor->used == 0 && anchor->prev != header) anchor = anchor->prev;
    std::int32_t count = 0;
    // An empty line consists of its end alone, so the number of lines is also the number of
    // characters to delete. With "a", "", "", "b" the count is 2 and "b" follows "a". A line
    // holding blanks has a length and stops the count.
    for (const TextLine* lp = anchor->next; lp != header && lp->used == 0; lp = lp->next) ++count;
    if (count == 0) return TRUE;
    w->point_line = anchor->next;
    w->point_offset = 0;
    w->flags |= REDRAW_CURSOR;
    return delete_chars(count, false);
}

int clear_message_line(int /*f*/, int /*n*/) {
    message_forced("");
    return TRUE;
}

int replace_current_line(std::string_view text) {
    Buffer* b = current_buffer;
    Window* w = current_window;
    if (w->point_line == b->header) return FALSE;
    w->point_offset = 0;
    // Must be found out before the kill, which removes the line that is examined here.
    bool last = w->point_line->next == b->header;
    // With the point at offset 0 and a count of 1, this takes the whole line with its end, and the
    // old text becomes a kill.
    int status = kill_to_end_of_line(TRUE, 1);
    if (status != TRUE) return status;
    if (last) {
        // The last line went with its end; its replacement becomes the new
        // last line without adding another.
        status = text.empty() ? insert_newline() : insert_string(text);
        if (status != TRUE) return status;
        if (text.empty()) w->point_line = b->last_line();
    } else {
        status = insert_string(text);
        if (status != TRUE) return status;
        status = insert_newline();
        // The new line end left the point on the following line; this steps back to the
        // replacement.
        w->point_line = w->point_line->prev;
    }
    w->point_offset = 0;
    w->flags |= REDRAW_CURSOR;
    return status;
}

}  // namespace kelva
