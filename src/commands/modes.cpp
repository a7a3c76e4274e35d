// Modes and colours by name, and the commands that write to the message line
// or insert a typed string.
#include "commands/modes.h"

#include <array>
#include <cstdlib>
#include <string>

#include "core/arguments.h"
#include "core/prompts.h"
#include "display/display.h"
#include "display/message.h"
#include "files/journal.h"
#include "text/char_edit.h"
#include "text/chars.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {

namespace {

int find_name(const std::string& name, const char* const* names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (name == names[i]) return static_cast<int>(i);
    return -1;
}

// Asks for a mode or colour name and sets or clears it, for the current
// buffer and window or for the global defaults.
int change_mode(bool global, bool add) {
    std::string prompt = global ? "Global mode to " : "Mode to ";
    prompt += add ? "add: " : "delete: ";
    std::string reply;
    int status = ask_reply(prompt, reply, 127);
    if (status != TRUE) return status;
    bool foreground = !reply.empty() && is_upper(static_cast<unsigned char>(reply[0]));
    for (char& c : reply) upper_in_place(&c);

    int color = find_name(reply, COLOR_NAMES.data(), COLOR_NAMES.size());
    if (color >= 0) {
        auto value = static_cast<std::uint8_t>(color);
        if (global)
            (foreground ? global_fg_color : global_bg_color) = value;
        else
            (foreground ? current_window->fg_color : current_window->bg_color) = value;
        current_window->flags |= REDRAW_COLORS;
        message_erase();
        return TRUE;
    }
    int mode = find_name(reply, MODE_NAMES.data(), MODE_NAMES.size());
    if (mode < 0) {
        message("No such mode!");
        return FALSE;
    }
    std::uint32_t bit = 1u << mode;
    std::uint32_t& modes = global ? global_modes : current_buffer->modes;
    if (add) {
        modes |= bit;
        // No journal may keep in the clear what is to be stored enciphered.
        if (!global && bit == MODE_CRYPT) journal_buffer_enciphered(current_buffer);
        // Overwriting and replacing exclude each other.
        if (bit == MODE_OVER) modes &= ~MODE_REP;
        if (bit == MODE_REP) modes &= ~MODE_OVER;
    } else {
        modes &= ~bit;
    }
    if (!global) redraw_mode_lines();
    message_erase();
    return TRUE;
}

// Reads a string with the argument reader (ended by $sterm when typed) and
// puts it in n times.
int put_string(const char* prompt, int f, int n, int (*put)(std::string_view)) {
    std::string text;
    int status = read_argument(prompt, text, 128, sterm);
    if (status != TRUE) return status;
    if (!f) n = 1;
    n = std::abs(n);
    for (int i = 0; i < n && status == TRUE; ++i) status = put(text);
    return status;
}

}  // namespace

int add_mode(int, int) { return change_mode(false, true); }
int delete_mode(int, int) { return change_mode(false, false); }
int add_global_mode(int, int) { return change_mode(true, true); }
int delete_global_mode(int, int) { return change_mode(true, false); }

int print(int, int) {
    std::string text;
    int status = ask_reply("Message to write: ", text, 127);
    if (status != TRUE) return status;
    message_forced(text);
    return TRUE;
}

int insert_string(int f, int n) {
    return put_string("String to insert: ", f, n,
                      [](std::string_view s) { return insert_string(s); });
}

int overwrite_string(int f, int n) {
    return put_string("String to overwrite: ", f, n,
                      [](std::string_view s) { return overwrite_text(s); });
}

}  // namespace kelva
