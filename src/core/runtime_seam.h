// What the command loop and the argument reader need from the floors above
// them: the macro language, the editing commands and the abbreviations.
// program/init.cpp fills it in; until then every entry is the default said
// beside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/command_table.h"

namespace kelva {

struct Buffer;

struct RuntimeSeam {
    // Runs a procedure bound to a key or called by a function. Default: says
    // "%Procedures can not be run" and returns FALSE.
    int (*run_procedure)(Buffer* procedure);
    // Inserts an unbound printable key (a whole UTF-8 character) n times with
    // the effects of the buffer's modes. Default: FALSE, nothing inserted.
    int (*self_insert)(std::string_view ch, int n);
    // Runs before every command bound to a key (a word boundary for the
    // abbreviations). Default: nothing.
    void (*prepare_command)();
    // Whether a command types a line break (it then goes on a run of typing,
    // for undo). Default: false.
    bool (*types_line_break)(CommandFunction command);
    // Evaluates the next argument of the command line being executed into
    // value: TRUE, FALSE when the argument has no value, or ABORT. The caller
    // cuts it to size - 1 characters. Default: FALSE, no command line.
    int (*read_argument)(std::string& value, std::size_t size);
};
extern RuntimeSeam runtime_seam;

}  // namespace kelva
