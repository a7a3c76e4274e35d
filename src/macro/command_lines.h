// Command lines: one line of macro text holding an optional repeat count, the
// name of a command or stored procedure, and the command's arguments. The
// tokeniser splits it, the evaluator gives each token its value, and the
// argument reader installed in core/arguments.h hands the values to the
// commands while a line executes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelva {

// The unread rest of the command line being executed (empty when none is).
extern std::string_view line_cursor;
// Depth of false conditional blocks being skipped; command lines do nothing
// while it is not 0.
extern int skip_level;
// $status: the status of the last command run from a command line.
extern int command_status;

// Splits one token off the source into token (at most size - 1 characters
// kept) and returns the rest of the source after the character that ended it.
std::string_view next_token(std::string_view source, std::string& token, std::size_t size);

// The value of a token; false when the token has none (a directive, a label,
// an aborted prompt, a missing buffer).
bool evaluate_token(std::string_view token, std::string& value);

// The next argument of the executing command line, evaluated and cut to the
// argument size: TRUE, or FALSE when it has no value.
int read_macro_argument(std::string& destination);

// The next token of the executing command line as it stands, unevaluated
// (variable names): read from the command line while one executes, else
// asked for with the prompt.
int read_variable_name(std::string_view prompt, std::string& name, std::size_t size);

// Executes one command line; its status.
int run_command_line(std::string_view text);

int execute_command_line(int f, int n);
int execute_named_command(int f, int n);

// The command-line half of the argument reader: evaluates the next argument
// of the executing command line into value (TRUE), or FALSE.
int command_line_reader(std::string& value, std::size_t size);
void reset_command_line_state();

}  // namespace kelva
