// Screen records, the screen switch and the drawing of every screen. A
// screen's windows each count in their buffer's window_count whether the
// screen is current or not, so a buffer shown anywhere cannot be deleted.
#include "display/screens.h"

#include <algorithm>
#include <new>
#include <string>

#include "display/display.h"
#include "display/message.h"
#include "display/video.h"
#include "display/windows.h"
#include "terminal/terminal.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"

namespace kelva {

namespace {

// A screen's name is cut or padded to 15 columns, so buffer names start in the same column on
// first and continuation lines.
constexpr std::size_t LISTED_NAME_WIDTH = 15;
constexpr std::size_t LISTING_WIDTH = 78;

// Shows the current window's mode line as that of a window that is not
// current, so that a screen left behind shows no active window.
void draw_inactive_mode_line() {
    if (term == nullptr || virtual_image.empty() || current_window == nullptr) return;
    Window* w = current_window;
    // With no window current while mode_line runs, w is drawn as inactive. The forced update
    // writes it even when a key is waiting, and the pointer is put back afterwards.
    current_window = nullptr;
    mode_line(w);
    update_physical(true);
    current_window = w;
    term->flush();
}

}  // namespace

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
    w->buffer = buffer;
    ++buffer->window_count;
    w->top_line = buffer->header;
    w->point_line = buffer->point_line;
    w->point_offset = buffer->point_offset;
    w->rows = static_cast<std::int16_t>(windows_last_row(term->last_row));
    w->fg_color = global_fg_color;
    w->bg_color = global_bg_color;
    w->flags = REDRAW_ALL | REDRAW_MODELINE;
    s->windows = s->current_window = w;

    Screen** end = &screen_list;
    while (*end != nullptr) end = &(*end)->next;
    *end = s;
    return s;
}

// Leaves every window_count as it was, unlike free_screen_windows, which detaches each window
// first.
void free_screen_record(Screen* s) {
    for (Window* w = s->windows; w != nullptr;) {
        Window* next = w->next;
        memory_delete(w);
        w = next;
    }
    memory_delete(s);
}

Screen* find_screen(std::string_view name) {
    for (Screen* s = screen_list; s != nullptr; s = s->next)
        if (s->name.view() == name) return s;
    return nullptr;
}

int select_screen(Screen* s, bool announce) {
    if (s == nullptr) return FALSE;
    Screen* current = screen_list;
    if (s == current) return TRUE;
    // Must run before anything is switched, while the live pointers and the terminal's geometry
    // still belong to the screen being left.
    draw_inactive_mode_line();

    current->current_window = current_window;
    current->windows = window_list;
    current->row_origin = term->row_origin;
    current->col_origin = term->col_origin;
    current->last_row = term->last_row;
    current->cols = term->cols;

    // The screen must already be in screen_list, as the walk stops only on finding it. Selecting C
    // in A, B, C gives C, A, B.
    Screen** link = &screen_list;
    while (*link != s) link = &(*link)->next;
    *link = s->next;
    s->next = screen_list;
    screen_list = s;
    window_list = s->windows;
    current_window = s->current_window;
    current_buffer = current_window->buffer;

    sync_screen_geometry();
    redraw_all_windows();
    if (announce) message("[Switched to screen %s]", s->name.view());
    return TRUE;
}

void redraw_screens(Screen* s) {
    if ((gflags & GFLAG_NO_FULL_REDRAW) != 0 || s == nullptr) return;
    if (s == screen_list) {
        screens_redraw = false;
        plain_attributes();
        term->clear_desk();
        terminal_cleared();
        if (s->next == nullptr) full_redraw = true;
    }
    redraw_screens(s->next);
    select_screen(s, false);
    update(true);
}

void remove_screen(Screen* s) {
    Screen** link = &screen_list;
    while (*link != nullptr && *link != s) link = &(*link)->next;
    // A null, unlisted or current screen is left alone; the current one's live windows are still
    // in use.
    if (*link == nullptr || s == screen_list) return;
    *link = s->next;
    free_screen_windows(s);
    memory_delete(s);
}

// An existing screen is matched by name alone and keeps its layout, whatever buffers its windows
// now show. A failed creation passes nullptr on, which select_screen turns into FALSE.
int show_buffer_on_own_screen(Buffer* b) {
    Screen* s = find_screen(b->name.view());
    if (s == nullptr) s = create_screen(b->name.view(), b);
    return select_screen(s, false);
}

void terminal_resized(int rows, int columns) {
    if (term == nullptr || screen_list == nullptr || window_list == nullptr) return;
    // Message and cursor are copied now because the redraw below changes the shared state they
    // come from.
    const std::string shown_message = message_present ? last_message : std::string();
    const bool cursor_on_message_line = term_row == term->last_row;
    const int message_column = term_col;

    const auto old_last = term->max_last_row;
    const auto old_cols = term->max_cols;
    fit_terminal_size(rows, columns);
    try {
        allocate_images();
    } catch (const std::bad_alloc&) {
        // Without room for the new images the old size stays.
        fit_terminal_size(old_last + 1, old_cols);
        // allocate_images drops the old images before making new ones, so going back to the old
        // size needs a fresh pair too.
        allocate_images();
    }
    term_row = term_col = 1000;
    redraw_screens(screen_list);
    // A pop-up shows its own message.
    if (!redraw_pop_page() && !shown_message.empty()) {
        move_cursor(term->last_row, 0);
        // Emptied first so that putting the text again does not add it to the copy already held.
        last_message.clear();
        message_puts(shown_message);
        if (can_erase_eol()) term->erase_eol();
        message_present = true;
    }
    if (cursor_on_message_line) {
        // Past the right edge the cursor waits in the last column, but the
        // prompt goes on counting from where its text really ends.
        move_cursor(term->last_row, std::min<int>(message_column, term->cols - 1));
        term_col = message_column;
    } else {
        update(true);
    }
    term->flush();
}

int cycle_screens(int /*f*/, int /*n*/) {
    // Taking the last screen each time visits them all: A, B, C becomes C, A, B, then B, C, A,
    // then A, B, C again.
    Screen* last = screen_list;
    while (last->next != nullptr) last = last->next;
    return select_screen(last, true);
}

int list_screens(int /*f*/, int /*n*/) {
    Buffer* listing = find_buffer("[Screens]", true, BUF_INVISIBLE);
    if (listing == nullptr) return FALSE;
    listing->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    empty_buffer(listing, true);
    listing->file_name = "";
    if (append_line(listing, "Screen         Buffers") != TRUE) return FALSE;
    if (append_line(listing, "------         -------") != TRUE) return FALSE;
    for (const Screen* s = screen_list; s != nullptr; s = s->next) {
        std::string line(s->name.view().substr(0, LISTED_NAME_WIDTH));
        line.resize(LISTED_NAME_WIDTH, ' ');
        bool first = true;
        const Window* windows = s == screen_list ? window_list : s->windows;
        for (const Window* w = windows; w != nullptr; w = w->next) {
            std::string_view name = w->buffer->name.view();
            if (line.size() + name.size() + 1 > LISTING_WIDTH) {
                if (append_line(listing, line) != TRUE) return FALSE;
                line.assign(LISTED_NAME_WIDTH, ' ');
                first = true;
            }
            if (!first) line += ' ';
            line += name;
            first = false;
        }
        if (append_line(listing, line) != TRUE) return FALSE;
    }
    return popup_buffer(listing);
}

}  // namespace kelva
