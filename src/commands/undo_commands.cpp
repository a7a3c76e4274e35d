// The undo commands: undoing commands one by one, redoing what they took, forgetting the history,
// and the listing of the current buffer's undo records in "[Undos]", newest first.
#include "commands/undo_commands.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "core/buffer_clear.h"
#include "core/input.h"
#include "display/windows.h"
#include "text/buffers.h"
#include "text/keys.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/undo.h"
#include "text/utf8.h"

namespace kelva {

namespace {

constexpr std::size_t SHOWN_STRING_LENGTH = 19;

// The record's data column: a character as its key name, a deleted text as
// its start in quotes, with "+" when there is more of it.
std::string undo_data_text(const UndoRecord& r) {
    switch (r.type) {
        case UNDO_DELC:
        case UNDO_INSC:
        case UNDO_REPC:
            return key_to_text(char_to_key(static_cast<unsigned char>(r.data()[0])));
        case UNDO_DSTR: {
            // The count, not a NUL, ends the text: deleted text may hold NULs.
            std::size_t length = r.count > 0 ? static_cast<std::size_t>(r.count) : 0;
            std::string text = "\"";
            text.append(r.data(), length < SHOWN_STRING_LENGTH ? length : SHOWN_STRING_LENGTH);
            if (length > SHOWN_STRING_LENGTH) text += '+';
            text += '"';
            return text;
        }
        default:
            return "";
    }
}

}  // namespace

namespace {

// A change taken back one byte at a time (a case change of a run of
// characters is) leaves the point after its first byte: in the UTF-8 mode
// it goes back to the start of that character, so that what is typed next
// does not split it.
void point_to_character_start() {
    Window* w = current_window;
    const TextLine* lp = w->point_line;
    if (!utf8_mode || lp == current_buffer->header) return;
    std::string_view text = line_text(lp);
    const auto at = static_cast<std::size_t>(w->point_offset);
    if (at < text.size() && !is_char_boundary(text, at))
        w->point_offset = static_cast<std::int32_t>(previous_char(text, at));
}

}  // namespace

int undo(int f, int n) {
    if (!f) n = 1;
    if (n <= 0) return FALSE;
    int status = TRUE;
    Buffer* b = current_buffer;
    while (status == TRUE && n > 0 && b->undo_top != nullptr) {
        do {
            status = undo_step();
        } while (status == TRUE && b->undo_top != nullptr && b->undo_top->type != UNDO_CMND);
        undo_mark_redo_group();
        --n;
    }
    point_to_character_start();
    return status;
}

int redo(int f, int n) {
    if (!f) n = 1;
    if (n <= 0) return FALSE;
    int status = TRUE;
    Buffer* b = current_buffer;
    while (status == TRUE && n > 0 && b->redo_top != nullptr) {
        do {
            status = redo_step();
        } while (status == TRUE && b->redo_top != nullptr && b->redo_top->type != UNDO_CMND);
        // Each command put back is undone on its own again.
        undo_record(UNDO_CMND, 0);
        --n;
    }
    point_to_character_start();
    return status;
}

int delete_undos(int /*f*/, int /*n*/) {
    undo_discard(current_buffer);
    return TRUE;
}

int list_undos(int /*f*/, int /*n*/) {
    Buffer* listing = find_buffer("[Undos]", true, BUF_INVISIBLE);
    if (listing == nullptr) return FALSE;
    listing->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    if (int status = clear_buffer(listing); status != TRUE) return status;
    listing->file_name.clear();

    if (append_line(listing, "           Line/Pos  REP   Type  Data") != TRUE ||
        append_line(listing, "           --------  ---   ----  ----") != TRUE)
        return FALSE;
    const Buffer* b = current_buffer;
    std::int32_t number = b->undo_count;
    for (const UndoRecord* r = b->undo_top; r != nullptr; r = r->next, --number) {
        char fields[96];
        std::snprintf(fields, sizeof fields, "%7d %7d/%-6d %-3d %s  ", number, r->line_no,
                      r->offset, r->count, undo_type_name(r->type));
        if (append_line(listing, std::string(fields) + undo_data_text(*r)) != TRUE) return FALSE;
    }
    return popup_buffer(listing);
}

}  // namespace kelva
