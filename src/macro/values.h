// The value rules of the macro language beyond the number conversions of
// text/values.h: every value is a text, truth values are "TRUE" and "FALSE",
// and "ERROR" stands for whatever could not be evaluated.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/values.h"

namespace kelva {

inline constexpr std::string_view ERROR_VALUE = "ERROR";
inline constexpr std::string_view TRUE_VALUE = "TRUE";
inline constexpr std::string_view FALSE_VALUE = "FALSE";

// The longest value a command argument holds, and the storage that holds it
// with its terminator.
constexpr std::size_t MAX_VALUE = 127;
constexpr std::size_t ARGUMENT_SIZE = MAX_VALUE + 1;

// False for a text that begins with "F", true for one that begins with "T",
// otherwise true exactly when it reads as a non-zero integer.
bool to_bool(std::string_view text);
inline std::string_view from_bool(bool value) { return value ? TRUE_VALUE : FALSE_VALUE; }
inline bool is_error(std::string_view text) { return text == ERROR_VALUE; }

// A value as the message line may show it: every character in its visible
// form (text/utf8.h), so that no value can send the terminal a control
// sequence.
std::string visible_text(std::string_view text);

}  // namespace kelva
