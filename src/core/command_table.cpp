// Lookups in the command table the program installs.
#include "core/command_table.h"

#include <algorithm>
#include <vector>

namespace kelva {

namespace {

// Names are compared over at most this many characters.
constexpr std::size_t NAME_COMPARE_LIMIT = 128;

std::span<const NamedCommand> installed;
// The names measured once, so that a lookup only compares them.
std::vector<std::string_view> names;

}  // namespace

void install_command_table(std::span<const NamedCommand> table) {
    installed = table;
    names.assign(table.size(), std::string_view());
    for (std::size_t i = 0; i < table.size(); ++i) names[i] = table[i].name;
}

std::span<const NamedCommand> named_commands() { return installed; }

CommandFunction find_command(std::string_view name) {
    name = name.substr(0, std::min(name.size(), NAME_COMPARE_LIMIT));
    auto it = std::lower_bound(names.begin(), names.end(), name);
    if (it == names.end() || *it != name) return nullptr;
    return installed[static_cast<std::size_t>(it - names.begin())].function;
}

const char* command_name(CommandFunction fn) {
    if (fn == nullptr) return nullptr;
    for (const NamedCommand& entry : installed)
        if (entry.function == fn) return entry.name;
    return nullptr;
}

}  // namespace kelva
