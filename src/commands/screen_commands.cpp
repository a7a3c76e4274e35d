/*
 * Asks for a screen name, then selects (creating if needed), deletes or renames a screen; the head
 * of screen_list is the current one. Any prompt status but TRUE is returned before a screen is
 * touched.
 */
#include "commands/screen_commands.h"

#include <string>

#include "core/prompts.h"
#include "display/message.h"
#include "display/screens.h"
#include "text/records.h"

namespace kelva {

int find_screen(int /*f*/, int /*n*/) {
    std::string name;
    if (int status = ask_reply("Find Screen: ", name, NAME_REPLY_SIZE); status != TRUE)
        return status;
    // One argument picks the lookup by name, not this command.
    Screen* s = find_screen(name);
    if (s == nullptr) {
        // The new screen's window opens where the current window is.
        current_buffer->point_line = current_window->point_line;
        current_buffer->point_offset = current_window->point_offset;
        // Must follow the copy above: the call passes the buffer, not the window.
        s = create_screen(name, current_buffer);
    }
    return select_screen(s, true);
}

int delete_screen(int /*f*/, int /*n*/) {
    std::string name;
    if (int status = ask_reply("Delete Screen: ", name, NAME_REPLY_SIZE); status != TRUE)
        return status;
    Screen* s = find_screen(name);
    if (s == nullptr) {
        message("[No such screen]");
        return FALSE;
    }
    // Refusing the head keeps screen_list valid for the redraw below.
    if (s == screen_list) {
        message("%%Can't delete current screen");
        return FALSE;
    }
    remove_screen(s);
    redraw_screens(screen_list);
    return TRUE;
}

int rename_screen(int /*f*/, int /*n*/) {
    std::string name;
    if (int status = ask_reply("Change screen name to: ", name, NAME_REPLY_SIZE); status != TRUE)
        return status;
    if (find_screen(name) != nullptr) {
        message("[Screen name already in use]");
        return FALSE;
    }
    // Reached only when the lookup found no screen so named.
    screen_list->name = name;
    return TRUE;
}

}  // namespace kelva
