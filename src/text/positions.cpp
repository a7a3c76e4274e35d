// The positions follower: moves the windows' points, marks and top lines off
// the lines a change relinks, and keeps the line-number index and the line
// count right, as each step of a change tells how it relinked the lines.
//
// The index is one line whose number is known (usually the point's line,
// since undo asks for it on every change) plus the buffer's line count when
// known. Linking or unlinking lines next to the indexed line, or anywhere when
// the header is indexed, adjusts the number; any other relinking forgets the
// indexed line, and the next query walks from the nearest of the indexed
// line, the first line and the end of the buffer.
#include <algorithm>
#include <array>
#include <vector>

#include "text/changes.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {

namespace {

// Applies fn(window, line, offset, is_point) to the point and every mark of
// every window.
template <typename Fn>
void for_each_window_position(Fn fn) {
    for_each_window([&](Window* w) {
        fn(w, w->point_line, w->point_offset, true);
        for (int i = 0; i < NMARKS; ++i) fn(w, w->mark_line[i], w->mark_offset[i], false);
    });
}

void tops_from(const TextLine* const from, TextLine* const to) {
    for_each_window([&](Window* w) {
        if (w->top_line == from) w->top_line = to;
    });
}

void count_lines(Buffer* b, std::int32_t delta) {
    if (b->line_count >= 0) b->line_count += delta;
}

// A line of b is about to be unlinked.
void index_unlinking(Buffer* b, const TextLine* line) {
    if (b->index_line != nullptr) {
        if (b->index_line == line)
            b->index_line = line->next;  // the next line takes its number
        else if (b->index_line == line->next || b->index_line == b->header)
            --b->index_number;
        else if (b->index_line != line->prev)
            b->index_line = nullptr;
    }
    count_lines(b, -1);
}

void split(Buffer* b, const LineStep& s) {
    const TextLine* line = s.line;
    TextLine* now = s.now;
    const std::int32_t at = s.at;
    tops_from(line, now);
    for_each_window_position([&](Window*, TextLine*& l, std::int32_t& o, bool) {
        if (l != line) return;
        if (o < at)
            l = now;
        else
            o -= at;
    });
    index_lines_linked(b, s.line, s.now, 1);
}

void pieces(Buffer* b, const LineStep& s) {
    const Window* wp = current_window;
    tops_from(s.line, s.now);
    for_each_window_position([&](Window* w, TextLine*& l, std::int32_t& o, bool is_point) {
        if (l != s.line) return;
        if (o < s.at || (o == s.at && !(is_point && w == wp))) {
            l = s.now;
        } else {
            l = s.last;
            o = o - s.at + s.n;
        }
    });
    index_lines_linked(b, s.line, s.now, s.count);
    if (b->index_line == s.line) b->index_line = s.last;
}

void linked(Buffer* b, const LineStep& s) {
    if (s.tops_follow)
        for_each_window([&](Window* w) {
            if (w->top_line == s.line && w->buffer == b) w->top_line = s.now;
        });
    if (s.point_onto) {
        current_window->point_line = s.now;
        current_window->point_offset = s.now->used;
    }
    index_lines_linked(b, s.line, s.now, s.count);
}

void joined(Buffer* b, const LineStep& s) {
    const TextLine* sp = s.line;
    const TextLine* ep = s.end_line;
    TextLine* join = s.now;
    auto is_gone = [&](const TextLine* l) {
        return l == ep || (l == sp && join != sp) ||
               (s.gone != nullptr && std::binary_search(s.gone->begin(), s.gone->end(), l));
    };
    // A window whose top line went has lost its framing: the join would
    // become its top row, hiding the lines above it (and, at the end of the
    // buffer, everything), so it is framed around its point afresh. A top
    // line that only moved into the join keeps its place, as do those of a
    // single line break joined.
    for_each_window([&](Window* w) {
        if (!is_gone(w->top_line)) return;
        if (w->top_line != sp && !s.keep_tops) w->flags |= REDRAW_REFRAME;
        w->top_line = join;
    });
    for_each_window_position([&](Window*, TextLine*& l, std::int32_t& o, bool) {
        if (l == sp) {
            l = join;
            o = std::min(o, s.at);
        } else if (l == ep) {
            l = join;
            o = o <= s.end_at ? s.at : o - s.end_at + s.at;
        } else if (l != nullptr && is_gone(l)) {
            l = join;
            o = s.at;
        }
    });
    if (s.backward) current_window->flags |= REDRAW_CURSOR;
    b->index_line = join;
    b->index_number = s.line_no;
    count_lines(b, -s.count);
}

void freed(Buffer* b, const LineStep& s) {
    TextLine* line = s.line;
    TextLine* next = line->next;
    for_each_window([&](Window* w) {
        if (w->top_line != line) return;
        w->top_line = next;
        w->flags |= REDRAW_REFRAME;
    });
    auto move_off = [&](TextLine*& l, std::int32_t& o) {
        if (l == line) {
            l = next;
            o = 0;
        }
    };
    for_each_window_position([&](Window*, TextLine*& l, std::int32_t& o, bool) { move_off(l, o); });
    if (b->window_count == 0) {
        move_off(b->point_line, b->point_offset);
        for (int i = 0; i < NMARKS; ++i) move_off(b->mark_line[i], b->mark_offset[i]);
    }
    index_unlinking(b, line);
}

// The current window's marks held to follow a replaced character.
std::array<bool, NMARKS> held_marks{};

void hold_marks(const LineStep& s) {
    const Window* w = current_window;
    for (std::size_t m = 0; m < NMARKS; ++m)
        held_marks[m] = w->mark_line[m] == s.line && w->mark_offset[m] == s.at;
}

void carried(const LineStep& s) {
    Window* w = current_window;
    w->point_line = s.line;
    w->point_offset = s.at;
    if (s.with_marks)
        for (std::size_t m = 0; m < NMARKS; ++m)
            if (held_marks[m]) {
                w->mark_line[m] = s.line;
                w->mark_offset[m] = s.at;
            }
    held_marks.fill(false);
}

void stepped_back(const LineStep& s) {
    Window* wp = current_window;
    wp->point_line = s.line;
    wp->point_offset = s.line->used;
    wp->flags |= REDRAW_CURSOR;
}

}  // namespace

void positions_opened(Buffer* b, const TextLine* line, TextLine* now, std::int32_t at,
                      std::int32_t n) {
    const Window* wp = current_window;
    // One walk over the windows for their top lines and positions alike.
    for_each_window([&](Window* w) {
        if (w->top_line == line) w->top_line = now;
        if (w->point_line == line) {
            w->point_line = now;
            if (w == wp || w->point_offset > at) w->point_offset += n;
        }
        for (int i = 0; i < NMARKS; ++i)
            if (w->mark_line[i] == line) {
                w->mark_line[i] = now;
                if (w->mark_offset[i] > at) w->mark_offset[i] += n;
            }
    });
    if (b->index_line == line) b->index_line = now;
}

void positions_removed(const TextLine* line, std::int32_t at, std::int32_t n) {
    for_each_window_position([&](Window*, TextLine*& l, std::int32_t& o, bool) {
        if (l == line && o >= at) o = std::max(o - n, at);
    });
}

void positions_relinked(Buffer* b, const LineStep& s) {
    switch (s.kind) {
        case Relink::OPENED:
            positions_opened(b, s.line, s.now, s.at, s.n);
            break;
        case Relink::SPLIT:
            split(b, s);
            break;
        case Relink::PIECES:
            pieces(b, s);
            break;
        case Relink::LINKED:
            linked(b, s);
            break;
        case Relink::JOINED:
            joined(b, s);
            break;
        case Relink::REMOVED:
            positions_removed(s.line, s.at, s.n);
            break;
        case Relink::FREED:
            freed(b, s);
            break;
        case Relink::RESET:
            line_index_reset(b);
            break;
        case Relink::STEPPED_BACK:
            stepped_back(s);
            break;
        case Relink::HOLD_MARKS:
            hold_marks(s);
            break;
        case Relink::CARRIED:
            carried(s);
            break;
    }
}

void positions_held(std::vector<const TextLine*>& lines) {
    for_each_window([&lines](Window* w) { lines.push_back(w->top_line); });
    for_each_window_position([&lines](Window*, TextLine*& l, std::int32_t&, bool) {
        if (l != nullptr) lines.push_back(l);
    });
}

std::vector<const TextLine*> lines_held() {
    std::vector<const TextLine*> lines;
    tell_followers([&lines](const TextFollower& f) {
        if (f.held != nullptr) f.held(lines);
    });
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

}  // namespace kelva
