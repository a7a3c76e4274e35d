// The help command: the help file that comes with the editor, shown in a
// window of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelva {

int help(int f, int n);
// The welcome of an editor started without a file, with the keys as bound now.
std::vector<std::string> first_screen_text();
// A typed character: q closes the help when the help window is current;
// anything else, and q elsewhere, is inserted as usual.
int insert_or_close_help(std::string_view ch, int n);

}  // namespace kelva
