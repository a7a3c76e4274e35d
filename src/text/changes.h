// The change seam: every change the primitives make to a buffer's text is
// told here, and everything that follows a change hears it from here, in the
// one order fixed by ChangeStage below. The primitives change the lines and
// say what they did; they move no window, record no undo and set no redraw
// flag themselves.
//
//   a primitive ── before_change ──────────────▶ JOURNAL SYNTAX ─▶ REDRAW
//       │       ── deleting (text about to go) ▶ UNDO
//       │       ── relinked (lines by address) ▶ POSITIONS
//       │       ── inserted / replacing ───────▶ UNDO
//       └────── ── inserted, deleted, ... ─────▶ JOURNAL SYNTAX ─▶ REDRAW
//
// Two kinds of event:
//   - steps, told by every primitive for each step it makes, while the
//     lines' addresses and the text that goes are still there: heard by the
//     model's own followers (TextFollower), the windows' points, marks, top
//     lines and the line-number index (POSITIONS), then undo (UNDO);
//   - changes, told once by the outermost primitive (a deletion made of line
//     joins is one change), as line numbers, offsets and texts: heard by the
//     listeners a program installs (ChangeListener: the journal, then the
//     syntax states), then by the built-in last stage, which marks the buffer
//     changed and sets its windows' redraw flags.
// Each primitive's rule for where other windows' positions go is said by the
// step it tells (the kind of relinking and its flags), so that the positions
// follower alone moves them. A new follower of every change is a new stage:
// a place in ChangeStage, and either a TextFollower in text_followers (in the
// model, hearing the steps) or a ChangeListener a program installs there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "text/records.h"

namespace kelva {

struct Buffer;
struct KillChunk;

// A change that takes no line ending away, which undoing it would give back.
constexpr std::int32_t NO_LOST_END = -1;

// The followers of every change, in the order they hear it.
enum class ChangeStage : std::uint8_t {
    POSITIONS,  // the windows' points, marks and top lines, the line-number index (text/)
    UNDO,       // the undo records (text/)
    JOURNAL,    // the journal that lets changes survive a crash (files/)
    SYNTAX,     // the syntax states at line starts (display/)
    REDRAW,     // the buffer marked changed, its windows' redraw flags (text/, built in)
};
constexpr std::size_t CHANGE_STAGES = 5;
// The stages a program installs a listener in.
constexpr std::size_t FIRST_LISTENED = static_cast<std::size_t>(ChangeStage::JOURNAL);
constexpr std::size_t END_LISTENED = static_cast<std::size_t>(ChangeStage::REDRAW);

// ---- Steps, heard by the model's own followers ----

// How a step relinked lines or moved text within them. Addresses are those
// the lines had before the step, and are only compared once a line is freed.
enum class Relink : std::uint8_t {
    // `n` characters went into `line` at `at`, whose text now stands in
    // `now` (the same line unless it had to move to grow). Positions at `at`
    // stay before them, but for the current window's point, which ends after.
    OPENED,
    // The first `at` characters of `line` went to `now`, a new line linked
    // before it (a line break typed at `at`).
    SPLIT,
    // `count` new lines from `now` on were linked before `line`; its text
    // from `at` on now stands at `n` of `last` (a text with line breaks).
    // Positions before `at` and, but for the current window's point, at it go
    // to `now`; the others behind the text on `last`.
    PIECES,
    // `count` new lines from `now` on were linked before `line` (the header:
    // at the end). With tops_follow, the buffer's windows whose top line was
    // `line` show them from `now`; with point_onto, the current window's point
    // goes after the text of `now` (a line begun at the end of the buffer).
    LINKED,
    // The text from (`line`, `at`) to (`end_line`, `end_at`) was deleted and
    // the two ends joined on `now`, the line numbered line_no; the lines in
    // `gone` (in address order) were freed. Positions inside go to the join,
    // those after its end behind it. A window whose top line was freed is
    // framed afresh, unless keep_tops (a single line break joined); with
    // backward, the current window's cursor moved with its point.
    JOINED,
    // `n` characters were removed from `line` at `at`.
    REMOVED,
    // `line` is about to be unlinked and freed; positions on it go to the
    // start of the next line.
    FREED,
    // The lines were relinked in bulk (narrowing, widening): what was known
    // of their numbers is forgotten.
    RESET,
    // Nothing relinked: the current window's point leaves the end of the
    // buffer for the end of `line`, the last line (a deletion backward from
    // there).
    STEPPED_BACK,
    // Nothing relinked: the current window's marks at (`line`, `at`), right
    // after a character about to be replaced by one of another length, are
    // held to follow it.
    HOLD_MARKS,
    // Nothing relinked: the current window's point goes to (`line`, `at`),
    // past a character replaced in place, and with_marks, the marks held
    // with it.
    CARRIED,
};

struct LineStep {
    Relink kind;
    bool tops_follow = false;
    bool point_onto = false;
    bool keep_tops = false;
    bool backward = false;
    bool with_marks = false;
    TextLine* line = nullptr;
    TextLine* now = nullptr;
    TextLine* last = nullptr;
    const TextLine* end_line = nullptr;
    std::int32_t at = 0;
    std::int32_t n = 0;
    std::int32_t end_at = 0;
    std::int32_t count = 0;
    std::int32_t line_no = 0;
    const std::vector<const TextLine*>* gone = nullptr;
};

// What an insertion was, for the followers that keep it.
enum class Inserted : std::uint8_t {
    CHARACTERS,  // count copies of ch, typed
    LINE_BREAK,  // one line break
    TEXT,        // a text that a forward deletion of count characters takes back
};

struct InsertionStep {
    Inserted kind;
    std::int32_t line_no;
    std::int32_t offset;
    std::int32_t count;
    char ch;
    // The point was at the end of the buffer, below the last line.
    bool at_end;
    // The ending the last line gets back when the insertion is undone
    // (END_NONE: it had none until the text followed it; NO_LOST_END: none).
    std::int32_t lost_end;
};

// What a deletion is about to take.
enum class Deleting : std::uint8_t {
    RUN,     // characters of one line
    ACROSS,  // a text across line breaks
    JOIN,    // a line break (or an empty last line), joining `line` to the next
};

struct DeletionStep {
    Deleting kind;
    const TextLine* line;
    std::int32_t at;
    const TextLine* end_line;  // ACROSS: where it ends; RUN, JOIN: `line`
    std::int32_t end_at;
    std::size_t size;      // characters, a line break counting one
    std::int32_t breaks;   // line breaks in it
    std::int32_t line_no;  // of `line`; 0 when not yet known
    // The kill-ring chunk of its own that holds the text (a large kill),
    // for a follower to share rather than copy; nullptr for none.
    KillChunk* chunk;
    std::uint8_t line_end;  // JOIN: the ending of `line`
    // The text already gathered (a kill), for a follower to copy rather than
    // gather again; nullptr for none.
    const char* text = nullptr;
};

// Copies the text a deletion takes, a "\r" at each line break, and (when not
// null) where each break is and its ending.
void copy_deleted_text(const DeletionStep& step, char* text, std::uint32_t* breaks,
                       std::uint8_t* ends);

// Characters of one line replaced in place (case changes, transposition).
struct ReplacementStep {
    const TextLine* line;
    std::int32_t line_no;
    std::int32_t offset;
    std::string_view old_text;
    std::string_view new_text;
    // Kept character by character (each changed character whole) rather
    // than as one run.
    bool each_character;
};

struct TextFollower {
    void (*relinked)(Buffer* buffer, const LineStep& step);
    void (*deleting)(Buffer* buffer, const DeletionStep& step);
    void (*inserted)(Buffer* buffer, const InsertionStep& step);
    void (*replacing)(Buffer* buffer, const ReplacementStep& step);
    // Adds the lines the follower holds by address (for a step that frees
    // lines in bulk to tell it which of them went).
    void (*held)(std::vector<const TextLine*>& lines);
};

// The windows' points, marks and top lines, and the line-number index
// (positions.cpp).
void positions_relinked(Buffer* buffer, const LineStep& step);
void positions_opened(Buffer* buffer, const TextLine* line, TextLine* now, std::int32_t at,
                      std::int32_t n);
void positions_removed(const TextLine* line, std::int32_t at, std::int32_t n);
void positions_held(std::vector<const TextLine*>& lines);
// The steps of typing and deleting a character go straight to their own
// handlers, with what they need in registers: at a call site the kind is
// known, and the choice folds away.
inline void positions_follow(Buffer* buffer, const LineStep& step) {
    if (step.kind == Relink::OPENED)
        positions_opened(buffer, step.line, step.now, step.at, step.n);
    else if (step.kind == Relink::REMOVED)
        positions_removed(step.line, step.at, step.n);
    else
        positions_relinked(buffer, step);
}
inline constexpr TextFollower position_follower{positions_follow, nullptr, nullptr, nullptr,
                                                positions_held};
// The undo records (undo.cpp).
void undo_deleting(Buffer* buffer, const DeletionStep& step);
void undo_deleting_run(Buffer* buffer, const TextLine* line, std::int32_t at, std::size_t size,
                       KillChunk* chunk);
void undo_inserted(Buffer* buffer, const InsertionStep& step);
void undo_typed(std::int32_t line_no, std::int32_t offset, std::int32_t count, char ch, bool at_end,
                std::int32_t lost_end);
void undo_replacing(Buffer* buffer, const ReplacementStep& step);
// Typing and deleting characters within a line go straight to their own
// handlers, with their values in registers.
inline void undo_follow_deleting(Buffer* buffer, const DeletionStep& step) {
    if (step.kind == Deleting::RUN)
        undo_deleting_run(buffer, step.line, step.at, step.size, step.chunk);
    else
        undo_deleting(buffer, step);
}
inline void undo_follow_inserted(Buffer* buffer, const InsertionStep& step) {
    if (step.kind == Inserted::CHARACTERS)
        undo_typed(step.line_no, step.offset, step.count, step.ch, step.at_end, step.lost_end);
    else
        undo_inserted(buffer, step);
}
inline constexpr TextFollower undo_follower{nullptr, undo_follow_deleting, undo_follow_inserted,
                                            undo_replacing, nullptr};

// The model's followers, in their stages' order. Known when compiling, so
// that telling a step is a direct call to each follower that hears it.
inline constexpr const TextFollower* text_followers[] = {&position_follower, &undo_follower};
static_assert(std::size(text_followers) == static_cast<std::size_t>(ChangeStage::UNDO) + 1);

// Calls what(follower) for each follower in turn, the loop unrolled.
template <std::size_t I = 0, typename Call>
inline void tell_followers(Call what) {
    if constexpr (I < std::size(text_followers)) {
        what(*text_followers[I]);
        tell_followers<I + 1>(what);
    }
}

// Tells a step to the member of each follower that hears it, in turn (a
// follower that leaves it null does not hear it).
template <auto Member, typename Step>
inline void tell_step(Buffer* b, const Step& step) {
    tell_followers([&](const TextFollower& f) {
        if (f.*Member != nullptr) (f.*Member)(b, step);
    });
}
inline void tell_relinked(Buffer* b, const LineStep& step) {
    tell_step<&TextFollower::relinked>(b, step);
}
inline void tell_deleting(Buffer* b, const DeletionStep& step) {
    tell_step<&TextFollower::deleting>(b, step);
}
inline void tell_inserted_step(Buffer* b, const InsertionStep& step) {
    tell_step<&TextFollower::inserted>(b, step);
}
inline void tell_replacing(Buffer* b, const ReplacementStep& step) {
    tell_step<&TextFollower::replacing>(b, step);
}

// The lines the followers hold, in address order without repeats.
std::vector<const TextLine*> lines_held();

// Keeps the line-number index and count right once count lines from first
// on were linked before `before`: the indexed line moves down with `before`
// (or the end), keeps its number above them, and is forgotten elsewhere. The
// positions follower's rule, and the one filling a buffer keeps, which no
// follower hears. Inline, as a file read links every line through it.
inline void index_lines_linked(Buffer* b, const TextLine* before, const TextLine* first,
                               std::int32_t count) {
    if (b->index_line != nullptr) {
        if (b->index_line == before || b->index_line == b->header)
            b->index_number += count;
        else if (b->index_line != first->prev)
            b->index_line = nullptr;
    }
    if (b->line_count >= 0) b->line_count += count;
}

// ---- Changes, heard by the installed listeners ----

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

// The listener in each stage a program installs one in (nullptr: none),
// heard in the stages' order. A fixed array, so that telling a change costs a
// few tests of a pointer.
extern const ChangeListener* change_listeners[CHANGE_STAGES];

// Puts a listener in its stage (nullptr takes it away); the model's own
// stages take none.
void set_change_listener(ChangeStage stage, const ChangeListener* listener);

// True when any listener is installed: only then is it worth working out the
// line numbers a change is told with.
inline bool change_heard() {
    for (std::size_t i = FIRST_LISTENED; i < END_LISTENED; ++i)
        if (change_listeners[i] != nullptr) return true;
    return false;
}

// Calls what each installed listener in turn, in the order of the stages.
template <typename Call>
inline void tell_listeners(Call what) {
    for (std::size_t i = FIRST_LISTENED; i < END_LISTENED; ++i)
        if (const ChangeListener* l = change_listeners[i]; l != nullptr) what(*l);
}

// The last stage, built in and heard after every installed listener: marks
// the buffer changed and asks its windows to redraw what the change touched,
// the point's line alone for a change within it, every row otherwise. Inline,
// so that a change costs no more when nothing else listens.
inline void mark_changed(std::uint8_t flag) {
    if ((flag & REDRAW_ALL) != 0) ++current_buffer->shape_changes;
    if (current_buffer->window_count != 1) flag = REDRAW_ALL;
    if ((current_buffer->flags & BUF_CHANGED) == 0) {
        current_buffer->flags |= BUF_CHANGED;
        flag |= REDRAW_MODELINE;
    }
    for_each_window([&](Window* w) {
        if (w->buffer == current_buffer) w->flags |= flag;
    });
}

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
// A step of a deletion that removed nothing but still counts (the end of a
// non-empty last line): the windows show the buffer afresh.
inline void note_nothing_removed() { mark_changed(REDRAW_ALL); }
// Characters replaced in place (case changes, transposition): undo keeps the
// old ones, and the listeners hear the deletion and insertion they amount to.
// Told before the characters change.
inline void note_replaced(Buffer* b, const ReplacementStep& step) {
    tell_replacing(b, step);
    tell_listeners([&](const ChangeListener& l) { l.before_change(b, ChangeAt::ANYWHERE); });
    tell_listeners([&](const ChangeListener& l) {
        l.deleted(b, step.line_no, step.offset, static_cast<std::int64_t>(step.new_text.size()));
    });
    tell_listeners([&](const ChangeListener& l) {
        l.inserted(b, step.line_no, step.offset, step.new_text, {}, {});
    });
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
