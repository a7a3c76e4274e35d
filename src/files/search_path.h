// The search for the editor's support files (start-up and command files, the
// help file): a name with a directory in it is taken as it stands; a plain
// name is looked for in the home directory (when asked), the current
// directory, the directories of PATH and two fixed places.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelva {

// The first place where the file can be opened for reading, or none.
std::optional<std::string> find_on_path(std::string_view name, bool use_home);

}  // namespace kelva
