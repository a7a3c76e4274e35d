// The "&" functions of the macro language: a fixed table of names and
// arities, whose arguments are the tokens that follow the name on the command
// line, evaluated in order before the function computes its result.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kelva {

constexpr std::size_t NUM_FUNCTIONS = 50;
// The longest result a function gives.
constexpr std::size_t MAX_RESULT = 255;

using FunctionArguments = std::array<std::string, 3>;

struct MacroFunction {
    const char* name;  // without the "&"; matched on its first three characters
    int arity;
    std::string (*compute)(const FunctionArguments& args);
};

// The table in ascending byte order of name.
extern const std::array<MacroFunction, NUM_FUNCTIONS> macro_functions;

// The entry that the name (without "&", in any case) calls, or nullptr.
const MacroFunction* find_function(std::string_view name);

// Looks the name up, reads its arguments from the executing command line and
// gives the result, or "ERROR".
std::string call_function(std::string_view name);
// The same with the entry already looked up (nullptr: the name calls none).
std::string call_function(const MacroFunction* fn, std::string_view name);

int describe_functions(int f, int n);

}  // namespace kelva
