// The argument reader through which every command gets its text arguments:
// from the command line being executed when the command runs from macro
// text, from a prompt on the message line when the user typed it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/keys.h"

namespace kelva {

// Set while a command runs from macro text.
extern bool from_command_line;

// The next argument of the executing command line, read through the runtime
// seam and cut to size - 1 characters (FALSE when no interpreter is
// installed). Every reader that takes its input from the command line while
// one executes (the prompts, the binding commands' key reader) goes through here.
int next_command_line_argument(std::string& value, std::size_t size);

// Reads one argument of at most size - 1 characters into destination: the
// next command-line argument while a command line executes; otherwise shows
// the prompt and reads a reply ended by the terminator key. TRUE, FALSE (an
// empty reply, or an argument without value) or ABORT.
int read_argument(std::string_view prompt, std::string& destination, std::size_t size,
                  KeyCode terminator);

void reset_argument_state();

}  // namespace kelva
