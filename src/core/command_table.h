// The table of named commands, sorted by name, and the contract every command
// obeys: two integers in (f: an argument was given, n: the argument), a status out.
#pragma once

#include <array>
#include <string_view>

namespace kelva {

using CommandFunction = int (*)(int f, int n);

struct NamedCommand {
    const char* name;
    CommandFunction function;
};

// The named commands, the two wheel commands among them.
constexpr std::size_t NUM_COMMANDS = 176;

// The entries in ascending byte order of name, then an end entry with an
// empty name and no function.
extern const std::array<NamedCommand, NUM_COMMANDS + 1> command_table;

// The function of the command with this name (compared over at most 128
// characters), found by binary search; nullptr when there is none.
CommandFunction find_command(std::string_view name);
// The first name in table order whose function is fn; nullptr when none.
const char* command_name(CommandFunction fn);

}  // namespace kelva
