// The value a command line's first argument has when the macro language reads
// it, for the tests of variables, functions and procedures.
#pragma once

#include <string>
#include <string_view>

#include "macro/command_lines.h"
#include "text/records.h"

namespace kelva {

// The value of the first argument of the text, or "<none>" when it has none.
inline std::string value_of(std::string_view text) {
    const std::string_view saved = line_cursor;
    line_cursor = text;
    std::string value;
    int status = read_macro_argument(value);
    line_cursor = saved;
    return status == TRUE ? value : "<none>";
}

}  // namespace kelva
