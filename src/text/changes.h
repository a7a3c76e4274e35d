// Every change the primitives make to a buffer's text, told to the
// listeners of the change seam in an order fixed here. The primitives call
// these once a change is made (before_change just before it), and only the
// outermost primitive of a change tells it, so that a deletion made of line
// joins is one change.
//
// What follows a change, in order:
//   1. the windows' points, marks and top lines, and the line-number index:
//      moved by the primitive while it relinks lines, since they hold the
//      addresses of the lines it frees;
//   2. undo: recorded by the primitive before the text goes, since a record
//      holds the deleted text (shared with the kill ring for a large kill);
//   3. the listeners installed below, in the order of ChangeStage (the
//      journal, then the syntax states), which read the change as the text now stands;
//   4. the redraw flags, built in, last: they only ask the windows to show
//      what the others settled.
// A new follower of every change is a listener with a stage of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "text/records.h"

namespace kelva {

struct Buffer;

// Where a change is about to be made: anywhere, or only at and after the
// current window's point (an insertion there, a deletion forward from there),
// which leaves the text before the point as it is.
enum class ChangeAt : std::uint8_t { ANYWHERE, AFTER_POINT };

struct ChangeListener {
    // The text of the buffer is about to change.
    void (*before_change)(Buffer* buffer, ChangeAt where);
    // The text was inserted at the line (counted from 1) and offset; breaks
    // holds the offsets in text of its line breaks (whose bytes are not part
    // of the lines) and ends their endings.
    void (*inserted)(Buffer* buffer, std::int32_t line_no, std::int32_t offset,
                     std::string_view text, std::span<const std::uint32_t> breaks,
                     std::span<const std::uint8_t> ends);
    // A block of size characters (a line break is one) was inserted at the
    // line and offset and stands in the buffer's lines from there on; breaks
    // holds the offsets of its line breaks and ends their endings (empty: each
    // took the ending of the line it was made in). Its text can be read there
    // until the buffer's next change.
    void (*inserted_in_lines)(Buffer* buffer, std::int32_t line_no, std::int32_t offset,
                              std::size_t size, std::span<const std::uint32_t> breaks,
                              std::span<const std::uint8_t> ends);
    // count characters (a line break is one) were deleted forward from the
    // line and offset, or -count backward when count is negative.
    void (*deleted)(Buffer* buffer, std::int32_t line_no, std::int32_t offset, std::int64_t count);
    // The whole text was thrown away (the buffer emptied or freed).
    void (*discarded)(Buffer* buffer);
    // The ending of the line (counted from 1) became end (a LineEnd): the
    // last line losing or getting the line end that a file may lack.
    void (*ending_set)(Buffer* buffer, std::int32_t line_no, std::uint8_t end);
};

// The places of the listeners a program installs, in the order they hear
// every change.
enum class ChangeStage : std::uint8_t {
    JOURNAL,  // the journal that lets changes survive a crash (files/)
    SYNTAX,   // the syntax states at line starts (display/)
};
constexpr std::size_t CHANGE_STAGES = 2;

// The listener in each place (nullptr: none), heard in this order. A fixed
// array, so that telling a change costs a few tests of a pointer.
extern const ChangeListener* change_listeners[CHANGE_STAGES];

// Puts a listener in its place (nullptr takes it away).
void set_change_listener(ChangeStage stage, const ChangeListener* listener);

// True when any listener is installed: only then is it worth working out the
// line numbers a change is told with.
inline bool change_heard() {
    for (const ChangeListener* l : change_listeners)
        if (l != nullptr) return true;
    return false;
}

// Calls what each installed listener in turn, in the order of the stages.
template <typename Call>
inline void tell_listeners(Call what) {
    for (const ChangeListener* l : change_listeners)
        if (l != nullptr) what(*l);
}

// The last stage, built in and heard after every installed listener: marks
// the buffer changed and asks its windows to redraw what the change touched,
// the point's line alone for a change within it, every row otherwise. Inline,
// so that a change costs no more when nothing else listens.
void mark_changed(std::uint8_t redraw_flag);

// The point's line as it was just before the change, where every deletion
// starts: whether a deletion stayed within the line is read against it.
struct PointBefore {
    bool at_end;
    std::int32_t room_after;
    std::int32_t offset;
};
extern PointBefore point_before;

inline void redraw_before_change(Buffer* b) {
    const TextLine* lp = current_window->point_line;
    point_before.at_end = lp == b->header;
    point_before.offset = current_window->point_offset;
    point_before.room_after = point_before.at_end ? 0 : lp->used - point_before.offset;
}
inline void redraw_inserted(bool breaks) { mark_changed(breaks ? REDRAW_ALL : REDRAW_LINE); }
inline void redraw_inserted_in_lines(bool breaks) {
    // At the end of the buffer a text makes new lines even without a break.
    mark_changed(breaks || point_before.at_end ? REDRAW_ALL : REDRAW_LINE);
}
inline void redraw_deleted(std::int64_t count) {
    bool within = count > 0 ? count <= point_before.room_after : -count <= point_before.offset;
    mark_changed(within ? REDRAW_LINE : REDRAW_ALL);
}
// The ending of a last line shows nowhere on the screen.
inline void redraw_ending_set(Buffer* b) {
    b->flags |= BUF_CHANGED;
    ++b->shape_changes;
}

inline void note_before_change(Buffer* b, ChangeAt where = ChangeAt::ANYWHERE) {
    tell_listeners([&](const ChangeListener& l) { l.before_change(b, where); });
    redraw_before_change(b);
}
inline void note_inserted(Buffer* b, std::int32_t line_no, std::int32_t offset,
                          std::string_view text, std::span<const std::uint32_t> breaks = {},
                          std::span<const std::uint8_t> ends = {}) {
    tell_listeners(
        [&](const ChangeListener& l) { l.inserted(b, line_no, offset, text, breaks, ends); });
    redraw_inserted(!breaks.empty());
}
inline void note_inserted_in_lines(Buffer* b, std::int32_t line_no, std::int32_t offset,
                                   std::size_t size, std::span<const std::uint32_t> breaks,
                                   std::span<const std::uint8_t> ends) {
    tell_listeners([&](const ChangeListener& l) {
        l.inserted_in_lines(b, line_no, offset, size, breaks, ends);
    });
    redraw_inserted_in_lines(!breaks.empty());
}
inline void note_deleted(Buffer* b, std::int32_t line_no, std::int32_t offset, std::int64_t count) {
    tell_listeners([&](const ChangeListener& l) { l.deleted(b, line_no, offset, count); });
    redraw_deleted(count);
}
// Characters replaced in place (case changes, transposition): told as the
// deletion and insertion they amount to.
inline void note_replaced(Buffer* b, std::int32_t line_no, std::int32_t offset,
                          std::string_view new_text) {
    tell_listeners([&](const ChangeListener& l) { l.before_change(b, ChangeAt::ANYWHERE); });
    tell_listeners([&](const ChangeListener& l) {
        l.deleted(b, line_no, offset, static_cast<std::int64_t>(new_text.size()));
    });
    tell_listeners(
        [&](const ChangeListener& l) { l.inserted(b, line_no, offset, new_text, {}, {}); });
    // The line keeps its length: only its row changes.
    mark_changed(REDRAW_LINE);
}
inline void note_ending_set(Buffer* b, std::int32_t line_no, std::uint8_t end) {
    tell_listeners([&](const ChangeListener& l) { l.ending_set(b, line_no, end); });
    redraw_ending_set(b);
}
inline void note_discarded(Buffer* b) {
    tell_listeners([&](const ChangeListener& l) { l.discarded(b); });
}

}  // namespace kelva
