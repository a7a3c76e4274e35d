// Words: motion, case changes, deletion, word wrap, paragraph filling and
// counting.
//
// All motion here steps one character at a time with forward-character and
// backward-character, which cross line ends, so a word may be followed onto
// the next line. Case changes replace characters in place and record each
// replaced character for undo; everything else changes text through the line
// primitives.
#include "commands/words.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "commands/editing.h"
#include "commands/modes.h"
#include "commands/movement.h"
#include "commands/paragraphs.h"
#include "commands/regions.h"
#include "core/command_loop.h"
#include "display/message.h"
#include "text/char_edit.h"
#include "text/chars.h"
#include "text/columns.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"
#include "text/state.h"
#include "text/undo.h"
#include "text/utf8.h"

namespace kelva {

namespace {

std::array<bool, 256> wchar_table{};
bool wchars_given = false;
std::string wchars_value;

constexpr int TAB_STOP = 8;  // break_into_lines measures tabs by 8, whatever $hardtab says

int back() { return backward_character(FALSE, 1); }
int forth() { return forward_character(FALSE, 1); }

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_blank(int c) { return c == ' ' || c == '\t'; }

bool at_line_end() { return current_window->point_offset == current_window->point_line->used; }

// The byte at the point; only meaningful when not at a line end.
char point_char() { return current_window->point_line->text()[current_window->point_offset]; }

// How far the point went from where it was, in the units delete_chars counts:
// bytes along a line, one for a line end crossed.
std::int64_t units_from(const TextLine* line, std::int32_t offset) {
    const Window* w = current_window;
    if (w->point_line == line) {
        std::int32_t d = w->point_offset - offset;
        return d < 0 ? -d : d;
    }
    return 1;
}

void move_point(TextLine* line, std::int32_t offset) {
    current_window->point_line = line;
    current_window->point_offset = offset;
    current_window->flags |= REDRAW_CURSOR;
}

void reset_horizontal_scroll() {
    Window* w = current_window;
    if (w->first_column > 0) {
        w->first_column = 0;
        w->flags |= REDRAW_CURSOR | REDRAW_ALL | REDRAW_MODELINE;
    }
}

int move_by(std::int64_t n) {
    for (; n > 0; --n)
        if (forth() != TRUE) return FALSE;
    for (; n < 0; ++n)
        if (back() != TRUE) return FALSE;
    return TRUE;
}

// delete_chars takes a 32-bit count; the counts here may be larger.
int delete_count(std::int64_t n, bool kill) {
    while (n != 0) {
        auto step = static_cast<std::int32_t>(std::clamp<std::int64_t>(n, -INT32_MAX, INT32_MAX));
        int status = delete_chars(step, kill);
        if (status != TRUE) return status;
        n -= step;
    }
    return TRUE;
}

enum class WordCase { upper, lower, capitalize };

int change_word_case(int n, WordCase how) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    if (n < 0) return FALSE;
    while (n-- > 0) {
        while (!in_word())
            if (forth() != TRUE) return FALSE;
        bool first = true;
        while (in_word()) {
            bool upper = how == WordCase::upper || (how == WordCase::capitalize && first);
            first = false;
            std::string converted;
            const Window* w = current_window;
            if (convert_case(char_at(w->point_line, w->point_offset), upper, converted)) {
                int status = replace_char_at_point(converted);
                if (status != TRUE) return status;
                mark_changed(REDRAW_ALL);
            } else if (forth() != TRUE) {
                return FALSE;
            }
        }
    }
    return TRUE;
}

// count-words counts runs of letters and digits only, whatever $wchars says.
bool counts_as_word_char(int c) { return is_letter(c) || is_digit(c); }

}  // namespace

bool is_word_char(int c) {
    auto byte = static_cast<unsigned char>(c);
    if (wchars_given) return wchar_table[byte];
    return is_letter(byte) || is_digit(byte) || byte == '_';
}

bool in_word() {
    if (at_line_end()) return false;
    const Window* w = current_window;
    if (!utf8_mode || static_cast<unsigned char>(point_char()) < 0x80)
        return is_word_char(point_char());
    // Letters and digits of every script, and what $wchars names.
    std::string_view ch = char_at(w->point_line, w->point_offset);
    if (is_unicode_word_char(ch)) return true;
    return ch.size() > 1 && wchars_given && wchars_value.find(ch) != std::string::npos;
}

void set_wchars(std::string_view text) {
    wchar_table.fill(false);
    wchars_value = text;
    wchars_given = !text.empty();
    for (char c : text) wchar_table[static_cast<unsigned char>(c)] = true;
}

const std::string& wchars_text() { return wchars_value; }

void reset_words_state() { set_wchars(""); }

const StateReset words_state_reset{Floor::COMMANDS, "words", reset_words_state};

int previous_word(int f, int n) {
    if (n < 0) return next_word(f, -n);
    if (back() != TRUE) return FALSE;
    while (n-- > 0) {
        while (!in_word())
            if (back() != TRUE) return FALSE;
        while (in_word())
            if (back() != TRUE) return FALSE;
    }
    return forth();
}

int next_word(int f, int n) {
    if (n < 0) return previous_word(f, -n);
    while (n-- > 0) {
        while (in_word())
            if (forth() != TRUE) return FALSE;
        while (!in_word())
            if (forth() != TRUE) return FALSE;
    }
    return TRUE;
}

int end_of_word(int f, int n) {
    if (n < 0) return previous_word(f, -n);
    while (n-- > 0) {
        while (!in_word())
            if (forth() != TRUE) return FALSE;
        while (in_word())
            if (forth() != TRUE) return FALSE;
    }
    return TRUE;
}

int case_word_upper(int /*f*/, int n) { return change_word_case(n, WordCase::upper); }

int case_word_lower(int /*f*/, int n) { return change_word_case(n, WordCase::lower); }

int case_word_capitalize(int /*f*/, int n) { return change_word_case(n, WordCase::capitalize); }

int delete_next_word(int /*f*/, int n) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    if (n < 0) return FALSE;
    begin_kill();
    Window* w = current_window;
    TextLine* start_line = w->point_line;
    std::int32_t start_offset = w->point_offset;
    std::int64_t size = 0;
    // A move that fails leaves nothing deleted and the point where it was.
    auto step = [&] {
        const TextLine* line = w->point_line;
        std::int32_t offset = w->point_offset;
        if (forth() != TRUE) return false;
        size += units_from(line, offset);
        return true;
    };
    auto fail = [&] {
        move_point(start_line, start_offset);
        return FALSE;
    };

    while (!in_word())
        if (!step()) return fail();
    if (n == 0) {
        while (in_word())
            if (!step()) return fail();
    } else {
        for (int i = 1; i <= n; ++i) {
            while (at_line_end())
                if (!step()) return fail();
            while (in_word())
                if (!step()) return fail();
            if (i < n)
                while (!in_word())
                    if (!step()) return fail();
        }
        while (at_line_end() || is_blank(point_char()))
            if (!step()) break;
    }
    move_point(start_line, start_offset);
    return delete_count(size, true);
}

int delete_previous_word(int /*f*/, int n) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    if (n <= 0) return FALSE;
    begin_kill();
    undo_record(UNDO_CPOS, 0);
    Window* w = current_window;
    TextLine* start_line = w->point_line;
    std::int32_t start_offset = w->point_offset;
    auto fail = [&] {
        move_point(start_line, start_offset);
        return FALSE;
    };

    if (back() != TRUE) return FALSE;
    bool at_buffer_start = false;
    while (n-- > 0 && !at_buffer_start) {
        while (!in_word())
            if (back() != TRUE) return fail();
        while (in_word()) {
            if (back() != TRUE) {
                at_buffer_start = true;
                break;
            }
        }
    }
    if (!at_buffer_start && forth() != TRUE) return fail();
    // The size from here to the starting point; then back there and delete
    // backwards, so that the kill holds the text in buffer order.
    std::int64_t size = 0;
    while (w->point_line != start_line || w->point_offset != start_offset) {
        const TextLine* line = w->point_line;
        std::int32_t offset = w->point_offset;
        if (forth() != TRUE) return fail();
        size += units_from(line, offset);
    }
    return delete_count(-size, true);
}

int wrap_word(int /*f*/, int /*n*/) {
    Window* w = current_window;
    if (back() != TRUE) return FALSE;
    std::int64_t k = 0;
    while (at_line_end() || !is_blank(point_char())) {
        ++k;
        if (back() != TRUE) return FALSE;
        if (w->point_offset == 0) {
            // The word fills its line from the start: break after it instead.
            w->point_offset = w->point_line->used;
            return insert_newline();
        }
    }
    int status = delete_chars(1, false);
    if (status == TRUE) status = insert_newline();
    if (status != TRUE) return status;
    if (move_by(k) != TRUE) return FALSE;
    reset_horizontal_scroll();
    return TRUE;
}

void break_into_lines(std::span<char> text) {
    std::int64_t column = 0;
    std::size_t word_start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (is_blank(c)) {
            column = c == '\t' ? (column / TAB_STOP + 1) * TAB_STOP : column + 1;
            if (column > fillcol) {
                text[i] = LINE_BREAK;
                column = 0;
            }
            word_start = i + 1;
        } else {
            if (static_cast<unsigned char>(c) < 0x80 || !utf8_mode) {
                ++column;
            } else {
                // A character of several bytes is measured whole.
                std::size_t end = next_char(std::string_view(text.data(), text.size()), i);
                column += char_columns(std::string_view(text.data() + i, end - i));
                i = end - 1;
            }
            if (column > fillcol && word_start > 0 && text[word_start - 1] != LINE_BREAK) {
                // Put the word on a new line and measure it again there.
                text[word_start - 1] = LINE_BREAK;
                column = 0;
                i = word_start;
                continue;
            }
        }
        ++i;
    }
}

int fill_paragraph(int /*f*/, int /*n*/) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    if (fillcol == 0) {
        message("No fill column set");
        return FALSE;
    }
    Buffer* b = current_buffer;
    Window* w = current_window;
    TextLine* header = b->header;
    TextLine* saved_line = w->point_line;
    std::int32_t saved_offset = w->point_offset;

    next_paragraph(FALSE, 1);
    TextLine* end_line = w->point_line == header ? header : w->point_line->next;
    previous_paragraph(FALSE, 1);
    TextLine* start_line = w->point_line;

    std::int64_t len = 0;
    for (TextLine* lp = start_line; lp != end_line; lp = lp->next) {
        if (lp == header) {
            // No paragraph lies between the two ends (a buffer without words).
            len = 0;
            break;
        }
        len += lp->used + 1;
    }
    if (len == 0) {
        move_point(saved_line, saved_offset);
        return TRUE;
    }
    auto* text = static_cast<char*>(memory_alloc(static_cast<std::size_t>(len) + 10));
    if (text == nullptr) {
        message_forced("%Out of memory");
        move_point(saved_line, saved_offset);
        return FALSE;
    }

    // One space for every line end; b counts from the old point to the end of
    // the paragraph's text, so that the point can find its place again.
    std::size_t used = 0;
    std::int64_t b_count = 0;
    bool counting = false;
    for (TextLine* lp = start_line; lp != end_line; lp = lp->next) {
        std::memcpy(text + used, lp->text(), static_cast<std::size_t>(lp->used));
        used += static_cast<std::size_t>(lp->used);
        text[used++] = ' ';
        // Counted in characters: the point is found again by moving over them.
        if (counting) {
            b_count += static_cast<std::int64_t>(count_chars(line_text(lp))) + 1;
        } else if (lp == saved_line) {
            counting = true;
            b_count = static_cast<std::int64_t>(count_chars(
                          line_text(lp).substr(static_cast<std::size_t>(saved_offset)))) +
                      1;
        }
    }
    text[--used] = '\0';
    break_into_lines(std::span<char>(text, used));

    // Deleting the old lines through the primitives keeps undo exact.
    bool at_buffer_end = end_line == header;
    move_point(start_line, 0);
    int status = delete_count(len, false);
    if (status == TRUE) status = insert_string(std::string_view(text, used));
    // The last paragraph of the buffer gets no extra line after it.
    if (status == TRUE && !at_buffer_end) status = insert_newline();
    if (status == TRUE) {
        if (at_buffer_end)
            move_by(b_count > 0 ? -(b_count - 1) : 1);
        else
            move_by(-b_count);
    }
    reset_horizontal_scroll();
    memory_free(text);
    return status;
}

int kill_paragraph(int /*f*/, int n) {
    Window* w = current_window;
    while (n-- > 0) {
        next_paragraph(FALSE, 1);
        w->mark_line[0] = w->point_line;
        w->mark_offset[0] = w->point_offset;
        previous_paragraph(FALSE, 1);
        w->point_offset = 0;
        int status = kill_region(FALSE, 1);
        if (status != TRUE) return status;
        // The paragraph's last line break, and the empty line after it; a line
        // that begins the next paragraph keeps its first character.
        delete_chars(1, true);
        if (w->point_line != w->buffer->header && w->point_line->used == 0) delete_chars(1, true);
    }
    return TRUE;
}

int count_words(int /*f*/, int /*n*/) {
    Region region;
    int status = get_region(region);
    if (status != TRUE) return status;
    TextLine* header = current_buffer->header;
    TextLine* lp = region.start_line;
    std::int32_t offset = region.start_offset;
    std::int64_t words = 0;
    std::int64_t line_breaks = 0;
    bool in_counted_word = false;
    std::int64_t chars = 0;
    for (std::int64_t left = region.size; left > 0 && lp != header; ++chars) {
        bool word_char = false;
        if (offset == lp->used) {
            ++line_breaks;
            lp = lp->next;
            offset = 0;
            --left;
        } else {
            std::int32_t next = next_char_offset(lp, offset);
            unsigned char c = lp->at(offset);
            word_char = utf8_mode && c >= 0x80 ? is_unicode_word_char(char_at(lp, offset))
                                               : counts_as_word_char(c);
            left -= next - offset;
            offset = next;
        }
        if (word_char && !in_counted_word) ++words;
        in_counted_word = word_char;
    }
    std::int64_t average = words > 0 ? chars * 100 / words : 0;
    message("Words %D Chars %D Lines %d Avg chars/word %f", static_cast<long long>(words),
            static_cast<long long>(chars), static_cast<long long>(line_breaks + 1),
            static_cast<long long>(average));
    return TRUE;
}

}  // namespace kelva
