// Per-buffer undo: a stack of records describing recent changes, newest on
// top, with a group boundary before every command so that undo can revert one
// command at a time. Undoing a record makes the records of its reverting on a
// second stack, from which redo plays them back the same way. Positions are line numbers, so
// records stay valid when lines are reallocated or freed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "text/changes.h"
#include "text/kill_ring.h"

namespace kelva {

struct Buffer;

enum UndoType : std::int32_t {
    UNDO_CMND = 1,  // group boundary
    UNDO_DELC = 2,  // count copies of the character were deleted ("\r": line breaks)
    UNDO_INSC = 3,  // count characters were inserted
    UNDO_DSTR = 4,  // the string in data was deleted
    UNDO_ISTR = 5,  // a string of count characters was inserted
    UNDO_REPC = 6,  // count characters of one line were replaced; data holds the old ones
    UNDO_CPOS = 7,  // the point was here before the command moved it
};

struct UndoRecord {
    UndoRecord* next;  // the next older record
    UndoType type;
    std::int32_t line_no;  // 1-based; the end of the buffer is the line after the last
    std::int32_t offset;
    std::int32_t count;
    // Where the text inserted by an INSC record ends, so that only an insertion
    // that continues it merges into it.
    std::int32_t end_line_no;
    std::int32_t end_offset;
    // A DSTR record of a deletion across lines: the number of line breaks in
    // its text. Their offsets and their line endings follow the text's NUL
    // (a "\r" elsewhere in the text is a character of its line).
    std::int32_t break_count;
    // Not 0: the deleted text is that of a kill-ring chunk the record shares
    // (a large kill), whose address is stored right after the fields in place
    // of the text; the break offsets and endings follow it.
    std::int32_t shared_text;
    // A line ending the change took away, given back when it is undone
    // (NO_LOST_END: none): for a DELC, the ending of the line that was joined
    // to the next, or of the empty last line removed; for an insertion at the
    // end of the buffer (INSC, ISTR), END_NONE when the last line had no
    // ending until the new text followed it.
    std::int32_t lost_end;

    // The character (DELC, INSC, REPC) or the deleted text and a NUL (DSTR),
    // stored right after the fields (a shared text has no NUL).
    char* data() {
        return shared_text != 0 ? text_chunk()->text() : reinterpret_cast<char*>(this + 1);
    }
    const char* data() const {
        return shared_text != 0 ? text_chunk()->text() : reinterpret_cast<const char*>(this + 1);
    }
    KillChunk* text_chunk() const { return *reinterpret_cast<KillChunk* const*>(this + 1); }
    // Where the line breaks of a DSTR record's text are, and their endings.
    const std::uint32_t* break_offsets() const;
    const std::uint8_t* break_ends() const;
    std::uint32_t* break_offsets();
    std::uint8_t* break_ends();
};

const char* undo_type_name(UndoType type);  // "CMND", "DELC", ...

extern bool undoflag;          // $undoflag: recording on
extern bool undo_in_progress;  // no records are made while set
// True when a change now would be recorded.
inline bool undo_recording() { return undoflag && !undo_in_progress; }

// Pushes a group boundary (UNDO_CMND) or the point's place before a command
// moved it (UNDO_CPOS) for the current buffer, at the point or at an explicit
// position. The changes themselves are recorded by undo's stage of the change
// seam (text/changes.h), which hears every step of every change.
void undo_record(UndoType type, std::int32_t count, std::string_view data = {});
void undo_record_at(UndoType type, std::int32_t count, std::string_view data, std::int32_t line_no,
                    std::int32_t offset, std::int32_t lost_end = NO_LOST_END);
// Reverts the top record of the current buffer and pops it; the result of the
// reverting primitive.
int undo_step();
// Ends a group of the redo stack: called after undo has taken back one
// command, so that redo puts it back as one.
void undo_mark_redo_group();
// Puts back the top record of the current buffer's redo stack (what an undo
// took away) and pops it; what it does goes on the undo stack.
int redo_step();
// Forgets what redo could put back (a new change, or line numbers that no
// longer count the same lines).
void undo_forget_redo(Buffer* buffer);
void undo_discard(Buffer* buffer);
void undo_discard_all();
// Frees the bottom record of a buffer's stack (for the reclaiming allocator).
void undo_free_oldest(Buffer* buffer);
// Changes $undoflag; every change of its value discards all stacks.
void set_undoflag(bool on);

// A record made from its stored form (a history kept in a file): the fields
// of like, its text (DSTR, and REPC of more than one character) or single
// character, and for a DSTR the breaks and their endings. nullptr when memory
// runs out.
UndoRecord* undo_make_record(const UndoRecord& like, std::string_view data,
                             std::span<const std::uint32_t> break_offsets,
                             std::span<const std::uint8_t> break_ends);
// Whether a record of this type stores its data as a text of count bytes.
bool undo_record_has_text(UndoType type, std::int32_t count);
// Gives the buffer the stack (newest first, count records) in place of its
// history, which must be empty.
void undo_install(Buffer* buffer, UndoRecord* top, std::int32_t count);
// Frees a chain of records that was never installed.
void undo_free_chain(UndoRecord* top);

void reset_undo_state();

}  // namespace kelva
