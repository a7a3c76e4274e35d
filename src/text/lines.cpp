// The line primitives and the line-number index.
//
// Every change of text goes through here, so this is also where the index
// that answers line_number queries is kept right. The index is one line whose
// number is known (usually the point's line, since undo records ask for it on
// every change) plus the buffer's line count when known. Linking or unlinking
// a line next to the indexed line, or anywhere when the header is indexed,
// adjusts the number; any other relinking forgets the indexed line, and the
// next query walks from the nearest of the indexed line, the first line and
// the end of the buffer.
#include "text/lines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "text/columns.h"
#include "text/kill_ring.h"
#include "text/memory.h"
#include "text/report.h"
#include "text/undo.h"

namespace kelva {

namespace {

constexpr std::int32_t MAX_LINE_LENGTH = std::numeric_limits<std::int32_t>::max() - 64;

// The smallest multiple of 16 that holds n.
std::int32_t grown_capacity(std::int32_t n) { return (n + 15) / 16 * 16; }

// Large lines carry their capacity just before the line, in this many bytes.
constexpr std::size_t LARGE_PREFIX = 8;

TextLine* new_line(std::int32_t capacity, std::int32_t used) {
    std::size_t size = TextLine::TEXT_OFFSET + static_cast<std::size_t>(capacity);
    TextLine* line = nullptr;
    if (size > POOL_LARGEST) {
        void* p = memory_alloc(LARGE_PREFIX + size);
        if (p != nullptr) {
            std::int64_t stored = capacity;
            std::memcpy(p, &stored, sizeof stored);
            line = reinterpret_cast<TextLine*>(static_cast<char*>(p) + LARGE_PREFIX);
            line->block = 0;
        }
    } else {
        std::uint8_t size_class = 0;
        void* p = pool_alloc(size, size_class);
        if (p != nullptr) {
            line = static_cast<TextLine*>(p);
            line->block = size_class;
        }
    }
    if (line == nullptr) {
        report_forced("%Out of memory");
        return nullptr;
    }
    line->next = line->prev = nullptr;
    line->used = used;
    return line;
}

void note_count(Buffer* b, int delta) {
    if (b->line_count >= 0) b->line_count += delta;
}

// Links line into b's ring before at.
void link_before(Buffer* b, TextLine* at, TextLine* line) {
    if (b->index_line != nullptr) {
        if (b->index_line == at || b->index_line == b->header)
            ++b->index_number;
        else if (b->index_line != at->prev)
            b->index_line = nullptr;
    }
    note_count(b, +1);
    line->prev = at->prev;
    line->next = at;
    at->prev->next = line;
    at->prev = line;
}

// Unlinks line from b's ring.
void unlink(Buffer* b, TextLine* line) {
    if (b->index_line != nullptr) {
        if (b->index_line == line)
            b->index_line = line->next;  // the next line takes its number
        else if (b->index_line == line->next || b->index_line == b->header)
            --b->index_number;
        else if (b->index_line != line->prev)
            b->index_line = nullptr;
    }
    note_count(b, -1);
    line->prev->next = line->next;
    line->next->prev = line->prev;
}

// Puts replacement in old's place in b's ring.
void replace_in_ring(Buffer* b, TextLine* old, TextLine* replacement) {
    if (b->index_line == old) b->index_line = replacement;
    replacement->prev = old->prev;
    replacement->next = old->next;
    old->prev->next = replacement;
    old->next->prev = replacement;
}

// Applies fn(line, offset) to the point and every mark of every window.
template <typename Fn>
void for_each_window_position(Fn fn) {
    for_each_window([&](Window* w) {
        fn(w, w->point_line, w->point_offset, true);
        for (int i = 0; i < NMARKS; ++i) fn(w, w->mark_line[i], w->mark_offset[i], false);
    });
}

bool any_non_break(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c != LINE_BREAK; });
}

}  // namespace

std::int32_t TextLine::capacity() const {
    if (block != 0) return static_cast<std::int32_t>(pool_block_size(block) - TEXT_OFFSET);
    std::int64_t stored = 0;
    std::memcpy(&stored, reinterpret_cast<const char*>(this) - LARGE_PREFIX, sizeof stored);
    return static_cast<std::int32_t>(stored);
}

std::int32_t line_number(Buffer* b, const TextLine* target) {
    if (b->index_line == target) return b->index_number;
    // Walkers moving away from known positions, in lockstep: the first to
    // reach the target decides, so the cost is the distance to the nearest.
    struct Walker {
        TextLine* at;
        std::int32_t number;
        int step;
        bool live;
    };
    TextLine* header = b->header;
    Walker walkers[4] = {
        {header->next, 1, +1, true},
        {header, b->line_count + 1, -1, b->line_count >= 0},
        {b->index_line, b->index_number, +1, b->index_line != nullptr},
        {b->index_line, b->index_number, -1, b->index_line != nullptr},
    };
    for (;;) {
        bool any = false;
        for (Walker& w : walkers) {
            if (!w.live) continue;
            any = true;
            if (w.at == target) {
                b->index_line = w.at;
                b->index_number = w.number;
                return w.number;
            }
            if (w.step > 0) {
                if (w.at == header) {
                    if (&w == &walkers[0]) b->line_count = w.number - 1;
                    w.live = false;
                    continue;
                }
                w.at = w.at->next;
                ++w.number;
            } else {
                w.at = w.at->prev;
                --w.number;
                if (w.at == header) w.live = false;
            }
        }
        if (!any) break;
    }
    // Not a line of this buffer: answer as for the end of the buffer.
    return b->line_count >= 0 ? b->line_count + 1 : 1;
}

TextLine* line_at_number(Buffer* b, std::int32_t number) {
    TextLine* header = b->header;
    if (number < 1) number = 1;
    if (b->line_count >= 0 && number > b->line_count) return header;
    // Start from whichever known position is nearest.
    TextLine* at = header->next;
    std::int32_t at_number = 1;
    if (b->index_line != nullptr && std::abs(b->index_number - number) < number - 1) {
        at = b->index_line;
        at_number = b->index_number;
    }
    if (b->line_count >= 0 && b->line_count + 1 - number < std::abs(at_number - number)) {
        at = header;
        at_number = b->line_count + 1;
    }
    while (at_number < number && at != header) {
        at = at->next;
        ++at_number;
    }
    while (at_number > number) {
        at = at->prev;
        --at_number;
    }
    if (at == header) {
        b->line_count = at_number - 1;
    } else {
        b->index_line = at;
        b->index_number = at_number;
    }
    return at;
}

void line_index_moved(Buffer* b, const TextLine* from, TextLine* to, std::int32_t delta) {
    if (b->index_line == from && b->index_line != nullptr) {
        b->index_line = to;
        b->index_number += delta;
    }
}

void line_index_reset(Buffer* b) {
    b->index_line = nullptr;
    b->index_number = 0;
    b->line_count = -1;
}

TextLine* line_alloc(std::int32_t n) { return n < 0 ? nullptr : new_line(n, n); }

void line_release(TextLine* line) {
    if (line == nullptr) return;
    if (line->block == 0)
        memory_free(reinterpret_cast<char*>(line) - LARGE_PREFIX);
    else
        pool_free(line, line->block);
}

void line_free_in(Buffer* b, TextLine* line) {
    TextLine* next = line->next;
    for_each_window([&](Window* w) {
        if (w->top_line == line) w->top_line = next;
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
    unlink(b, line);
    line_release(line);
}

void line_free(TextLine* line) { line_free_in(current_buffer, line); }

void mark_changed(std::uint8_t flag) {
    if (current_buffer->window_count != 1) flag = REDRAW_ALL;
    if ((current_buffer->flags & BUF_CHANGED) == 0) {
        current_buffer->flags |= BUF_CHANGED;
        flag |= REDRAW_MODELINE;
    }
    for_each_window([&](Window* w) {
        if (w->buffer == current_buffer) w->flags |= flag;
    });
}

int insert_chars(std::int32_t n, int c) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    if (n == 0) return TRUE;
    if (n < 0) return FALSE;
    Buffer* b = current_buffer;
    Window* wp = current_window;
    TextLine* lp = wp->point_line;
    std::int32_t d = wp->point_offset;
    char ch = static_cast<char>(c);

    if (lp == b->header) {
        if (d != 0) {
            report("bug: linsert");
            return FALSE;
        }
        if (n > MAX_LINE_LENGTH) return FALSE;
        TextLine* nl = new_line(grown_capacity(n), n);
        if (nl == nullptr) return FALSE;
        undo_record(UNDO_INSC, n, std::string_view(&ch, 1));
        mark_changed(REDRAW_LINE);
        std::memset(nl->text(), ch, static_cast<std::size_t>(n));
        link_before(b, b->header, nl);
        wp->point_line = nl;
        wp->point_offset = n;
        return TRUE;
    }

    if (n > MAX_LINE_LENGTH - lp->used) {
        report_forced("%Out of memory");
        return FALSE;
    }
    TextLine* target = lp;
    if (lp->used + n > lp->capacity()) {
        target = new_line(grown_capacity(lp->used + n), lp->used + n);
        if (target == nullptr) return FALSE;
    }
    undo_record(UNDO_INSC, n, std::string_view(&ch, 1));
    mark_changed(REDRAW_LINE);
    if (target != lp) {
        std::memcpy(target->text(), lp->text(), static_cast<std::size_t>(d));
        std::memcpy(target->text() + d + n, lp->text() + d, static_cast<std::size_t>(lp->used - d));
        replace_in_ring(b, lp, target);
    } else {
        std::memmove(lp->text() + d + n, lp->text() + d, static_cast<std::size_t>(lp->used - d));
        lp->used += n;
    }
    std::memset(target->text() + d, ch, static_cast<std::size_t>(n));

    for_each_window([&](Window* w) {
        if (w->top_line == lp) w->top_line = target;
    });
    for_each_window_position([&](Window* w, TextLine*& l, std::int32_t& o, bool is_point) {
        if (l != lp) return;
        l = target;
        if ((is_point && w == wp) || o > d) o += n;
    });
    if (target != lp) line_release(lp);
    return TRUE;
}

int insert_newline() {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    Buffer* b = current_buffer;
    TextLine* lp = current_window->point_line;
    std::int32_t d = current_window->point_offset;
    TextLine* nl = line_alloc(d);
    if (nl == nullptr) return FALSE;
    undo_record_line_break();
    mark_changed(REDRAW_ALL);
    if (d > 0) {
        std::memcpy(nl->text(), lp->text(), static_cast<std::size_t>(d));
        std::memmove(lp->text(), lp->text() + d, static_cast<std::size_t>(lp->used - d));
        lp->used -= d;
    }
    link_before(b, lp, nl);
    for_each_window([&](Window* w) {
        if (w->top_line == lp) w->top_line = nl;
    });
    for_each_window_position([&](Window*, TextLine*& l, std::int32_t& o, bool) {
        if (l != lp) return;
        if (o < d)
            l = nl;
        else
            o -= d;
    });
    return TRUE;
}

int insert_string(std::string_view s) {
    if (s.empty()) return TRUE;
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    Buffer* b = current_buffer;
    bool at_end = current_window->point_line == b->header;
    std::int32_t start_line = line_number(b, current_window->point_line);
    std::int32_t start_offset = current_window->point_offset;

    bool saved = undo_in_progress;
    undo_in_progress = true;
    int status = TRUE;
    std::size_t done = 0;
    for (; done < s.size(); ++done) {
        char c = s[done];
        status =
            c == LINE_BREAK ? insert_newline() : insert_chars(1, static_cast<unsigned char>(c));
        if (status != TRUE) {
            report("%Can not insert string");
            break;
        }
    }
    undo_in_progress = saved;
    // One record for what was really inserted; inserting at the end of the
    // buffer also made the new last line's end.
    if (done > 0) {
        std::int32_t count = static_cast<std::int32_t>(done);
        if (at_end && any_non_break(s.substr(0, done))) ++count;
        undo_record_at(UNDO_ISTR, count, {}, start_line, start_offset);
    }
    return status;
}

int overwrite_char(int c) {
    TextLine* lp = current_window->point_line;
    std::int32_t d = current_window->point_offset;
    if (lp != current_buffer->header && d < lp->used) {
        bool keep_tab = lp->at(d) == '\t' && hardtab != 0 && d % hardtab != hardtab - 1;
        if (!keep_tab) {
            int status = delete_chars(1, false);
            if (status != TRUE) return status;
        }
    }
    return insert_chars(1, c);
}

int overwrite_string(std::string_view s) {
    if (!s.empty() && current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    for (char c : s) {
        int status =
            c == LINE_BREAK ? insert_newline() : overwrite_char(static_cast<unsigned char>(c));
        if (status != TRUE) {
            report("%Out of memory while overwriting");
            return status;
        }
    }
    return TRUE;
}

int delete_newline() {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    Buffer* b = current_buffer;
    TextLine* lp = current_window->point_line;
    if (lp == b->header) return FALSE;
    TextLine* np = lp->next;
    if (np == b->header) {
        // The last line's end: only an empty last line goes away.
        if (lp->used == 0) {
            undo_record(UNDO_DELC, 1, std::string_view(&LINE_BREAK, 1));
            mark_changed(REDRAW_ALL);
            line_free(lp);
        }
        return TRUE;
    }
    if (np->used > MAX_LINE_LENGTH - lp->used) {
        report_forced("%Out of memory");
        return FALSE;
    }
    std::int32_t old_used = lp->used;
    if (np->used <= lp->capacity() - lp->used) {
        undo_record(UNDO_DELC, 1, std::string_view(&LINE_BREAK, 1));
        mark_changed(REDRAW_ALL);
        std::memcpy(lp->text() + lp->used, np->text(), static_cast<std::size_t>(np->used));
        lp->used += np->used;
        for_each_window([&](Window* w) {
            if (w->top_line == np) w->top_line = lp;
        });
        for_each_window_position([&](Window*, TextLine*& l, std::int32_t& o, bool) {
            if (l == np) {
                l = lp;
                o += old_used;
            }
        });
        unlink(b, np);
        line_release(np);
        return TRUE;
    }
    TextLine* nl = line_alloc(lp->used + np->used);
    if (nl == nullptr) return FALSE;
    undo_record(UNDO_DELC, 1, std::string_view(&LINE_BREAK, 1));
    mark_changed(REDRAW_ALL);
    std::memcpy(nl->text(), lp->text(), static_cast<std::size_t>(lp->used));
    std::memcpy(nl->text() + lp->used, np->text(), static_cast<std::size_t>(np->used));
    replace_in_ring(b, lp, nl);
    unlink(b, np);
    for_each_window([&](Window* w) {
        if (w->top_line == lp || w->top_line == np) w->top_line = nl;
    });
    for_each_window_position([&](Window*, TextLine*& l, std::int32_t& o, bool) {
        if (l == lp) {
            l = nl;
        } else if (l == np) {
            l = nl;
            o += old_used;
        }
    });
    line_release(lp);
    line_release(np);
    return TRUE;
}

namespace {

// Removes k characters at d from the point's line, moving the positions after them.
void remove_run(TextLine* lp, std::int32_t d, std::int32_t k) {
    std::memmove(lp->text() + d, lp->text() + d + k, static_cast<std::size_t>(lp->used - d - k));
    lp->used -= k;
    for_each_window_position([&](Window*, TextLine*& l, std::int32_t& o, bool) {
        if (l == lp && o >= d) o = std::max(o - k, d);
    });
}

}  // namespace

int delete_chars(std::int32_t n, bool kill) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    Buffer* b = current_buffer;
    Window* wp = current_window;
    while (n > 0) {
        TextLine* lp = wp->point_line;
        std::int32_t d = wp->point_offset;
        if (lp == b->header) return FALSE;
        std::int32_t k = std::min(n, lp->used - d);
        if (k > 0) {
            // The kill ring first: a kill that runs out of memory stops
            // before the text is touched.
            if (kill)
                for (std::int32_t i = 0; i < k; ++i)
                    if (kill_insert(KILL_FORWARD, lp->at(d + i)) != TRUE) return FALSE;
            mark_changed(REDRAW_LINE);
            undo_record(UNDO_DSTR, k,
                        std::string_view(lp->text() + d, static_cast<std::size_t>(k)));
            remove_run(lp, d, k);
            n -= k;
        } else {
            // The end of a non-empty last line stays where it is, but the
            // step still counts; it is also the end of the buffer.
            bool at_end = lp->next == b->header && lp->used > 0;
            mark_changed(REDRAW_ALL);
            if (delete_newline() != TRUE) return FALSE;
            if (kill && kill_insert(KILL_FORWARD, LINE_BREAK) != TRUE) return FALSE;
            n -= 1;
            if (at_end && n > 0) return FALSE;
        }
    }
    while (n < 0) {
        TextLine* lp = wp->point_line;
        std::int32_t d = wp->point_offset;
        if (d == 0 && lp->prev == b->header) return FALSE;
        std::int32_t k = std::min(-n, d);
        if (k > 0) {
            if (kill)
                for (std::int32_t i = d - 1; i >= d - k; --i)
                    if (kill_insert(KILL_BACKWARD, lp->at(i)) != TRUE) return FALSE;
            mark_changed(REDRAW_LINE);
            undo_record_at(UNDO_DSTR, k,
                           std::string_view(lp->text() + d - k, static_cast<std::size_t>(k)),
                           line_number(b, lp), d - k);
            wp->point_offset = d - k;
            remove_run(lp, d - k, k);
            n += k;
        } else {
            mark_changed(REDRAW_ALL);
            wp->point_line = lp->prev;
            wp->point_offset = lp->prev->used;
            wp->flags |= REDRAW_CURSOR;
            if (delete_newline() != TRUE) return FALSE;
            if (kill && kill_insert(KILL_BACKWARD, LINE_BREAK) != TRUE) return FALSE;
            n += 1;
        }
    }
    return TRUE;
}

int append_line(Buffer* b, std::string_view text) {
    if (text.size() > static_cast<std::size_t>(MAX_LINE_LENGTH)) return FALSE;
    TextLine* nl = line_alloc(static_cast<std::int32_t>(text.size()));
    if (nl == nullptr) return FALSE;
    if (!text.empty()) std::memcpy(nl->text(), text.data(), text.size());
    link_before(b, b->header, nl);
    if (b->point_line == b->header) b->point_line = nl;
    return TRUE;
}

std::string current_line_text() {
    const TextLine* lp = current_window->point_line;
    return std::string(lp->text(), static_cast<std::size_t>(std::min<std::int32_t>(lp->used, 127)));
}

std::string buffer_text(const Buffer* b) {
    std::string out;
    for (const TextLine* lp = b->header->next; lp != b->header; lp = lp->next) {
        out.append(lp->text(), static_cast<std::size_t>(lp->used));
        out.push_back('\n');
    }
    return out;
}

}  // namespace kelva
