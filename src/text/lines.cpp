// The line primitives and the line-number queries.
//
// A primitive changes the lines and tells the change seam (changes.h) what
// it did, step by step while the lines' addresses and the text that goes are
// still there (the windows' positions, the line-number index and undo follow
// those steps), and once as a whole when the outermost primitive of a change
// is done (the journal, the syntax states and the redraw flags follow that).
// No primitive moves a window, records undo or sets a redraw flag itself.
//
// Large changes are made in blocks, so that their cost follows the text they
// touch: a text with line breaks goes in with every new line built once at its
// final size, and a deletion across lines joins the two ends and frees the
// lines between in one pass; each is told as one step. A line that grows past
// the small sizes grows by half, so that typing at the end of a long line
// costs no copy of it per key.
#include "text/lines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "text/changes.h"
#include "text/columns.h"
#include "text/kill_ring.h"
#include "text/line_edit.h"
#include "text/memory.h"
#include "text/report.h"
#include "text/utf8.h"

namespace kelva {

namespace {

constexpr std::int32_t MAX_LINE_LENGTH = std::numeric_limits<std::int32_t>::max() - 64;

// How deep the public primitives are nested: only the outermost one tells the
// change listener, so that a deletion made of line joins is one change.
int change_depth = 0;

struct ChangeScope {
    ChangeScope() { ++change_depth; }
    ~ChangeScope() { --change_depth; }
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;
    static bool outer() { return change_depth == 1; }
};

// A deletion told to the listener when it ends, however it ends: the count
// made, forward (or, negative, backward) from where it started, so that the
// same call from the same place makes the same change again.
struct DeletionReport {
    Buffer* buffer;
    bool forward;
    bool outer = ChangeScope::outer();
    std::int32_t line_no = 0;
    std::int32_t offset = 0;
    std::int64_t removed = 0;
    DeletionReport(Buffer* b, bool fwd) : buffer(b), forward(fwd) {
        if (!outer) return;
        note_before_change(b, forward ? ChangeAt::AFTER_POINT : ChangeAt::ANYWHERE);
        if (change_heard()) line_no = line_number(b, current_window->point_line);
        offset = current_window->point_offset;
    }
    ~DeletionReport() { tell(); }
    // What was removed so far is told, and what follows is counted from the
    // point: a step that removed nothing moved it.
    void restart_at_point() {
        tell();
        removed = 0;
        if (!outer) return;
        if (change_heard()) line_no = line_number(buffer, current_window->point_line);
        offset = current_window->point_offset;
    }
    void tell() const {
        if (!outer || removed == 0) return;
        note_deleted(buffer, line_no, offset, forward ? removed : -removed);
    }
    DeletionReport(const DeletionReport&) = delete;
    DeletionReport& operator=(const DeletionReport&) = delete;
};

// The smallest multiple of 16 that holds n.
std::int32_t grown_capacity(std::int32_t n) {
    return static_cast<std::int32_t>((static_cast<std::int64_t>(n) + 15) / 16 * 16);
}

// Past this size a line that has to grow takes half as much again.
constexpr std::int32_t LARGE_LINE = 1024;

// The capacity for a line that grows to hold n.
std::int32_t growth_capacity(std::int32_t n) {
    std::int64_t c = grown_capacity(n);
    if (n > LARGE_LINE) c += c / 2;
    return static_cast<std::int32_t>(std::min<std::int64_t>(c, MAX_LINE_LENGTH));
}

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
    next_of(line) = prev_of(line) = nullptr;
    used_of(line) = used;
    end_of(line) = END_LF;
    return line;
}

// The ending a line split from `from` takes; the buffer's own when `from`
// has none (it was the last line) or is the header.
std::uint8_t inherited_end(const Buffer* b, const TextLine* from) {
    // A narrowed region left empty at the end of the text: the line above it
    // is the one the whole text inherits from.
    if (from == b->header && b->header->next == b->header && b->narrow_top != nullptr &&
        b->narrow_bottom == nullptr) {
        const TextLine* above = b->narrow_top;
        while (above->next != nullptr) above = above->next;
        from = above;
    }
    if (from == b->header || from->end == END_NONE)
        return b->line_end == END_NONE ? std::uint8_t{END_LF} : b->line_end;
    return from->end;
}

// A line is about to follow the last line, which then needs an ending.
void end_last_line(Buffer* b) {
    TextLine* last = b->header->prev;
    if (last != b->header && last->end == END_NONE) end_of(last) = inherited_end(b, b->header);
}

// Links line into the ring before at.
void link_before(TextLine* at, TextLine* line) {
    prev_of(line) = at->prev;
    next_of(line) = at;
    next_of(at->prev) = line;
    prev_of(at) = line;
}

// Unlinks line from its ring.
void unlink(TextLine* line) {
    next_of(line->prev) = line->next;
    prev_of(line->next) = line->prev;
}

// Puts replacement in old's place in the ring.
// Its remembered columns go with it; the caller says from where its text differs.
void replace_in_ring(TextLine* old, TextLine* replacement) {
    column_cache_moved(old, replacement);
    prev_of(replacement) = old->prev;
    next_of(replacement) = old->next;
    next_of(old->prev) = replacement;
    prev_of(old->next) = replacement;
}

// The text of a deletion from (sp, s) to (ep, e), copied into text (unless
// null) with a "\r" at each line break; when breaks is not null, also where
// each break is and its ending.
void gather_span(const TextLine* sp, std::int32_t s, const TextLine* ep, std::int32_t e, char* text,
                 std::uint32_t* breaks, std::uint8_t* ends) {
    std::size_t at = 0;
    auto put = [&](const TextLine* lp, std::int32_t from, std::int32_t to) {
        if (text != nullptr)
            std::memcpy(text + at, lp->text() + from, static_cast<std::size_t>(to - from));
        at += static_cast<std::size_t>(to - from);
    };
    put(sp, s, sp->used);
    std::size_t k = 0;
    for (const TextLine* lp = sp; lp != ep; lp = lp->next, ++k) {
        if (lp != sp) put(lp, 0, lp->used);
        if (breaks != nullptr) {
            breaks[k] = static_cast<std::uint32_t>(at);
            ends[k] = lp->end;
        }
        if (text != nullptr) text[at] = LINE_BREAK;
        ++at;
    }
    put(ep, 0, e);
}

}  // namespace

std::int32_t TextLine::capacity() const {
    // A line packed among others has no room beyond its text.
    if (block == PACKED_LINE) return used;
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
    // A line still in a ring leaves it only through the primitives.
    if (line->next != nullptr || line->prev != nullptr) {
        report("bug: line_release of a linked line");
        return;
    }
    release_line_storage(line);
}

void release_line_storage(TextLine* line) {
    if (line == nullptr) return;
    column_cache_forget(line);
    if (line->block == 0)
        memory_free(reinterpret_cast<char*>(line) - LARGE_PREFIX);
    else
        pool_free(line, line->block);
}

void line_free_in(Buffer* b, TextLine* line) {
    tell_relinked(b, LineStep{.kind = Relink::FREED, .line = line});
    unlink(line);
    release_line_storage(line);
}

void copy_deleted_text(const DeletionStep& step, char* text, std::uint32_t* breaks,
                       std::uint8_t* ends) {
    gather_span(step.line, step.at, step.end_line, step.end_at, text, breaks, ends);
}

void line_free(TextLine* line) { line_free_in(current_buffer, line); }

namespace {

// Resizes a large line's block to the capacity, keeping its text, and puts it
// back in its place in the ring; nullptr (the line unchanged) when memory runs out.
TextLine* grow_large_line(TextLine* lp, std::int32_t capacity) {
    TextLine* prev = lp->prev;
    TextLine* next = lp->next;
    void* grown =
        memory_realloc(reinterpret_cast<char*>(lp) - LARGE_PREFIX,
                       LARGE_PREFIX + TextLine::TEXT_OFFSET + static_cast<std::size_t>(capacity));
    if (grown == nullptr) {
        report_forced("%Out of memory");
        return nullptr;
    }
    std::int64_t stored = capacity;
    std::memcpy(grown, &stored, sizeof stored);
    auto* line = reinterpret_cast<TextLine*>(static_cast<char*>(grown) + LARGE_PREFIX);
    next_of(prev) = line;
    prev_of(next) = line;
    column_cache_moved(lp, line);
    return line;
}

// Makes room for n characters at the point (line lp, offset d, not the
// header), growing the line when it must, and moves the positions after d:
// the current window's point ends after the room, other points and marks at d
// stay before it. The line that now holds the text; nullptr when memory ran out.
TextLine* open_gap(std::int32_t n) {
    Buffer* b = current_buffer;
    const Window* wp = current_window;
    TextLine* lp = wp->point_line;
    std::int32_t d = wp->point_offset;
    if (n > MAX_LINE_LENGTH - lp->used) {
        report_forced("%Out of memory");
        return nullptr;
    }
    TextLine* target = lp;
    bool resized = false;
    std::int32_t capacity = growth_capacity(lp->used + n);
    if (lp->used + n > lp->capacity() && lp->block == 0) {
        // A large line is resized where it lies, which for a very large one
        // moves no text at all.
        target = grow_large_line(lp, capacity);
        if (target == nullptr) return nullptr;
        resized = true;
        std::memmove(chars_of(target) + d + n, chars_of(target) + d,
                     static_cast<std::size_t>(target->used - d));
        used_of(target) += n;
        column_cache_changed(target, d);
    } else if (lp->used + n > lp->capacity()) {
        target = new_line(capacity, lp->used + n);
        if (target == nullptr) return nullptr;
        end_of(target) = lp->end;
        std::memcpy(chars_of(target), chars_of(lp), static_cast<std::size_t>(d));
        std::memcpy(chars_of(target) + d + n, chars_of(lp) + d,
                    static_cast<std::size_t>(lp->used - d));
        replace_in_ring(lp, target);
        column_cache_changed(target, d);
    } else {
        std::memmove(chars_of(lp) + d + n, chars_of(lp) + d,
                     static_cast<std::size_t>(lp->used - d));
        used_of(lp) += n;
        column_cache_changed(lp, d);
    }
    tell_relinked(b, LineStep{.kind = Relink::OPENED, .line = lp, .now = target, .at = d, .n = n});
    if (target != lp && !resized) release_line_storage(lp);
    return target;
}

// Links a new line in as the last line of the current buffer, with the point
// after its text.
void link_last_line(TextLine* nl) {
    Buffer* b = current_buffer;
    end_of(nl) = inherited_end(b, b->header->prev);
    end_last_line(b);
    link_before(b->header, nl);
    tell_relinked(
        b,
        LineStep{
            .kind = Relink::LINKED, .point_onto = true, .line = b->header, .now = nl, .count = 1});
}

// The ending undoing an insertion at the point gives the last line back:
// none when the point is at the end of the buffer and the last line has no
// ending until the text follows it.
std::int32_t lost_end_at_point(const Buffer* b) {
    const TextLine* last = b->header->prev;
    return current_window->point_line == b->header && last != b->header && last->end == END_NONE
               ? std::int32_t{END_NONE}
               : NO_LOST_END;
}

}  // namespace

int insert_chars(std::int32_t n, int c) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    if (n == 0) return TRUE;
    if (n < 0) return FALSE;
    Buffer* b = current_buffer;
    Window* wp = current_window;
    char ch = static_cast<char>(c);
    ChangeScope scope;
    const bool tell = ChangeScope::outer();
    std::int32_t told_line = 0;
    std::int32_t told_offset = wp->point_offset;
    if (tell) {
        note_before_change(b, ChangeAt::AFTER_POINT);
        if (change_heard()) told_line = line_number(b, wp->point_line);
    }
    // The characters are told as they stand in the line, without a copy.
    auto told = [&](const TextLine* line, std::int32_t at) {
        if (tell)
            note_inserted(b, told_line, told_offset,
                          std::string_view(line->text() + at, static_cast<std::size_t>(n)));
        return TRUE;
    };

    if (wp->point_line == b->header) {
        if (wp->point_offset != 0) {
            report("bug: linsert");
            return FALSE;
        }
        if (n > MAX_LINE_LENGTH) return FALSE;
        TextLine* nl = new_line(grown_capacity(n), n);
        if (nl == nullptr) return FALSE;
        const InsertionStep step{Inserted::CHARACTERS, line_number(b, b->header), 0, n, ch, true,
                                 lost_end_at_point(b)};
        std::memset(chars_of(nl), ch, static_cast<std::size_t>(n));
        link_last_line(nl);
        tell_inserted_step(b, step);
        return told(nl, 0);
    }
    std::int32_t line_no = line_number(b, wp->point_line);
    std::int32_t d = wp->point_offset;
    TextLine* target = open_gap(n);
    if (target == nullptr) return FALSE;
    tell_inserted_step(b,
                       InsertionStep{Inserted::CHARACTERS, line_no, d, n, ch, false, NO_LOST_END});
    std::memset(chars_of(target) + d, ch, static_cast<std::size_t>(n));
    return told(target, d);
}

int insert_newline() {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    Buffer* b = current_buffer;
    TextLine* lp = current_window->point_line;
    std::int32_t d = current_window->point_offset;
    TextLine* nl = line_alloc(d);
    if (nl == nullptr) return FALSE;
    ChangeScope scope;
    const bool tell = ChangeScope::outer();
    if (tell) note_before_change(b, ChangeAt::AFTER_POINT);
    const std::int32_t told_line = line_number(b, lp);
    const InsertionStep step{Inserted::LINE_BREAK, told_line,           d, 1, LINE_BREAK,
                             lp == b->header,      lost_end_at_point(b)};
    if (lp == b->header) {
        end_of(nl) = inherited_end(b, b->header->prev);
        end_last_line(b);
    } else {
        end_of(nl) = inherited_end(b, lp);
    }
    if (d > 0) {
        std::memcpy(chars_of(nl), chars_of(lp), static_cast<std::size_t>(d));
        std::memmove(chars_of(lp), chars_of(lp) + d, static_cast<std::size_t>(lp->used - d));
        used_of(lp) -= d;
        column_cache_changed(lp, 0);
    }
    link_before(lp, nl);
    tell_relinked(b, LineStep{.kind = Relink::SPLIT, .line = lp, .now = nl, .at = d});
    tell_inserted_step(b, step);
    if (tell) {
        static constexpr std::uint32_t at_start[] = {0};
        note_inserted(b, told_line, d, "\n", at_start);
    }
    return TRUE;
}

namespace {

using CopyText = std::function<void(std::size_t from, std::size_t n, char* dest)>;

// A text to insert: its size, its source, and where its line breaks are (and
// their endings, or none) counted from its start.
struct PieceText {
    std::size_t size;
    const CopyText& copy;
    std::span<const std::uint32_t> breaks;
    std::span<const std::uint8_t> ends;
};

// At the end of the buffer each leading line break of the text adds an empty
// last line, and the first character starts a new last line with the point
// on it. How many characters went in that way; -1 when memory ran out.
std::int64_t open_at_end_of_buffer(const PieceText& t) {
    Buffer* b = current_buffer;
    std::size_t from = 0;
    while (from < t.breaks.size() && t.breaks[from] == from) {
        TextLine* nl = line_alloc(0);
        if (nl == nullptr) return -1;
        end_of(nl) = t.ends.empty() ? inherited_end(b, b->header->prev) : t.ends[from];
        end_last_line(b);
        link_before(b->header, nl);
        tell_relinked(b,
                      LineStep{.kind = Relink::LINKED, .line = b->header, .now = nl, .count = 1});
        ++from;
    }
    if (from == t.size) return static_cast<std::int64_t>(from);
    TextLine* nl = line_alloc(0);
    if (nl == nullptr) return -1;
    link_last_line(nl);
    return static_cast<std::int64_t>(from);
}

// A piece of the text between its line breaks: where it starts in the whole
// text, and its length.
struct Piece {
    std::size_t start;
    std::size_t length;
};

// Piece i of the text from base on, whose first break is breaks[0].
Piece piece_of(const PieceText& t, std::size_t base, std::size_t i) {
    std::size_t start = i == 0 ? base : t.breaks[i - 1] + 1;
    std::size_t end = i < t.breaks.size() ? t.breaks[i] : t.size;
    return Piece{start, end - start};
}

// The new lines for every piece but the last, the first after the text of
// lp before d; empty when memory ran out (nothing made is kept).
std::vector<TextLine*> make_piece_lines(const PieceText& t, std::size_t base, TextLine* lp,
                                        std::int32_t d) {
    std::vector<TextLine*> made;
    made.reserve(t.breaks.size() + 1);
    for (std::size_t i = 0; i < t.breaks.size(); ++i) {
        Piece p = piece_of(t, base, i);
        std::int32_t before = i == 0 ? d : 0;
        TextLine* nl = line_alloc(before + static_cast<std::int32_t>(p.length));
        if (nl == nullptr) {
            for (TextLine* l : made) release_line_storage(l);
            return {};
        }
        if (before > 0) std::memcpy(chars_of(nl), chars_of(lp), static_cast<std::size_t>(before));
        if (p.length > 0) t.copy(p.start, p.length, chars_of(nl) + before);
        end_of(nl) = t.ends.empty() ? inherited_end(current_buffer, lp) : t.ends[i];
        made.push_back(nl);
    }
    return made;
}

// The line that ends the text: the last piece before the text of lp after d,
// in lp itself when it has room, else in a new line with lp's ending; nullptr
// when memory ran out.
TextLine* make_last_piece_line(const PieceText& t, Piece last_piece, TextLine* lp, std::int32_t d) {
    auto last_size = static_cast<std::int32_t>(last_piece.length);
    std::int32_t tail = lp->used - d;
    TextLine* last = lp;
    if (last_size + tail > lp->capacity()) {
        last = line_alloc(last_size + tail);
        if (last == nullptr) return nullptr;
        end_of(last) = lp->end;
        std::memcpy(chars_of(last) + last_size, chars_of(lp) + d, static_cast<std::size_t>(tail));
    } else {
        std::memmove(chars_of(lp) + last_size, chars_of(lp) + d, static_cast<std::size_t>(tail));
        used_of(lp) = last_size + tail;
        column_cache_changed(lp, 0);
    }
    if (last_size > 0) t.copy(last_piece.start, last_piece.length, chars_of(last));
    return last;
}

// Links the made lines in before lp and puts last in its place: positions
// on lp before d, and others' at d, go to the first new line; the current
// window's at d and those after behind the text on last.
void link_pieces(TextLine* lp, std::int32_t d, const std::vector<TextLine*>& made, TextLine* last,
                 std::int32_t last_size) {
    for (TextLine* nl : made) link_before(lp, nl);
    if (last != lp) {
        replace_in_ring(lp, last);
        column_cache_changed(last, 0);
    }
    tell_relinked(current_buffer, LineStep{.kind = Relink::PIECES,
                                           .line = lp,
                                           .now = made.front(),
                                           .last = last,
                                           .at = d,
                                           .n = last_size,
                                           .count = static_cast<std::int32_t>(made.size())});
    if (last != lp) release_line_storage(lp);
}

// Inserts the text at the point with its line breaks where `breaks` says (in
// ascending order; ends, when not empty, gives each break's line ending), in
// one pass: the lines are built at their final sizes and linked in, and the
// windows are adjusted once. Positions after the point move behind the text,
// the current window's point too; other points and marks at the point stay
// before it. Nothing changes when memory runs out (FALSE).
// The text comes through `copy`, which copies n of its characters from an
// offset on and is called with ascending offsets.
int insert_pieces(std::size_t size, const CopyText& copy, std::span<const std::uint32_t> breaks,
                  std::span<const std::uint8_t> ends) {
    PieceText t{size, copy, breaks, ends};
    std::size_t base = 0;
    if (current_window->point_line == current_buffer->header) {
        std::int64_t opened = open_at_end_of_buffer(t);
        if (opened < 0) return FALSE;
        base = static_cast<std::size_t>(opened);
        if (base == size) return TRUE;
        // The break positions go on counting from the start of the whole text.
        t.breaks = t.breaks.subspan(base);
        if (!t.ends.empty()) t.ends = t.ends.subspan(base);
    }
    if (size - base > static_cast<std::size_t>(MAX_LINE_LENGTH)) {
        report_forced("%Out of memory");
        return FALSE;
    }
    TextLine* lp = current_window->point_line;
    std::int32_t d = current_window->point_offset;

    if (t.breaks.empty()) {
        TextLine* target = open_gap(static_cast<std::int32_t>(size - base));
        if (target == nullptr) return FALSE;
        copy(base, size - base, chars_of(target) + d);
        return TRUE;
    }

    // The first piece goes after the text before the point, the last before
    // the text after it, the others are lines of their own.
    Piece last_piece = piece_of(t, base, t.breaks.size());
    Piece first_piece = piece_of(t, base, 0);
    if (static_cast<std::int64_t>(d) + static_cast<std::int64_t>(first_piece.length) >
            MAX_LINE_LENGTH ||
        static_cast<std::int64_t>(lp->used - d) + static_cast<std::int64_t>(last_piece.length) >
            MAX_LINE_LENGTH) {
        report_forced("%Out of memory");
        return FALSE;
    }
    // Every line is made before anything changes, so that running out of
    // memory leaves the text as it was.
    std::vector<TextLine*> made = make_piece_lines(t, base, lp, d);
    if (made.empty()) return FALSE;
    TextLine* last = make_last_piece_line(t, last_piece, lp, d);
    if (last == nullptr) {
        for (TextLine* l : made) release_line_storage(l);
        return FALSE;
    }
    link_pieces(lp, d, made, last, static_cast<std::int32_t>(last_piece.length));
    return TRUE;
}

// The positions of the line breaks in a text where every "\r" is one.
std::vector<std::uint32_t> breaks_of(std::string_view s) {
    std::vector<std::uint32_t> at;
    for (std::size_t i = s.find(LINE_BREAK); i != std::string_view::npos;
         i = s.find(LINE_BREAK, i + 1))
        at.push_back(static_cast<std::uint32_t>(i));
    return at;
}

}  // namespace

namespace {

// Inserts a text of `size` characters as one change with one record.
int insert_whole(std::size_t size, const CopyText& copy, std::span<const std::uint32_t> breaks,
                 std::span<const std::uint8_t> ends) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    if (size == 0) return TRUE;
    if (size > static_cast<std::size_t>(MAX_LINE_LENGTH)) {
        report_forced("%Out of memory");
        return FALSE;
    }
    Buffer* b = current_buffer;
    bool at_end = current_window->point_line == b->header;
    // A last line without an ending gets one when text follows it.
    bool ends_last = at_end && b->header->prev != b->header && b->header->prev->end == END_NONE;
    std::int32_t start_line = line_number(b, current_window->point_line);
    std::int32_t start_offset = current_window->point_offset;
    ChangeScope scope;
    const bool tell = ChangeScope::outer();
    // The listener reads the text from the lines it went into.
    if (tell) note_before_change(b, ChangeAt::AFTER_POINT);
    int status = insert_pieces(size, copy, breaks, ends);
    if (status != TRUE) return status;
    // One step for the whole text; inserting at the end of the buffer also
    // made the new last line's end.
    auto count = static_cast<std::int32_t>(size);
    if (at_end && breaks.size() < size) ++count;
    tell_inserted_step(b, InsertionStep{Inserted::TEXT, start_line, start_offset, count, '\0',
                                        at_end, ends_last ? END_NONE : NO_LOST_END});
    if (tell) note_inserted_in_lines(b, start_line, start_offset, size, breaks, ends);
    return TRUE;
}

}  // namespace

int insert_text(std::string_view text, std::span<const std::uint32_t> breaks,
                std::span<const std::uint8_t> ends) {
    return insert_whole(
        text.size(),
        [text](std::size_t from, std::size_t n, char* dest) {
            std::memcpy(dest, text.data() + from, n);
        },
        breaks, ends);
}

int insert_kill() {
    KillReader reader;
    std::vector<std::uint32_t> breaks = reader.breaks();
    int status = insert_whole(
        reader.size(),
        [&reader](std::size_t from, std::size_t n, char* dest) { reader.copy(from, n, dest); },
        breaks, {});
    if (status != TRUE) report("%Can not insert string");
    return status;
}

int insert_string(std::string_view s) {
    if (s.empty()) return TRUE;
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    if (s.size() > static_cast<std::size_t>(MAX_LINE_LENGTH)) {
        report("%Can not insert string");
        return FALSE;
    }
    std::vector<std::uint32_t> breaks = breaks_of(s);
    int status = insert_text(s, breaks, {});
    if (status != TRUE) report("%Can not insert string");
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
    ChangeScope scope;
    DeletionReport report(b, true);
    auto joining = [&] {
        const std::int32_t line_no = line_number(b, lp);
        tell_deleting(b,
                      DeletionStep{Deleting::JOIN, lp, current_window->point_offset, lp,
                                   current_window->point_offset, 1, 1, line_no, nullptr, lp->end});
        return line_no;
    };
    if (np == b->header) {
        // The last line's end: only an empty last line goes away.
        if (lp->used == 0) {
            joining();
            line_free(lp);
            report.removed = 1;
        }
        return TRUE;
    }
    if (np->used > MAX_LINE_LENGTH - lp->used) {
        report_forced("%Out of memory");
        return FALSE;
    }
    std::int32_t old_used = lp->used;
    // Positions on the next line go behind the join; top lines keep their
    // place on it.
    auto joined = [&](TextLine* join, std::int32_t line_no) {
        tell_relinked(b, LineStep{.kind = Relink::JOINED,
                                  .keep_tops = true,
                                  .line = lp,
                                  .now = join,
                                  .end_line = np,
                                  .at = old_used,
                                  .end_at = 0,
                                  .count = 1,
                                  .line_no = line_no});
    };
    if (np->used <= lp->capacity() - lp->used) {
        const std::int32_t line_no = joining();
        std::memcpy(chars_of(lp) + lp->used, chars_of(np), static_cast<std::size_t>(np->used));
        used_of(lp) += np->used;
        end_of(lp) = np->end;
        column_cache_changed(lp, old_used);
        unlink(np);
        joined(lp, line_no);
        release_line_storage(np);
        report.removed = 1;
        return TRUE;
    }
    TextLine* nl = line_alloc(lp->used + np->used);
    if (nl == nullptr) return FALSE;
    const std::int32_t line_no = joining();
    std::memcpy(chars_of(nl), chars_of(lp), static_cast<std::size_t>(lp->used));
    std::memcpy(chars_of(nl) + lp->used, chars_of(np), static_cast<std::size_t>(np->used));
    end_of(nl) = np->end;
    replace_in_ring(lp, nl);
    column_cache_changed(nl, old_used);
    unlink(np);
    joined(nl, line_no);
    release_line_storage(lp);
    release_line_storage(np);
    report.removed = 1;
    return TRUE;
}

namespace {

// Removes k characters at d from the point's line.
void remove_run(TextLine* lp, std::int32_t d, std::int32_t k) {
    std::memmove(chars_of(lp) + d, chars_of(lp) + d + k,
                 static_cast<std::size_t>(lp->used - d - k));
    used_of(lp) -= k;
    column_cache_changed(lp, d);
    tell_relinked(current_buffer, LineStep{.kind = Relink::REMOVED, .line = lp, .at = d, .n = k});
}

// Puts a run of one line that is about to be deleted in the kill ring when
// killing, the ring first (a kill that runs out of memory stops before the
// text is touched), and tells the deletion that is coming at the line and
// offset. A large run goes into a fresh chunk of its own, told with it so that
// it is held once.
int kill_run(bool kill, KillDirection direction, std::string_view run, const TextLine* lp,
             std::int32_t offset) {
    KillChunk* block = nullptr;
    if (kill && kill_takes_block(direction, run.size())) {
        block = kill_block_new(run.size());
        if (block == nullptr) return FALSE;
        std::memcpy(block->text(), run.data(), run.size());
        kill_insert_block(direction, block);
    } else if (kill && kill_insert_text(direction, run) != TRUE) {
        return FALSE;
    }
    const auto end = offset + static_cast<std::int32_t>(run.size());
    tell_deleting(current_buffer,
                  DeletionStep{Deleting::RUN, lp, offset, lp, end, run.size(), 0, 0, block, 0});
    return TRUE;
}

// The size of the text from (sp, s) to (ep, e), a later line, with a
// character for each line break, and the number of line breaks in it.
struct SpanSize {
    std::size_t size;
    std::int32_t breaks;
};

SpanSize span_size(const TextLine* sp, std::int32_t s, const TextLine* ep, std::int32_t e) {
    SpanSize span{static_cast<std::size_t>(sp->used - s) + 1, 0};
    for (const TextLine* lp = sp->next; lp != ep; lp = lp->next) {
        span.size += static_cast<std::size_t>(lp->used) + 1;
        ++span.breaks;
    }
    span.size += static_cast<std::size_t>(e);
    ++span.breaks;
    return span;
}

// Moves the text after (ep, e) to s on joined, which takes ep's ending;
// joined is sp or, when sp cannot hold the result, a copy of its first s
// characters.
void join_ends(TextLine* sp, std::int32_t s, TextLine* ep, std::int32_t e, TextLine* joined) {
    std::int32_t tail = ep->used - e;
    std::memmove(chars_of(joined) + s, chars_of(ep) + e, static_cast<std::size_t>(tail));
    used_of(joined) = s + tail;
    end_of(joined) = ep->end;
    if (joined != sp) column_cache_moved(sp, joined);
    column_cache_changed(joined, s);
}

// Puts joined in place of the lines from sp to ep and frees them (sp stays
// when it is joined), in one walk; the freed lines among held, in address
// order (only the values of their addresses are compared from then on).
std::vector<const TextLine*> free_joined_lines(TextLine* sp, TextLine* ep, TextLine* joined,
                                               const std::vector<const TextLine*>& held) {
    std::vector<const TextLine*> gone;
    auto note_gone = [&](const TextLine* l) {
        if (gone.size() < held.size() && std::binary_search(held.begin(), held.end(), l))
            gone.push_back(l);
    };
    TextLine* after = ep->next;
    TextLine* lp = sp->next;
    if (joined != sp) {
        prev_of(joined) = sp->prev;
        next_of(sp->prev) = joined;
        note_gone(sp);
        release_line_storage(sp);
    }
    next_of(joined) = after;
    prev_of(after) = joined;
    while (lp != after) {
        TextLine* next = lp->next;
        note_gone(lp);
        release_line_storage(lp);
        lp = next;
    }
    std::sort(gone.begin(), gone.end());
    return gone;
}

// Deletes the text from (sp, s) to (ep, e), a later line, in one pass: the
// deleted text goes to the kill ring when killing (in the given direction) and
// is told as one step before it goes, the two ends are joined, the lines
// between are freed, and the step that joined them is told. The joined line
// takes the ending of the last line. FALSE with nothing changed when memory
// runs out.
int delete_across(TextLine* sp, std::int32_t s, TextLine* ep, std::int32_t e, bool kill,
                  KillDirection direction) {
    Buffer* b = current_buffer;
    const SpanSize span = span_size(sp, s, ep, e);
    if (span.size > static_cast<std::size_t>(MAX_LINE_LENGTH)) {
        report_forced("%Out of memory");
        return FALSE;
    }
    std::int32_t start_line = line_number(b, sp);
    std::int32_t tail = ep->used - e;
    TextLine* joined = sp;
    if (s + tail > sp->capacity()) {
        joined = line_alloc(s + tail);
        if (joined == nullptr) return FALSE;
        std::memcpy(chars_of(joined), chars_of(sp), static_cast<std::size_t>(s));
    }
    // The kill ring first: a kill that runs out of memory stops before the
    // text is touched. A large kill goes into a chunk of its own, which the
    // followers may share.
    KillChunk* block = nullptr;
    if (kill && kill_takes_block(direction, span.size)) {
        block = kill_block_new(span.size);
        if (block == nullptr) {
            if (joined != sp) release_line_storage(joined);
            return FALSE;
        }
        gather_span(sp, s, ep, e, block->text(), nullptr, nullptr);
        kill_insert_block(direction, block);
    }
    std::unique_ptr<char[]> text;
    if (kill && block == nullptr) {
        text = std::make_unique_for_overwrite<char[]>(span.size);
        gather_span(sp, s, ep, e, text.get(), nullptr, nullptr);
        if (kill_insert_text(direction, std::string_view(text.get(), span.size)) != TRUE) {
            if (joined != sp) release_line_storage(joined);
            return FALSE;
        }
    }
    tell_deleting(b, DeletionStep{Deleting::ACROSS, sp, s, ep, e, span.size, span.breaks,
                                  start_line, block, 0, text.get()});

    join_ends(sp, s, ep, e, joined);
    const std::vector<const TextLine*> gone = free_joined_lines(sp, ep, joined, lines_held());
    tell_relinked(b, LineStep{.kind = Relink::JOINED,
                              .backward = direction == KILL_BACKWARD,
                              .line = sp,
                              .now = joined,
                              .end_line = ep,
                              .at = s,
                              .end_at = e,
                              .count = span.breaks,
                              .line_no = start_line,
                              .gone = &gone});
    return TRUE;
}

}  // namespace

namespace {

// A position in the text and the characters of a count that remain when the
// text ends before the count does.
struct Reach {
    TextLine* line;
    std::int32_t offset;
    std::int32_t left;
};

// Where n characters forward from (lp, d) end, never past the last line's
// end.
Reach reach_forward(const Buffer* b, TextLine* lp, std::int32_t d, std::int32_t n) {
    Reach r{lp, d, n};
    for (;;) {
        std::int32_t here = r.line->used - r.offset;
        if (r.left <= here) {
            r.offset += r.left;
            r.left = 0;
            return r;
        }
        r.left -= here;
        r.offset = r.line->used;
        if (r.line->next == b->header) return r;
        --r.left;
        r.line = r.line->next;
        r.offset = 0;
    }
}

// Where n characters backward from (lp, d) start, never before the buffer's
// beginning.
Reach reach_backward(const Buffer* b, TextLine* lp, std::int32_t d, std::int32_t n) {
    Reach r{lp, d, n};
    for (;;) {
        if (r.left <= r.offset) {
            r.offset -= r.left;
            r.left = 0;
            return r;
        }
        r.left -= r.offset;
        r.offset = 0;
        if (r.line->prev == b->header) return r;
        --r.left;
        r.line = r.line->prev;
        r.offset = r.line->used;
    }
}

// delete_chars forward: n > 0 characters from the point.
int delete_forward(std::int32_t n, bool kill, DeletionReport& report) {
    Buffer* b = current_buffer;
    Window* wp = current_window;
    while (n > 0) {
        TextLine* lp = wp->point_line;
        std::int32_t d = wp->point_offset;
        if (lp == b->header) return FALSE;
        std::int32_t k = std::min(n, lp->used - d);
        if (k < n && lp->next != b->header) {
            // Across line breaks (the last line's end is the step below's).
            Reach end = reach_forward(b, lp, d, n);
            if (delete_across(lp, d, end.line, end.offset, kill, KILL_FORWARD) != TRUE)
                return FALSE;
            report.removed += n - end.left;
            n = end.left;
            continue;
        }
        if (k > 0) {
            std::string_view run(lp->text() + d, static_cast<std::size_t>(k));
            if (kill_run(kill, KILL_FORWARD, run, lp, d) != TRUE) return FALSE;
            remove_run(lp, d, k);
            report.removed += k;
            n -= k;
            continue;
        }
        // The end of a non-empty last line stays where it is, but the step
        // still counts; it is also the end of the buffer. Nothing is told of
        // it: below a narrowed region the whole text has a line break there.
        bool at_end = lp->next == b->header && lp->used > 0;
        if (at_end) note_nothing_removed();
        if (delete_newline() != TRUE) return FALSE;
        if (!at_end) report.removed += 1;
        if (kill && kill_insert(KILL_FORWARD, LINE_BREAK) != TRUE) return FALSE;
        n -= 1;
        if (at_end && n > 0) return FALSE;
    }
    return TRUE;
}

// delete_chars backward: n > 0 characters before the point.
int delete_backward(std::int32_t n, bool kill, DeletionReport& report) {
    Buffer* b = current_buffer;
    Window* wp = current_window;
    while (n > 0) {
        TextLine* lp = wp->point_line;
        std::int32_t d = wp->point_offset;
        if (d == 0 && lp->prev == b->header) return FALSE;
        std::int32_t k = std::min(n, d);
        if (k < n && lp->prev != b->header && lp != b->header) {
            // Across line breaks back to the start, or to the buffer's beginning.
            Reach start = reach_backward(b, lp, d, n);
            if (delete_across(start.line, start.offset, lp, d, kill, KILL_BACKWARD) != TRUE)
                return FALSE;
            report.removed += n - start.left;
            n = start.left;
            continue;
        }
        if (k > 0) {
            std::string_view run(lp->text() + d - k, static_cast<std::size_t>(k));
            if (kill_run(kill, KILL_BACKWARD, run, lp, d - k) != TRUE) return FALSE;
            // The point, at the run's end, goes to its start with the text.
            remove_run(lp, d - k, k);
            report.removed += k;
            n -= k;
            continue;
        }
        // From the end of the buffer: the last line's end goes only when the
        // line is empty; otherwise the step removes nothing and moves the
        // point to the end of that line.
        tell_relinked(b, LineStep{.kind = Relink::STEPPED_BACK, .line = lp->prev});
        bool stays = lp->prev->used > 0;
        if (stays) note_nothing_removed();
        if (delete_newline() != TRUE) return FALSE;
        if (stays)
            report.restart_at_point();
        else
            report.removed += 1;
        if (kill && kill_insert(KILL_BACKWARD, LINE_BREAK) != TRUE) return FALSE;
        n -= 1;
    }
    return TRUE;
}

}  // namespace

int delete_chars(std::int32_t n, bool kill) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    ChangeScope scope;
    DeletionReport report(current_buffer, n > 0);
    if (n > 0) return delete_forward(n, kill, report);
    if (n < 0) return delete_backward(-n, kill, report);
    return TRUE;
}

int append_line(Buffer* b, std::string_view text) {
    return append_line(b, text, inherited_end(b, b->header));
}

int append_line(Buffer* b, std::string_view text, std::uint8_t end) {
    TextLine* nl = line_alloc_text(text, end);
    if (nl == nullptr) return FALSE;
    append_made_line(b, nl);
    return TRUE;
}

void append_made_line(Buffer* b, TextLine* line) {
    end_last_line(b);
    link_before(b->header, line);
    index_lines_linked(b, b->header, line, 1);
    if (b->point_line == b->header) b->point_line = line;
}

TextLine* line_alloc_text(std::string_view text, std::uint8_t end) {
    if (text.size() > static_cast<std::size_t>(MAX_LINE_LENGTH)) {
        report_forced("%Out of memory");
        return nullptr;
    }
    TextLine* nl = line_alloc(static_cast<std::int32_t>(text.size()));
    if (nl == nullptr) return nullptr;
    if (!text.empty()) std::memcpy(chars_of(nl), text.data(), text.size());
    end_of(nl) = end;
    return nl;
}

namespace {

// insert_lines for lines of at most MAX_LINE_LENGTH characters, line breaks
// included.
void insert_line_run(TextLine* before, std::span<TextLine* const> lines) {
    Buffer* b = current_buffer;
    const bool at_end = before == b->header;
    TextLine* last_old = b->header->prev;
    const bool empty = last_old == b->header;
    // At the end of a buffer with lines the change is the line breaks and
    // lines after the text of its last line, which passes its ending on to
    // the last of them; in an empty buffer the lines are its text, the last
    // one ending as a line typed there would. Either way the same insertion,
    // replayed or undone, gives the same lines with the same endings.
    std::int32_t line_no = 0;
    std::int32_t offset = 0;
    if (at_end && !empty) {
        line_no = line_number(b, last_old);
        offset = last_old->used;
    } else {
        line_no = line_number(b, before);
    }
    note_before_change(b, ChangeAt::ANYWHERE);
    std::vector<std::uint32_t> breaks;
    std::vector<std::uint8_t> ends;
    breaks.reserve(lines.size());
    ends.reserve(lines.size());
    std::uint64_t at = 0;
    if (at_end && !empty) {
        std::uint8_t old_end = last_old->end;
        end_last_line(b);
        breaks.push_back(0);
        ends.push_back(last_old->end);
        at = 1;
        end_of(lines.back()) = old_end;
    } else if (at_end) {
        end_of(lines.back()) = inherited_end(b, b->header);
    }
    // Empty lines alone, in an empty buffer, are as many line breaks.
    const bool only_breaks = at_end && empty && std::ranges::all_of(lines, [](const TextLine* l) {
                                 return l->used == 0;
                             });
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TextLine* l = lines[i];
        at += static_cast<std::uint64_t>(l->used);
        bool unbroken = at_end && i + 1 == lines.size() && !only_breaks;
        if (!unbroken) {
            breaks.push_back(static_cast<std::uint32_t>(at));
            ends.push_back(l->end);
            ++at;
        }
        link_before(before, l);
    }
    // Windows whose top line was `before` show the new lines from the first.
    tell_relinked(b, LineStep{.kind = Relink::LINKED,
                              .tops_follow = true,
                              .line = before,
                              .now = lines.front(),
                              .count = static_cast<std::int32_t>(lines.size())});
    // Undone by deleting them forward from where they went in; in an empty
    // buffer that also takes the last line, which the text made.
    auto count = static_cast<std::int32_t>(at_end && empty && !only_breaks ? at + 1 : at);
    tell_inserted_step(
        b, InsertionStep{Inserted::TEXT, line_no, offset, count, '\0', at_end, NO_LOST_END});
    note_inserted_in_lines(b, line_no, offset, static_cast<std::size_t>(at), breaks, ends);
}

}  // namespace

int insert_lines(TextLine* before, std::vector<TextLine*>& lines) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    // In runs that a record and the listener can count: a change of more
    // than 2^31 characters is made of several, each undone in the same step.
    std::size_t from = 0;
    while (from < lines.size()) {
        std::size_t to = from;
        std::int64_t size = 0;
        while (to < lines.size() && (to == from || size + lines[to]->used + 2 <= MAX_LINE_LENGTH)) {
            size += static_cast<std::int64_t>(lines[to]->used) + 1;
            ++to;
        }
        insert_line_run(before, std::span<TextLine* const>(lines).subspan(from, to - from));
        from = to;
    }
    lines.clear();
    return TRUE;
}

void append_lines(Buffer* b, std::vector<TextLine*>& lines) {
    for (TextLine* l : lines) append_made_line(b, l);
    lines.clear();
}

void narrow_lines(Buffer* b, TextLine* first, TextLine* after) {
    TextLine* header = b->header;
    if (first != header->next) {
        b->narrow_top = header->next;
        b->narrow_top_lines = line_number(b, first) - 1;
        next_of(first->prev) = nullptr;
        next_of(header) = first;
        prev_of(first) = header;
    }
    if (after != header) {
        TextLine* kept_last = after->prev;
        b->narrow_bottom = after;
        next_of(header->prev) = nullptr;
        next_of(kept_last) = header;
        prev_of(header) = kept_last;
    }
    tell_relinked(b, LineStep{.kind = Relink::RESET});
}

namespace {

// Links a chain of lines cut off by narrowing (ended by a null next) back in
// between two neighbouring lines of the ring; the number of lines it held.
std::int32_t link_chain(TextLine* first, TextLine* after, TextLine* before) {
    TextLine* last = first;
    std::int32_t count = 1;
    for (; last->next != nullptr; last = last->next) ++count;
    next_of(after) = first;
    prev_of(first) = after;
    next_of(last) = before;
    prev_of(before) = last;
    return count;
}

}  // namespace

std::int32_t widen_lines(Buffer* b) {
    TextLine* header = b->header;
    std::int32_t above = 0;
    if (b->narrow_top != nullptr) {
        above = link_chain(b->narrow_top, header, header->next);
        b->narrow_top = nullptr;
        b->narrow_top_lines = 0;
    }
    if (b->narrow_bottom != nullptr) {
        link_chain(b->narrow_bottom, header->prev, header);
        b->narrow_bottom = nullptr;
    }
    tell_relinked(b, LineStep{.kind = Relink::RESET});
    return above;
}

int replace_in_line(TextLine* lp, std::int32_t offset, std::string_view text, ReplaceUndo how) {
    Buffer* b = current_buffer;
    if (b->has_mode(MODE_VIEW)) return refuse_in_view();
    if (lp == b->header || offset < 0 ||
        static_cast<std::int64_t>(offset) + static_cast<std::int64_t>(text.size()) > lp->used)
        return FALSE;
    auto n = static_cast<std::int32_t>(text.size());
    std::int32_t first = 0;
    while (first < n && lp->text()[offset + first] == text[static_cast<std::size_t>(first)])
        ++first;
    if (first == n) return TRUE;
    std::int32_t last = n - 1;
    while (lp->text()[offset + last] == text[static_cast<std::size_t>(last)]) --last;
    std::int32_t line_no = line_number(b, lp);
    char* at = chars_of(lp) + offset;
    auto run =
        text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
    note_replaced(
        b, ReplacementStep{lp, line_no, offset + first, std::string_view(at + first, run.size()),
                           run, how == ReplaceUndo::EACH_CHARACTER});
    std::memcpy(at + first, run.data(), run.size());
    column_cache_changed(lp, offset + first);
    return TRUE;
}

std::string current_line_text() {
    const TextLine* lp = current_window->point_line;
    auto n = static_cast<std::size_t>(std::min<std::int32_t>(lp->used, 127));
    // Cut before a character, never inside one.
    while (n > 0 && !is_char_boundary(line_text(lp), n)) --n;
    return std::string(lp->text(), n);
}

std::string buffer_text(const Buffer* b) {
    std::string out;
    for (const TextLine* lp = b->header->next; lp != b->header; lp = lp->next) {
        out.append(lp->text(), static_cast<std::size_t>(lp->used));
        out.push_back('\n');
    }
    return out;
}

void set_last_line_end(std::uint8_t end) {
    Buffer* b = current_buffer;
    TextLine* last = b->header->prev;
    // Below a narrowed region the last line shown is not the text's last.
    if (last == b->header || last->end == end || b->narrow_bottom != nullptr) return;
    note_before_change(b);
    end_of(last) = end;
    note_ending_set(b, line_number(b, last), end);
}

}  // namespace kelva
