// Buffers as the user sees them: switching, deleting, naming and listing them.
#include "commands/buffer_commands.h"

#include <cstdint>
#include <string>

#include "core/bindings.h"
#include "core/buffer_clear.h"
#include "core/command_loop.h"
#include "core/input.h"
#include "core/prompts.h"
#include "display/display.h"
#include "display/message.h"
#include "display/windows.h"
#include "files/buffer_switch.h"
#include "files/places.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"
#include "text/undo.h"

namespace kelva {

namespace {

// Spaces up to the column (at least none).
void pad_to(std::string& row, std::size_t column) {
    if (row.size() < column) row.append(column - row.size(), ' ');
}

// The number right-aligned in width columns; a wider number takes the room it
// needs, so the row stays readable.
void put_number(std::string& row, long long value, std::size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) row.append(width - digits.size(), ' ');
    row += digits;
}

void put_modes(std::string& row, std::uint32_t modes) {
    for (int i = 0; i < LISTED_MODES; ++i) row += (modes & (1u << i)) ? MODE_LETTERS[i] : '.';
}

// Each line adds one for its end, and the header, which closes the ring of lines, adds nothing.
// Lines "ab" and "" give 3 + 1 = 4. The whole buffer is walked, so a listing costs time in
// proportion to the text.
long long buffer_size(const Buffer* b) {
    long long size = 0;
    for (const TextLine* lp = b->header->next; lp != b->header; lp = lp->next) size += lp->used + 1;
    return size;
}

// The columns must stay in step with the title rows in build_buffer_list: four flag characters, a
// gap, the modes, the size in seven columns, then the name.
std::string buffer_row(const Buffer* b) {
    std::string row;
    row += b->active ? '@' : ' ';
    row += (b->flags & BUF_CHANGED) ? '*' : ' ';
    row += (b->flags & BUF_TRUNCATED) ? '#' : ' ';
    row += (b->flags & BUF_NARROWED) ? '<' : ' ';
    row += ' ';
    put_modes(row, b->modes);
    row += ' ';
    put_number(row, buffer_size(b), 7);
    row += ' ';
    row += b->name.view();
    row += ' ';
    if (!b->file_name.empty()) {
        // Column 41 is where the title row puts File. A name longer than 15 characters pushes the
        // file name right, still one space apart.
        pad_to(row, 41);
        row += b->file_name.view();
    }
    if (dispundo) {
        pad_to(row, 50);
        put_number(row, b->last_used, 5);
        put_number(row, b->undo_count, 7);
    }
    return row;
}

// The default offered by the buffer prompts.
std::string default_buffer_name() {
    Buffer* next = next_visible_buffer();
    return next != nullptr ? next->name.str() : std::string("main");
}

// An argument to the command hides the chosen buffer, and this happens before the caller switches
// to it.
Buffer* ask_buffer_for(std::string_view prompt, int f) {
    Buffer* b = ask_buffer(prompt, default_buffer_name(), true);
    if (b != nullptr && f) b->flags |= BUF_INVISIBLE;
    return b;
}

}  // namespace

int build_buffer_list(bool show_invisible) {
    Buffer* list = find_buffer("[Buffers]", true, BUF_INVISIBLE);
    if (list == nullptr) return FALSE;
    // The changed flag goes first, so that clear_buffer meets the old list as an unmodified
    // buffer.
    list->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    int status = clear_buffer(list);
    if (status != TRUE) return status;
    list->file_name.clear();

    // Five spaces stand for the four flag columns and the gap, so the global letters line up with
    // those of the buffers.
    std::string global = "     ";
    put_modes(global, global_modes);
    global += "         Global Modes";
    for (const std::string& row :
         {std::string("ACTN   Modes        Size Buffer          File"),
          std::string("---- ----------- ------- --------------- ----"), global})
        if (append_line(list, row) != TRUE) return FALSE;

    // The list is itself in this chain. When invisible buffers are shown, its own row gives the
    // size it had just before that row was added.
    for (const Buffer* b = buffer_list; b != nullptr; b = b->next) {
        if ((b->flags & BUF_INVISIBLE) != 0 && !show_invisible) continue;
        if (append_line(list, buffer_row(b)) != TRUE) return FALSE;
    }
    return TRUE;
}

int select_buffer(int f, int /*n*/) {
    Buffer* b = ask_buffer_for("Use buffer", f);
    if (b == nullptr) return ABORT;
    return switch_buffer(b);
}

// Without an argument n is ignored and one step is made. The next buffer is looked up again after
// each switch, and a failure part way leaves the user in the buffer reached so far.
int next_buffer(int f, int n) {
    if (!f) n = 1;
    if (n <= 0) return FALSE;
    while (n-- > 0) {
        Buffer* b = next_visible_buffer();
        if (b == nullptr) return FALSE;
        int status = switch_buffer(b);
        if (status != TRUE) return status;
    }
    return TRUE;
}

// The call with one argument picks another overload, so this is not recursion.
int pop_buffer(int f, int /*n*/) {
    Buffer* b = ask_buffer_for("Pop buffer", f);
    if (b == nullptr) return ABORT;
    return pop_buffer(b);
}

int delete_buffer(int /*f*/, int /*n*/) {
    // Over a buffer shown only to be read (the help, a listing) the one to
    // offer is that one, never a buffer out of sight that holds the user's work.
    std::string offered = (current_buffer->flags & BUF_INVISIBLE) != 0 ? current_buffer->name.str()
                                                                       : default_buffer_name();
    Buffer* b = ask_buffer("Kill buffer", offered, true);
    if (b == nullptr) return ABORT;
    remember_place(b);
    return destroy_buffer(b);
}

// A name held by another buffer brings the prompt back. The buffer's own present name is accepted,
// and a prompt that does not return TRUE ends the command with the name unchanged.
int name_buffer(int /*f*/, int /*n*/) {
    std::string name;
    for (;;) {
        if (ask_reply("Change buffer name to: ", name, NAME_REPLY_SIZE) != TRUE) return FALSE;
        Buffer* holder = find_buffer(name, false, 0);
        if (holder == nullptr || holder == current_buffer) break;
    }
    rename_buffer(current_buffer, name);
    redraw_mode_lines();
    message_erase();
    return TRUE;
}

// An argument includes the invisible buffers. The lookup after the build does not create anything,
// as the build has just made or refilled the list.
int list_buffers(int f, int /*n*/) {
    int status = build_buffer_list(f != 0);
    if (status != TRUE) return status;
    return popup_buffer(find_buffer("[Buffers]", false, 0));
}

int unmark_buffer(int /*f*/, int /*n*/) {
    current_buffer->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    redraw_mode_lines();
    return TRUE;
}

}  // namespace kelva
