#include "host/help.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "commands/editing.h"
#include "commands/undo_commands.h"
#include "core/bindings.h"
#include "core/command_loop.h"
#include "display/display.h"
#include "display/hint_line.h"
#include "display/message.h"
#include "display/windows.h"
#include "files/buffer_switch.h"
#include "files/file_commands.h"
#include "files/save.h"
#include "files/search_path.h"
#include "text/buffers.h"
#include "text/keys.h"
#include "text/records.h"

namespace kelva {

namespace {

// Where the help was asked for, so that closing it goes back there: the
// window it was split from, and the buffer that window showed. Both are
// checked before use, since either may be gone by then.
Window* help_origin = nullptr;
std::string help_origin_buffer;

bool on_this_screen(const Window* w) {
    for (const Window* p = window_list; p != nullptr; p = p->next)
        if (p == w) return true;
    return false;
}

// Gives the help's window back: to the window the help came from when others
// are on the screen, else to the buffer that was shown before.
int close_help() {
    if (window_list->next != nullptr) {
        if (delete_window(FALSE, 1) != TRUE) return FALSE;
        if (help_origin != nullptr && on_this_screen(help_origin)) select_window(help_origin);
    } else {
        Buffer* back = find_buffer(help_origin_buffer, false, 0);
        if (back == nullptr || back == current_buffer) back = next_visible_buffer();
        if (back == nullptr) back = find_buffer("main", true, 0);
        if (back == nullptr) return FALSE;
        int status = switch_buffer(back);
        if (status != TRUE) return status;
    }
    help_origin = nullptr;
    redraw_mode_lines();
    return TRUE;
}

// The buffer the help was read into: invisible, named after the help file,
// or after it with a number when the user already had a buffer of that name.
// A visible buffer of the name is the user's own and never taken for it.
Buffer* help_buffer() {
    for (Buffer* b = buffer_list; b != nullptr; b = b->next) {
        if ((b->flags & BUF_INVISIBLE) == 0) continue;
        std::string_view name = b->name.view();
        if (!name.starts_with(HELP_FILE)) continue;
        name.remove_prefix(HELP_FILE.size());
        if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return b;
    }
    return nullptr;
}

// Reads the help into the current window. A user who edits a file of the
// help's name, or the help file itself, keeps that buffer as it is: the
// help gets a buffer of its own.
int load_help(const std::string& path) {
    Buffer* named = find_buffer(HELP_FILE, false, 0);
    if (named == nullptr && buffer_for_file(path) == nullptr) return get_file(path, false);
    std::string name(HELP_FILE);
    if (!make_unique_name(name)) return FALSE;
    Buffer* b = find_buffer(name, true, BUF_INVISIBLE);
    if (b == nullptr) return FALSE;
    int status = switch_buffer(b);
    if (status != TRUE) return status;
    return read_in(path, false);
}

// The help as help() shows it: its own buffer, invisible and in VIEW mode,
// in the current window. The same file found by the user is just a file.
bool help_is_current() {
    const Buffer* loaded = help_buffer();
    return loaded != nullptr && current_buffer == loaded && current_window->buffer == loaded &&
           loaded->has_mode(MODE_VIEW) && (loaded->flags & BUF_INVISIBLE) != 0;
}

}  // namespace

int insert_or_close_help(std::string_view ch, int n) {
    // Nothing can be typed into the help: q is the key a newcomer tries.
    if (ch == "q" && help_is_current()) return close_help();
    return self_insert(ch, n);
}

int help(int /*f*/, int /*n*/) {
    // Once read, the help stays in its invisible buffer.
    Buffer* loaded = help_buffer();
    // Asked for again from the help itself, it closes.
    if (loaded != nullptr && current_buffer == loaded) return close_help();
    std::optional<std::string> path;
    if (loaded == nullptr) {
        path = find_on_path(HELP_FILE, false);
        if (!path) {
            message("[Help file is not online]");
            return FALSE;
        }
    }
    std::vector<const Window*> before;
    for (const Window* w = window_list; w != nullptr; w = w->next) before.push_back(w);
    Window* split = current_window;
    std::string origin_buffer = current_buffer->name.str();
    if (split_current_window(FALSE, 1) != TRUE) return FALSE;
    // The help takes the half that, deleted, gives its rows back to the
    // other one: the upper half when it is at the top of the screen, else
    // the lower one.
    Window* added = nullptr;
    for (Window* w = window_list; w != nullptr; w = w->next)
        if (std::find(before.begin(), before.end(), w) == before.end()) added = w;
    Window* origin = added;
    if (added != nullptr && current_window == split && split->top_row != 0 &&
        added->top_row > split->top_row) {
        select_window(added);
        origin = split;
    } else if (current_window != split) {
        origin = split;
    }
    if (loaded != nullptr) {
        switch_buffer(loaded);
    } else if (load_help(*path) != TRUE) {
        return FALSE;
    }
    help_origin = origin;
    help_origin_buffer = origin_buffer;
    Buffer* b = current_window->buffer;
    b->modes |= MODE_VIEW;
    b->flags |= BUF_INVISIBLE;
    redraw_mode_lines();
    return TRUE;
}

namespace {

// The first key bound to the command, or its name for M-X when none is.
std::string key_of(CommandFunction command, const char* name) {
    std::string key = command != nullptr ? first_bound_key(command) : std::string();
    return key.empty() ? std::string("M-X ") + name : key;
}

}  // namespace

std::string first_bound_key(CommandFunction command) {
    for (const KeyBinding& b : binding_table) {
        if (b.kind == BIND_NONE) break;
        if (b.kind == BIND_COMMAND && b.command == command) return key_to_text(b.code);
    }
    return {};
}

std::string key_bound_to(std::string_view name) {
    const CommandFunction command = find_command(name);
    return command != nullptr ? first_bound_key(command) : std::string();
}

std::vector<std::string> first_screen_text() {
    std::vector<std::string> lines;
    lines.emplace_back("Kelvaprose " KELVA_VERSION);
    lines.emplace_back();
    lines.push_back("Open a file      " + key_of(find_file, "find-file"));
    lines.push_back("Save             " + key_of(save_file, "save-file"));
    lines.push_back("Undo             " + key_of(undo, "undo"));
    lines.push_back("Help             " + key_of(help, "help"));
    lines.push_back("Leave            " + key_of(exit_kelva, "exit-kelva"));
    if (!hintline)
        lines.push_back("Key hints        " + key_of(find_command("set"), "set") +
                        " $hintline TRUE");
    lines.emplace_back();
    lines.push_back("This goes at the first key.");
    return lines;
}

}  // namespace kelva
