#include "text/undo.h"

#include <cstdlib>
#include <cstring>

#include "text/changes.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"
#include "text/report.h"
#include "text/state.h"
#include "text/utf8.h"

namespace kelva {

bool undoflag = true;
bool undo_in_progress = false;

namespace {

// The buffer whose change is being played back (by undo or redo): while set,
// that buffer's other stack is swapped in as its undo stack, so the records
// the playing makes become the way back.
Buffer* playing_buffer = nullptr;

}  // namespace

const char* undo_type_name(UndoType type) {
    static const char* const names[] = {"????", "CMND", "DELC", "INSC",
                                        "DSTR", "ISTR", "REPC", "CPOS"};
    return (type >= UNDO_CMND && type <= UNDO_CPOS) ? names[type] : names[0];
}

namespace {

void free_record(UndoRecord* r) {
    if (r->shared_text != 0) kill_chunk_release(r->text_chunk());
    plain_free(r);
}

}  // namespace

namespace {

void free_chain(UndoRecord* r) {
    while (r != nullptr) {
        UndoRecord* next = r->next;
        free_record(r);
        r = next;
    }
}

}  // namespace

void undo_forget_redo(Buffer* b) {
    // While a change is played back the redo stack is the one swapped out.
    if (b == playing_buffer) return;
    free_chain(b->redo_top);
    b->redo_top = nullptr;
    b->redo_count = 0;
}

void undo_discard(Buffer* b) {
    // During a play back only the stack being written is given up: the other
    // still matches the text.
    free_chain(b->undo_top);
    b->undo_top = nullptr;
    b->undo_count = 0;
    b->undo_floor = 0;
    undo_forget_redo(b);
}

void undo_discard_all() {
    for (Buffer* b = buffer_list; b != nullptr; b = b->next) undo_discard(b);
}

void undo_free_oldest(Buffer* b) {
    UndoRecord** link = &b->undo_top;
    if (*link == nullptr) return;
    while ((*link)->next != nullptr) link = &(*link)->next;
    free_record(*link);
    *link = nullptr;
    --b->undo_count;
    if (b->undo_floor > 0) --b->undo_floor;
}

void set_undoflag(bool on) {
    if (on != undoflag) undo_discard_all();
    undoflag = on;
}

namespace {

// Where the break offsets of a DSTR record start: after its text and NUL (or
// the address of the shared text), aligned for them.
std::size_t breaks_at(std::int32_t count, bool shared) {
    std::size_t after_text =
        sizeof(UndoRecord) + (shared ? sizeof(KillChunk*) : static_cast<std::size_t>(count) + 1);
    return (after_text + alignof(std::uint32_t) - 1) / alignof(std::uint32_t) *
           alignof(std::uint32_t);
}

}  // namespace

const std::uint32_t* UndoRecord::break_offsets() const {
    return reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const char*>(this) +
                                                  breaks_at(count, shared_text != 0));
}

const std::uint8_t* UndoRecord::break_ends() const {
    return reinterpret_cast<const std::uint8_t*>(break_offsets() + break_count);
}

std::uint32_t* UndoRecord::break_offsets() {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(this) +
                                            breaks_at(count, shared_text != 0));
}

std::uint8_t* UndoRecord::break_ends() {
    return reinterpret_cast<std::uint8_t*>(break_offsets() + break_count);
}

namespace {

// Pushes or merges a record. A line break inserted is told apart from an
// inserted character 13, which a line can hold like any other byte.
// An insertion at_end was made below the last line. Inline, so that each
// caller's constant type leaves only its own path (typing comes here on
// every key).
[[gnu::always_inline]] inline void push_record(UndoType type, std::int32_t count,
                                               std::string_view data, std::int32_t line_no,
                                               std::int32_t offset, bool line_break,
                                               std::int32_t lost_end, bool at_end = false) {
    if (!undoflag || undo_in_progress) return;
    Buffer* b = current_buffer;
    UndoRecord* top = b->undo_top;
    if (type == UNDO_CMND && top != nullptr && top->type == UNDO_CMND) return;
    // A new change starts a new future: what undo took can no longer come back.
    if (type != UNDO_CMND && type != UNDO_CPOS) undo_forget_redo(b);

    std::int32_t end_line_no = line_no;
    std::int32_t end_offset = offset + count;
    if (type == UNDO_INSC) {
        if (line_break) {
            end_line_no = line_no + count;
            end_offset = 0;
        } else if (at_end) {
            // Text typed at the end of the buffer makes a new last line, whose
            // end is part of what was inserted.
            end_offset = count;
            ++count;
        }
        // Only an insertion that continues the previous one joins it (never
        // one made before a narrowing, whose lines are counted differently).
        if (top != nullptr && top->type == UNDO_INSC && b->undo_count > b->undo_floor &&
            lost_end == NO_LOST_END && top->end_line_no == line_no && top->end_offset == offset) {
            top->count += count;
            top->end_line_no = end_line_no;
            top->end_offset = end_offset;
            return;
        }
    }

    // A REPC record of more than one character holds the run's old characters.
    bool text = type == UNDO_DSTR || (type == UNDO_REPC && count > 1);
    std::size_t stored = text ? static_cast<std::size_t>(count) : 1;
    auto* r = static_cast<UndoRecord*>(plain_alloc(sizeof(UndoRecord) + stored + 1));
    if (r == nullptr) {
        // A change without its record would leave the older records pointing
        // at the wrong text: give up this buffer's history instead.
        undo_discard(b);
        report("%Out of memory: undo history discarded");
        return;
    }
    r->next = top;
    r->type = type;
    r->line_no = line_no;
    r->offset = offset;
    r->count = count;
    r->end_line_no = end_line_no;
    r->end_offset = end_offset;
    r->break_count = 0;
    r->shared_text = 0;
    r->lost_end = lost_end;
    char* d = r->data();
    if (text) {
        std::memcpy(d, data.data(), stored);
    } else {
        d[0] = data.empty() ? '\0' : data[0];
    }
    d[stored] = '\0';
    b->undo_top = r;
    ++b->undo_count;
}

}  // namespace

void undo_record_at(UndoType type, std::int32_t count, std::string_view data, std::int32_t line_no,
                    std::int32_t offset, std::int32_t lost_end) {
    push_record(type, count, data, line_no, offset, false, lost_end);
}

namespace {

UndoRecord* new_text_record(std::int32_t count, std::int32_t breaks, std::int32_t line_no,
                            std::int32_t offset, KillChunk* chunk) {
    if (!undo_recording()) return nullptr;
    std::size_t size = breaks_at(count, chunk != nullptr) +
                       static_cast<std::size_t>(breaks) * (sizeof(std::uint32_t) + 1);
    auto* r = static_cast<UndoRecord*>(plain_alloc(size));
    if (r == nullptr) {
        undo_discard(current_buffer);
        report("%Out of memory: undo history discarded");
        return nullptr;
    }
    r->next = nullptr;
    r->type = UNDO_DSTR;
    r->line_no = line_no;
    r->offset = offset;
    r->count = count;
    r->end_line_no = line_no;
    r->end_offset = offset + count;
    r->break_count = breaks;
    r->shared_text = chunk != nullptr ? 1 : 0;
    r->lost_end = NO_LOST_END;
    if (chunk != nullptr) {
        std::memcpy(reinterpret_cast<char*>(r + 1), &chunk, sizeof chunk);
        kill_chunk_hold(chunk);
    } else {
        r->data()[count] = '\0';
    }
    return r;
}

void undo_push_text(UndoRecord* r) {
    if (r == nullptr) return;
    Buffer* b = current_buffer;
    undo_forget_redo(b);
    r->next = b->undo_top;
    b->undo_top = r;
    ++b->undo_count;
}

}  // namespace

// The record of a deletion about to be made, its text copied from the lines
// or shared with the kill-ring chunk that holds it.
void undo_deleting(Buffer* b, const DeletionStep& s) {
    if (!undo_recording()) return;
    const std::int32_t line_no = s.line_no != 0 ? s.line_no : line_number(b, s.line);
    const auto size = static_cast<std::int32_t>(s.size);
    switch (s.kind) {
        case Deleting::JOIN:
            push_record(UNDO_DELC, 1, std::string_view(&LINE_BREAK, 1), line_no, s.at, false,
                        s.line_end);
            return;
        case Deleting::RUN:
            undo_deleting_run(b, s.line, s.at, s.size, s.chunk);
            return;
        case Deleting::ACROSS: {
            UndoRecord* r = new_text_record(size, s.breaks, line_no, s.at, s.chunk);
            if (r == nullptr) return;
            // A text already gathered is copied; the breaks are found on the way.
            const bool gathered = s.chunk != nullptr || s.text != nullptr;
            if (s.chunk == nullptr && s.text != nullptr) std::memcpy(r->data(), s.text, s.size);
            copy_deleted_text(s, gathered ? nullptr : r->data(), r->break_offsets(),
                              r->break_ends());
            undo_push_text(r);
            return;
        }
    }
}

void undo_deleting_run(Buffer* b, const TextLine* line, std::int32_t at, std::size_t size,
                       KillChunk* chunk) {
    if (!undo_recording()) return;
    const std::int32_t line_no = line_number(b, line);
    const auto count = static_cast<std::int32_t>(size);
    if (chunk == nullptr)
        push_record(UNDO_DSTR, count, std::string_view(line->text() + at, size), line_no, at, false,
                    NO_LOST_END);
    else
        undo_push_text(new_text_record(count, 0, line_no, at, chunk));
}

void undo_typed(std::int32_t line_no, std::int32_t offset, std::int32_t count, char ch, bool at_end,
                std::int32_t lost_end) {
    push_record(UNDO_INSC, count, std::string_view(&ch, 1), line_no, offset, false, lost_end,
                at_end);
}

void undo_inserted(Buffer*, const InsertionStep& s) {
    switch (s.kind) {
        case Inserted::CHARACTERS:
            undo_typed(s.line_no, s.offset, s.count, s.ch, s.at_end, s.lost_end);
            return;
        case Inserted::LINE_BREAK:
            push_record(UNDO_INSC, 1, std::string_view(&LINE_BREAK, 1), s.line_no, s.offset, true,
                        s.lost_end, s.at_end);
            return;
        case Inserted::TEXT:
            push_record(UNDO_ISTR, s.count, {}, s.line_no, s.offset, false, s.lost_end);
            return;
    }
}

// The old characters of a replacement, as one run or one record for each
// character that changes. A character of several bytes is kept whole, so that
// undoing it leaves the point on a character, never inside one.
void undo_replacing(Buffer*, const ReplacementStep& s) {
    if (!undo_recording()) return;
    if (!s.each_character) {
        push_record(UNDO_REPC, static_cast<std::int32_t>(s.old_text.size()), s.old_text, s.line_no,
                    s.offset, false, NO_LOST_END);
        return;
    }
    const std::string_view line = line_text(s.line);
    const auto from = static_cast<std::size_t>(s.offset);
    for (std::size_t i = 0; i < s.old_text.size(); ++i) {
        if (s.old_text[i] == s.new_text[i]) continue;
        std::size_t start = from + i;
        while (!is_char_boundary(line, start)) --start;
        const std::size_t end = next_char(line, start);
        push_record(UNDO_REPC, static_cast<std::int32_t>(end - start),
                    line.substr(start, end - start), s.line_no, static_cast<std::int32_t>(start),
                    false, NO_LOST_END);
        i = end - from - 1;
    }
}

void undo_record(UndoType type, std::int32_t count, std::string_view data) {
    if (!undoflag || undo_in_progress) return;
    undo_record_at(type, count, data, line_number(current_buffer, current_window->point_line),
                   current_window->point_offset);
}

namespace {

// Reverts one record taken off a stack (the point goes where it applies) and
// frees it. The records the reverting makes go on top of whatever stack is
// the buffer's undo stack meanwhile.
int play_record(Buffer* b, UndoRecord* r) {
    Window* wp = current_window;
    TextLine* line = line_at_number(b, r->line_no);
    wp->point_line = line;
    wp->point_offset = line == b->header ? 0 : std::min<std::int32_t>(r->offset, line->used);
    wp->flags |= REDRAW_CURSOR;

    int status = TRUE;
    char c = r->data()[0];
    switch (r->type) {
        case UNDO_CMND:
        case UNDO_CPOS:
            break;
        case UNDO_DELC:
            if (c == LINE_BREAK && r->lost_end != NO_LOST_END) {
                // The line break comes back with the ending its line had.
                static constexpr std::uint32_t at_start[] = {0};
                const auto end = static_cast<std::uint8_t>(r->lost_end);
                for (std::int32_t i = 0; i < r->count && status == TRUE; ++i)
                    status = insert_text(std::string_view(&LINE_BREAK, 1), at_start,
                                         std::span<const std::uint8_t>(&end, 1));
            } else if (c == LINE_BREAK) {
                for (std::int32_t i = 0; i < r->count && status == TRUE; ++i)
                    status = insert_newline();
            } else {
                status = insert_chars(r->count, static_cast<unsigned char>(c));
            }
            break;
        case UNDO_INSC:
        case UNDO_ISTR:
            status = delete_chars(r->count, false);
            // The line the text followed is the last again, as it was.
            if (status == TRUE && r->lost_end == END_NONE) set_last_line_end(END_NONE);
            break;
        case UNDO_DSTR: {
            // The text goes back in one piece, its line breaks where they
            // were with their endings; a character 13 in a line stays one.
            auto n = static_cast<std::size_t>(r->break_count);
            status = insert_text(std::string_view(r->data(), static_cast<std::size_t>(r->count)),
                                 std::span<const std::uint32_t>(r->break_offsets(), n),
                                 std::span<const std::uint8_t>(r->break_ends(), n));
            break;
        }
        case UNDO_REPC:
            status = delete_chars(r->count, false);
            if (status == TRUE && r->count == 1)
                status = insert_chars(1, static_cast<unsigned char>(c));
            else if (status == TRUE)
                status = insert_text(
                    std::string_view(r->data(), static_cast<std::size_t>(r->count)), {}, {});
            break;
    }
    free_record(r);
    return status;
}

// Plays a record with the redo stack swapped in as the undo stack (undoing),
// or the undo stack as it is (redoing, which keeps the redo stack aside).
int play_into(Buffer* b, UndoRecord* r, bool into_redo) {
    UndoRecord* kept_top = b->undo_top;
    const std::int32_t kept_count = b->undo_count;
    const std::int32_t kept_floor = b->undo_floor;
    if (into_redo) {
        b->undo_top = b->redo_top;
        b->undo_count = b->redo_count;
        b->undo_floor = 0;
    }
    playing_buffer = b;
    const int status = play_record(b, r);
    playing_buffer = nullptr;
    if (into_redo) {
        b->redo_top = b->undo_top;
        b->redo_count = b->undo_count;
        b->undo_top = kept_top;
        b->undo_count = kept_count;
        b->undo_floor = kept_floor;
    }
    return status;
}

}  // namespace

int undo_step() {
    if (!undoflag) return FALSE;
    Buffer* b = current_buffer;
    UndoRecord* r = b->undo_top;
    if (r == nullptr) return TRUE;
    if ((b->flags & BUF_NARROWED) != 0 && b->undo_count <= b->undo_floor) {
        report("%Widen the buffer to undo further");
        return FALSE;
    }
    // Off the stack before reverting, so that reclaiming memory during the
    // revert cannot free the record in use.
    b->undo_top = r->next;
    --b->undo_count;
    return play_into(b, r, true);
}

void undo_mark_redo_group() {
    Buffer* b = current_buffer;
    if (!undoflag || b->redo_top == nullptr || b->redo_top->type == UNDO_CMND) return;
    UndoRecord* kept_top = b->undo_top;
    const std::int32_t kept_count = b->undo_count;
    b->undo_top = b->redo_top;
    b->undo_count = b->redo_count;
    playing_buffer = b;
    push_record(UNDO_CMND, 0, {}, 0, 0, false, NO_LOST_END);
    playing_buffer = nullptr;
    b->redo_top = b->undo_top;
    b->redo_count = b->undo_count;
    b->undo_top = kept_top;
    b->undo_count = kept_count;
}

int redo_step() {
    if (!undoflag) return FALSE;
    Buffer* b = current_buffer;
    UndoRecord* r = b->redo_top;
    if (r == nullptr) return TRUE;
    b->redo_top = r->next;
    --b->redo_count;
    return play_into(b, r, false);
}

bool undo_record_has_text(UndoType type, std::int32_t count) {
    return type == UNDO_DSTR || (type == UNDO_REPC && count > 1);
}

UndoRecord* undo_make_record(const UndoRecord& like, std::string_view data,
                             std::span<const std::uint32_t> break_offsets,
                             std::span<const std::uint8_t> break_ends) {
    const bool text = undo_record_has_text(like.type, like.count);
    const std::size_t stored = text ? data.size() : 1;
    const std::size_t breaks = like.type == UNDO_DSTR ? break_offsets.size() : 0;
    std::size_t size = sizeof(UndoRecord) + stored + 1;
    if (breaks > 0)
        size = breaks_at(static_cast<std::int32_t>(stored), false) +
               breaks * (sizeof(std::uint32_t) + 1);
    auto* r = static_cast<UndoRecord*>(plain_alloc(size));
    if (r == nullptr) return nullptr;
    *r = like;
    r->next = nullptr;
    r->shared_text = 0;
    r->break_count = static_cast<std::int32_t>(breaks);
    char* d = reinterpret_cast<char*>(r + 1);
    if (text)
        std::memcpy(d, data.data(), stored);
    else
        d[0] = data.empty() ? '\0' : data[0];
    d[stored] = '\0';
    if (breaks > 0) {
        std::memcpy(r->break_offsets(), break_offsets.data(), breaks * sizeof(std::uint32_t));
        std::memcpy(r->break_ends(), break_ends.data(), breaks);
    }
    return r;
}

void undo_install(Buffer* b, UndoRecord* top, std::int32_t count) {
    undo_discard(b);
    b->undo_top = top;
    b->undo_count = count;
}

void undo_free_chain(UndoRecord* top) { free_chain(top); }

void reset_undo_state() {
    undoflag = true;
    undo_in_progress = false;
}

const StateReset undo_state_reset{Floor::TEXT, "undo", reset_undo_state};

}  // namespace kelva
