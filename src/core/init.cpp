/*
 * Builds the linked records the editor runs on and takes them down again. Buffers are linked in by
 * name, screens in order of creation, and a window ties a screen to the buffer it shows. Start-up
 * makes the buffers before the screen, because create_screen copies the point out of a buffer that
 * must already exist. Shutdown goes the other way, screens before buffers, and then resets the
 * subsystems, so that a second start-up finds both lists empty.
 */
#include "core/init.h"

#include "commands/movement.h"
#include "commands/paragraphs.h"
#include "commands/words.h"
#include "core/bindings.h"
#include "core/command_loop.h"
#include "core/commands.h"
#include "core/input.h"
#include "core/prompts.h"
#include "display/display.h"
#include "display/message.h"
#include "files/file_commands.h"
#include "host/directory.h"
#include "macro/arguments.h"
#include "terminal/terminal.h"
#include "text/chars.h"
#include "text/columns.h"
#include "text/kill_ring.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/undo.h"

namespace kelva {

Buffer* find_buffer(std::string_view name, bool create, std::uint8_t flags) {
    // The cut comes before the search, so an overlong name finds the buffer that was stored under
    // its first MAX_NAME characters instead of creating a second one. The flags have no effect on
    // a buffer that is found.
    if (name.size() > MAX_NAME) name = name.substr(0, MAX_NAME);
    for (Buffer* b = buffer_list; b != nullptr; b = b->next)
        if (b->name.view() == name) return b;
    if (!create) return nullptr;

    Buffer* b = memory_new<Buffer>();
    if (b == nullptr) return nullptr;
    TextLine* header = line_alloc(0);
    if (header == nullptr) {
        memory_delete(b);
        return nullptr;
    }
    // An empty buffer is a ring holding just its header, linked to itself both ways. The point
    // rests on the header, which is not counted in line_count.
    header->next = header->prev = header;
    b->header = header;
    b->point_line = header;
    b->name = name;
    b->flags = flags;
    b->modes = global_modes;
    b->last_used = buffer_switch_counter;
    b->line_count = 0;

    // The walk stops at the last buffer whose name does not sort after the new one. With "a" and
    // "c" in the list, "b" stops at "a" and is linked between them; a name below the head's
    // replaces the head.
    if (buffer_list == nullptr || buffer_list->name.view() > name) {
        b->next = buffer_list;
        buffer_list = b;
    } else {
        Buffer* after = buffer_list;
        while (after->next != nullptr && after->next->name.view() <= name) after = after->next;
        b->next = after->next;
        after->next = b;
    }
    return b;
}

Screen* create_screen(std::string_view name, Buffer* buffer) {
    Screen* s = memory_new<Screen>();
    if (s == nullptr) return nullptr;
    s->name = name;
    s->row_origin = term->row_origin;
    s->col_origin = term->col_origin;
    s->last_row = term->last_row;
    s->cols = term->cols;
    Window* w = memory_new<Window>();
    if (w == nullptr) {
        memory_delete(s);
        return nullptr;
    }
    // The window is counted in the buffer as soon as it points there. It takes over the buffer's
    // own point, while its top line starts at the header.
    w->buffer = buffer;
    ++buffer->window_count;
    w->top_line = buffer->header;
    w->point_line = buffer->point_line;
    w->point_offset = buffer->point_offset;
    w->rows = static_cast<std::int8_t>(term->last_row - 1);
    w->fg_color = global_fg_color;
    w->bg_color = global_bg_color;
    w->flags = REDRAW_ALL | REDRAW_MODELINE;
    s->windows = s->current_window = w;

    // The pointer walks over the links, not the screens, so an empty list needs no case of its
    // own: the link filled is then screen_list itself.
    Screen** end = &screen_list;
    while (*end != nullptr) end = &(*end)->next;
    *end = s;
    return s;
}

void init_editor(std::string_view first_buffer_name) {
    for (KeyBinding* hook : {&readhook, &cmdhook, &writehook, &bufhook, &exbhook, &exithook})
        *hook = KeyBinding{0, BIND_COMMAND, nop, nullptr};
    wraphook = KeyBinding{0, BIND_COMMAND, wrap_word, nullptr};

    Buffer* first = find_buffer(first_buffer_name, true, 0);
    Buffer* listing = find_buffer("[Buffers]", true, BUF_INVISIBLE);
    find_buffer("[Screens]", true, BUF_INVISIBLE);
    find_buffer("[Undos]", true, BUF_INVISIBLE);
    if (first == nullptr || listing == nullptr) {
        request_exit(1);
        return;
    }
    screen_list = nullptr;
    Screen* s = create_screen("MAIN", first);
    if (s == nullptr) {
        request_exit(1);
        return;
    }
    current_buffer = first;
    // Becoming current counts as a use, so that the first buffer's undo
    // history can be reclaimed like any other's.
    first->last_used = ++buffer_switch_counter;
    window_list = s->windows;
    current_window = s->windows;
}

void free_buffer_record(Buffer* b) {
    undo_discard(b);
    auto free_chain = [](TextLine* line) {
        while (line != nullptr) {
            TextLine* next = line->next;
            line_release(line);
            line = next;
        }
    };
    // The text lines form a ring, so the walk ends on meeting the header again. The header must
    // therefore be released last.
    if (b->header != nullptr) {
        for (TextLine* line = b->header->next; line != b->header;) {
            TextLine* next = line->next;
            line_release(line);
            line = next;
        }
        line_release(b->header);
    }
    // Unlike the ring above, the narrowed-off chains end in a null link, and an empty chain is
    // simply null.
    free_chain(b->narrow_top);
    free_chain(b->narrow_bottom);
    for (ProcedureParam* p = b->params; p != nullptr;) {
        ProcedureParam* next = p->next;
        memory_delete(p);
        p = next;
    }
    memory_delete(b);
}

// The window counts of the buffers shown are not lowered here.
void free_screen_record(Screen* s) {
    for (Window* w = s->windows; w != nullptr;) {
        Window* next = w->next;
        memory_delete(w);
        w = next;
    }
    memory_delete(s);
}

void shutdown_editor() {
    while (screen_list != nullptr) {
        Screen* next = screen_list->next;
        free_screen_record(screen_list);
        screen_list = next;
    }
    while (buffer_list != nullptr) {
        Buffer* next = buffer_list->next;
        free_buffer_record(buffer_list);
        buffer_list = next;
    }
    // The pools are released only after the loops above have handed back each screen, window,
    // buffer and line.
    pool_release_all();
    reset_records_state();
    reset_kill_state();
    reset_undo_state();
    reset_columns_state();
    reset_movement_state();
    reset_words_state();
    reset_paragraphs_state();
    reset_command_loop_state();
    reset_input_state();
    reset_prompt_state();
    reset_argument_state();
    reset_directory_state();
    reset_message_state();
    reset_display_state();
    reset_file_commands_state();
    init_case_tables();
    init_bindings();
}

}  // namespace kelva
