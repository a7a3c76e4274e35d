// The help command: the help file that comes with the editor, shown in a
// window of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/command_table.h"

namespace kelva {

int help(int f, int n);
// The welcome of an editor started without a file, with the keys as bound now.
std::vector<std::string> first_screen_text();
// The text of the first key bound to the command, or of the command of that
// name; empty when no key is bound to it.
std::string first_bound_key(CommandFunction command);
std::string key_bound_to(std::string_view name);
// A typed character: q closes the help when the help window is current;
// anything else, and q elsewhere, is inserted as usual.
int insert_or_close_help(std::string_view ch, int n);

}  // namespace kelva
