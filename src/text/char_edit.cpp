#include "text/char_edit.h"

#include <cstring>
#include <string>

#include "text/changes.h"
#include "text/columns.h"
#include "text/line_edit.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/report.h"
#include "text/utf8.h"

namespace kelva {

// The header closes the list of lines at both ends, so the walk has run out of text when it meets
// it. With the point on a two-byte character that ends its line and "a" starting the next, n = 3
// gives 2 + 1 + 1 = 4.
std::int64_t char_span(std::int64_t n) {
    if (!utf8_mode || n == 0) return n;
    const Window* w = current_window;
    const TextLine* header = w->buffer->header;
    const TextLine* lp = w->point_line;
    std::int32_t offset = w->point_offset;
    std::int64_t span = 0;
    if (n > 0) {
        for (; n > 0; --n) {
            if (lp == header) return span + n;
            if (offset == lp->used) {
                ++span;
                lp = lp->next;
                offset = 0;
            } else {
                std::int32_t next = next_char_offset(lp, offset);
                span += next - offset;
                offset = next;
            }
        }
        return span;
    }
    for (; n < 0; ++n) {
        if (offset == 0) {
            // n is still negative, so span - n adds the characters not reached: just after a
            // two-byte character that starts the buffer, n = -3 counts 2, stops at n = -2 and
            // returns -4.
            if (lp->prev == header) return -(span - n);
            ++span;
            lp = lp->prev;
            offset = lp->used;
        } else {
            std::int32_t previous = previous_char_offset(lp, offset);
            span += offset - previous;
            offset = previous;
        }
    }
    return -span;
}

int replace_char_at_point(std::string_view replacement) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    const Window* w = current_window;
    TextLine* lp = w->point_line;
    const std::int32_t d = w->point_offset;
    if (lp == current_buffer->header || d >= lp->used) return FALSE;
    const std::int32_t end = next_char_offset(lp, d);
    const auto old_length = static_cast<std::size_t>(end - d);
    if (replacement.size() == old_length) {
        note_replaced(current_buffer, ReplacementStep{lp, line_number(current_buffer, lp), d,
                                                      std::string_view(lp->text() + d, old_length),
                                                      replacement, true});
        std::memcpy(chars_of(lp) + d, replacement.data(), old_length);
        column_cache_changed(lp, d);
        tell_relinked(current_buffer, LineStep{.kind = Relink::CARRIED, .line = lp, .at = end});
        return TRUE;
    }
    // The window's marks right after the old character stay right after the new one.
    tell_relinked(current_buffer, LineStep{.kind = Relink::HOLD_MARKS, .line = lp, .at = end});
    int status = delete_chars(static_cast<std::int32_t>(old_length), false);
    if (status == TRUE) status = insert_string(replacement);
    tell_relinked(current_buffer, LineStep{.kind = Relink::CARRIED,
                                           .with_marks = status == TRUE,
                                           .line = w->point_line,
                                           .at = w->point_offset});
    return status;
}

int overwrite_text(std::string_view s) {
    if (!s.empty() && current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    for (std::size_t i = 0; i < s.size();) {
        std::size_t end = s[i] == LINE_BREAK ? i + 1 : next_char(s, i);
        std::string_view ch = s.substr(i, end - i);
        i = end;
        int status;
        if (ch[0] == LINE_BREAK) {
            status = insert_newline();
        } else if (ch.size() == 1 && !utf8_mode) {
            status = overwrite_char(static_cast<unsigned char>(ch[0]));
        } else {
            status = TRUE;
            const TextLine* lp = current_window->point_line;
            std::int32_t d = current_window->point_offset;
            if (lp != current_buffer->header && d < lp->used) {
                // Testing hardtab against 0 first also keeps the remainder from dividing by zero.
                // A kept tab is not deleted, so the character is inserted before it.
                bool keep_tab = lp->at(d) == '\t' && hardtab != 0 && d % hardtab != hardtab - 1;
                if (!keep_tab) status = delete_chars(next_char_offset(lp, d) - d, false);
            }
            if (status == TRUE)
                status = ch.size() == 1 ? insert_chars(1, ch[0]) : insert_string(ch);
        }
        if (status != TRUE) {
            report("%Out of memory while overwriting");
            return status;
        }
    }
    return TRUE;
}

}  // namespace kelva
