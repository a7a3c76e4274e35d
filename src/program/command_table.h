// The table of every named command the editor has, which the program hands to
// the lower floors at start-up (install_command_table).
#pragma once

#include <array>
#include <cstddef>

#include "core/command_table.h"

namespace kelva {

// The named commands, the two wheel commands among them.
constexpr std::size_t NUM_COMMANDS = 178;

// The entries in ascending byte order of name, then an end entry with an
// empty name and no function.
extern const std::array<NamedCommand, NUM_COMMANDS + 1> command_table;

}  // namespace kelva
