// The search for the editor's support files (start-up and command files, the
// help file): a name with a directory in it is taken as it stands; a plain
// name is looked for in the home directory (when asked), the current
// directory, the directories of PATH, the editor's own directories and two
// fixed places.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

// Names of the support files.
constexpr std::string_view STARTUP_FILE = ".kelvarc";
constexpr std::string_view HELP_FILE = "kelva.hlp";

// The path of the support file, or none. A name with "/", "\" or ":" in it
// is a path and is only tried as it stands. Otherwise the places are tried
// in order: the home directory (when use_home is set), the current
// directory, each directory of PATH (an empty element is the current
// directory), the editor's own directories (see support_directories), then
// /usr/local/ and /usr/lib/, and the current directory once more. A place
// counts when it holds a regular file that can be opened for reading and its
// path is not too long to be a file name.
std::optional<std::string> find_on_path(std::string_view name, bool use_home);

// The directories that come with the editor itself: the one the running
// program is in (a build tree keeps its support files there), that
// directory's ../share/kelva (an installed tree, wherever it was moved), and
// the data directory of the installation the program was built for.
std::vector<std::string> support_directories();
// Replaces those directories (for tests); nullopt goes back to the real ones.
void set_support_directories(std::optional<std::vector<std::string>> directories);

}  // namespace kelva
