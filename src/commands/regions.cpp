// The region and the commands that act on it.
//
// The region runs from the earlier of the point and mark 0 to the later, and
// its size counts a line break as one character. Narrowing cuts the lines
// outside the region out of the buffer's ring into two chains that the buffer
// keeps until it is widened.
#include "commands/regions.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "commands/editing.h"
#include "commands/movement.h"
#include "core/command_loop.h"
#include "display/message.h"
#include "text/changes.h"
#include "text/char_edit.h"
#include "text/chars.h"
#include "text/columns.h"
#include "text/kill_ring.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/undo.h"
#include "text/utf8.h"

namespace kelva {

namespace {

constexpr std::size_t REGION_TEXT_MAX = 127;
// forward-character takes an int count; narrowing walks in steps below it.
constexpr std::int64_t NARROW_STEP = 32000;

// delete_chars takes a 32-bit count; a region may be larger.
int delete_count(std::int64_t n, bool kill) {
    while (n > 0) {
        auto step = static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX));
        int status = delete_chars(step, kill);
        if (status != TRUE) return status;
        n -= step;
    }
    return TRUE;
}

void set_point(TextLine* line, std::int32_t offset) {
    current_window->point_line = line;
    current_window->point_offset = offset;
    current_window->flags |= REDRAW_CURSOR;
}

// Undo records hold line numbers counted from the buffer's first line; when
// lines come back above the text, the records made while narrowed (those
// above the floor) move down.
void shift_undo_lines(Buffer* b, std::int32_t delta) {
    std::int32_t above_floor = b->undo_count - b->undo_floor;
    for (UndoRecord* r = b->undo_top; r != nullptr && above_floor > 0; r = r->next, --above_floor) {
        r->line_no += delta;
        r->end_line_no += delta;
    }
}

// Whole characters, any of which may change its length: the point walks the
// region and comes back to where it was, found by its line number and by its
// distance from its line's end, which no change before it can alter.
int change_region_case_by_character(const Region& region, bool to_upper_case) {
    Buffer* b = current_buffer;
    Window* w = current_window;
    const std::int32_t point_no = line_number(b, w->point_line);
    const bool point_at_start =
        w->point_line == region.start_line && w->point_offset == region.start_offset;
    const std::int32_t point_from_end = w->point_line->used - w->point_offset;
    const std::int32_t start_offset = region.start_offset;

    w->point_line = region.start_line;
    w->point_offset = region.start_offset;
    int status = TRUE;
    std::string converted;
    for (std::int64_t left = region.size; left > 0 && w->point_line != b->header;) {
        TextLine* lp = w->point_line;
        std::int32_t offset = w->point_offset;
        if (offset == lp->used) {
            w->point_line = lp->next;
            w->point_offset = 0;
            --left;
            continue;
        }
        std::string_view ch = char_at(lp, offset);
        left -= static_cast<std::int64_t>(ch.size());
        converted.clear();
        if (convert_case(ch, to_upper_case, converted)) {
            status = replace_char_at_point(converted);
            if (status != TRUE) break;
        } else {
            w->point_offset = offset + static_cast<std::int32_t>(ch.size());
        }
    }
    w->point_line = line_at_number(b, point_no);
    w->point_offset = point_at_start ? start_offset : w->point_line->used - point_from_end;
    w->point_offset = std::clamp<std::int32_t>(w->point_offset, 0, w->point_line->used);
    w->flags |= REDRAW_CURSOR;
    return status;
}

int change_region_case(bool to_upper_case) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    Region region;
    int status = get_region(region);
    if (status != TRUE) return status;
    mark_changed(REDRAW_ALL);
    if (utf8_mode) return change_region_case_by_character(region, to_upper_case);
    Buffer* b = current_buffer;
    TextLine* lp = region.start_line;
    std::int32_t offset = region.start_offset;
    // Line by line: one record holds the run from the first character changed
    // to the last, so that a large region costs one record per line, not one
    // per letter.
    std::string run;
    for (std::int64_t left = region.size; left > 0 && lp != b->header;) {
        if (offset == lp->used) {
            lp = lp->next;
            offset = 0;
            --left;
            continue;
        }
        auto end = static_cast<std::int32_t>(std::min<std::int64_t>(lp->used, offset + left));
        run.assign(lp->text() + offset, static_cast<std::size_t>(end - offset));
        for (char& c : run)
            if (to_upper_case ? is_lower(c) : is_upper(c))
                c = static_cast<char>(to_upper_case ? to_upper(c) : to_lower(c));
        status = replace_in_line(lp, offset, run, ReplaceUndo::ONE_RUN);
        if (status != TRUE) return status;
        left -= end - offset;
        offset = end;
    }
    return TRUE;
}

// Runs fn with the count on every line of the region, from its first line
// down; without a mark it does nothing at all.
template <typename Fn>
int for_region_lines(int f, int n, bool end_at_line_start, Fn fn) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    if (current_window->mark_line[0] == nullptr) {
        message("No mark set in this window");
        return TRUE;
    }
    int k = f ? n : 1;
    std::int32_t lines = region_lines();
    for (std::int32_t i = 0; i < lines; ++i) {
        fn(k);
        next_line(FALSE, 1);
    }
    if (end_at_line_start) current_window->point_offset = 0;
    // The next line move takes the column it finds, not one from before.
    this_command_flags &= ~CMD_LINE_MOVE;
    mark_changed(REDRAW_LINE);
    return TRUE;
}

}  // namespace

int get_region(Region& region) {
    Window* w = current_window;
    TextLine* header = current_buffer->header;
    TextLine* mark_line = w->mark_line[0];
    std::int32_t mark_offset = w->mark_offset[0];
    if (mark_line == nullptr) {
        message("No mark set in this window");
        return FALSE;
    }
    TextLine* point_line = w->point_line;
    std::int32_t point_offset = w->point_offset;
    if (mark_line == point_line) {
        region.start_line = point_line;
        region.start_offset = std::min(point_offset, mark_offset);
        region.size = std::abs(point_offset - mark_offset);
        return TRUE;
    }
    // Walk both ways at once, so that a mark near the point is found quickly
    // whichever side it is on.
    TextLine* forward = point_line;
    TextLine* backward = point_line;
    std::int64_t forward_size = static_cast<std::int64_t>(point_line->used) - point_offset + 1;
    std::int64_t backward_size = point_offset;
    for (;;) {
        if (forward == header && backward->prev == header) {
            message("Bug: lost mark");
            return FALSE;
        }
        if (forward != header) {
            forward = forward->next;
            if (forward == mark_line) {
                region.start_line = point_line;
                region.start_offset = point_offset;
                region.size = forward_size + mark_offset;
                return TRUE;
            }
            forward_size += forward->used + 1;
        }
        if (backward->prev != header) {
            backward = backward->prev;
            backward_size += backward->used + 1;
            if (backward == mark_line) {
                region.start_line = mark_line;
                region.start_offset = mark_offset;
                region.size = backward_size - mark_offset;
                return TRUE;
            }
        }
    }
}

std::int32_t region_lines() {
    Region region;
    if (get_region(region) != TRUE) return 0;
    TextLine* header = current_buffer->header;
    std::int64_t left = region.size + region.start_offset;
    std::int32_t count = 0;
    for (TextLine* lp = region.start_line; left > 0 && lp != header; lp = lp->next) {
        left -= lp->used + 1;
        ++count;
    }
    set_point(region.start_line, region.start_offset);
    return count;
}

std::string region_text() {
    Region region;
    if (get_region(region) != TRUE) return "ERROR";
    std::string out;
    TextLine* header = current_buffer->header;
    TextLine* lp = region.start_line;
    std::int32_t offset = region.start_offset;
    auto size = static_cast<std::size_t>(std::min<std::int64_t>(region.size, REGION_TEXT_MAX));
    while (out.size() < size && lp != header) {
        if (offset == lp->used) {
            out += LINE_BREAK;
            lp = lp->next;
            offset = 0;
        } else {
            out += lp->text()[offset++];
        }
    }
    return out;
}

int kill_region(int /*f*/, int /*n*/) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    Region region;
    int status = get_region(region);
    if (status != TRUE) return status;
    begin_kill();
    undo_record(UNDO_CPOS, 0);
    set_point(region.start_line, region.start_offset);
    return delete_count(region.size, true);
}

int copy_region(int /*f*/, int /*n*/) {
    Region region;
    int status = get_region(region);
    if (status != TRUE) return status;
    begin_kill();
    TextLine* header = current_buffer->header;
    TextLine* lp = region.start_line;
    std::int32_t offset = region.start_offset;
    // A line's run of characters at a time.
    for (std::int64_t left = region.size; left > 0 && lp != header;) {
        if (offset == lp->used) {
            status = kill_insert(KILL_FORWARD, LINE_BREAK);
            lp = lp->next;
            offset = 0;
            --left;
        } else {
            auto k = static_cast<std::int32_t>(std::min<std::int64_t>(left, lp->used - offset));
            status = kill_insert_text(
                KILL_FORWARD, std::string_view(lp->text() + offset, static_cast<std::size_t>(k)));
            offset += k;
            left -= k;
        }
        if (status != TRUE) return status;
    }
    message("[region copied]");
    return TRUE;
}

int case_region_lower(int /*f*/, int /*n*/) { return change_region_case(false); }

int case_region_upper(int /*f*/, int /*n*/) { return change_region_case(true); }

int narrow_to_region(int /*f*/, int /*n*/) {
    Buffer* b = current_buffer;
    Window* w = current_window;
    if ((b->flags & BUF_NARROWED) != 0) {
        message("%%This buffer is already narrowed");
        return FALSE;
    }
    Region region;
    int status = get_region(region);
    if (status != TRUE) return status;
    set_point(region.start_line, 0);
    std::int64_t size = region.size + region.start_offset;
    if (size <= region.start_line->used) {
        message("%%Must narrow at least 1 full line");
        return FALSE;
    }

    TextLine* start = region.start_line;
    while (size > 0) {
        auto step = static_cast<int>(std::min(size, NARROW_STEP));
        forward_character(TRUE, step);
        size -= step;
    }
    w->point_offset = 0;
    narrow_lines(b, start, w->point_line);
    // Older records count lines of the whole buffer and may touch lines that
    // are now cut off: undo stops above them until the buffer is widened.
    b->undo_floor = b->undo_count;
    undo_forget_redo(b);

    TextLine* first = b->first_line();
    for_each_window([&](Window* wp) {
        if (wp->buffer != b) return;
        wp->top_line = first;
        wp->point_line = first;
        wp->point_offset = 0;
        wp->mark_line.fill(first);
        wp->mark_offset.fill(0);
        wp->flags |= REDRAW_ALL | REDRAW_MODELINE;
    });
    b->flags |= BUF_NARROWED;
    message("[Buffer is narrowed]");
    return TRUE;
}

int widen_from_region(int /*f*/, int /*n*/) {
    Buffer* b = current_buffer;
    Window* w = current_window;
    if ((b->flags & BUF_NARROWED) == 0) {
        message("%%This buffer is not narrowed");
        return FALSE;
    }
    TextLine* header = b->header;
    if (b->narrow_bottom != nullptr) {
        TextLine* first = b->narrow_bottom;
        if (w->point_line == header) {
            w->point_line = first;
            w->point_offset = 0;
        }
        for (int i = 0; i < NMARKS; ++i) {
            if (w->mark_line[i] == header) {
                w->mark_line[i] = first;
                w->mark_offset[i] = 0;
            }
        }
    }
    if (std::int32_t above = widen_lines(b); above > 0) shift_undo_lines(b, above);
    b->undo_floor = 0;
    undo_forget_redo(b);
    for_each_window([&](Window* wp) {
        if (wp->buffer == b) wp->flags |= REDRAW_ALL | REDRAW_MODELINE;
    });
    b->flags &= static_cast<std::uint8_t>(~BUF_NARROWED);
    message("[Buffer is widened]");
    return TRUE;
}

int indent_region(int f, int n) {
    return for_region_lines(f, n, true, [](int k) {
        Window* w = current_window;
        w->point_offset = 0;
        TextLine* lp = w->point_line;
        bool directive = current_buffer->has_mode(MODE_CMODE) && lp->used > 0 && lp->at(0) == '#';
        if (!directive) insert_chars(k, '\t');
    });
}

int undent_region(int f, int n) {
    return for_region_lines(f, n, false, [](int k) {
        Window* w = current_window;
        for (int i = 0; i < k; ++i) {
            w->point_offset = 0;
            TextLine* lp = w->point_line;
            if (lp->used > 0 && lp->at(0) == '\t') delete_chars(1, false);
        }
    });
}

}  // namespace kelva
