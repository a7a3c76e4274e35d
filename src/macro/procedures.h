// Procedures: macro text kept in buffers and run line by line, with comments,
// labels, the "!" directives (conditions, loops, jumps, returns, forced
// lines), the storing of procedure bodies, parameters and local variables,
// and error reports that name the failing line.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelva {

struct Buffer;

// While set, the lines a running buffer reaches are appended to store_target
// instead of being run, up to the !endm that ends the body.
extern bool storing_procedure;
extern Buffer* store_target;

// How deeply procedures may call procedures.
constexpr int MAX_PROCEDURE_DEPTH = 64;

// Runs the buffer's text: TRUE, or the status of the line that failed.
int run_procedure(Buffer* buffer);
// The number of runs going on, nested in each other.
int procedure_depth();
// Reads the file into a buffer of its own and runs it; the buffer is deleted
// after a successful run and kept, with its point on the failing line, after
// a failure.
int run_file(std::string_view path);
// Shows the message with the buffer's name and the line's number, and has
// the command loop pause before it goes on.
void report_macro_error(std::string_view text, const Buffer* buffer, std::int32_t line);

int store_procedure(int f, int n);
int execute_procedure(int f, int n);
int execute_buffer(int f, int n);
int execute_file(int f, int n);

void reset_procedures_state();

}  // namespace kelva
