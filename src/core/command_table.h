// The named commands, sorted by name, and the contract every command obeys:
// two integers in (f: an argument was given, n: the argument), a status out.
// The program owns the table of names and hands it down once at start-up;
// this floor looks commands up in what it was given.
#pragma once

#include <span>
#include <string_view>

namespace kelva {

using CommandFunction = int (*)(int f, int n);

struct NamedCommand {
    const char* name;
    CommandFunction function;
};

// Makes table, in ascending byte order of name and without an end entry, the
// one that find_command, command_name and completion look in. The table must
// outlive every lookup; installing it again replaces it.
void install_command_table(std::span<const NamedCommand> table);
// The installed commands in table order; empty before installation.
std::span<const NamedCommand> named_commands();

// The function of the command with this name (compared over at most 128
// characters), found by binary search; nullptr when there is none.
CommandFunction find_command(std::string_view name);
// The first name in table order whose function is fn; nullptr when none.
const char* command_name(CommandFunction fn);

}  // namespace kelva
