// Macro values are texts; these are the conversions between texts and numbers.
#pragma once

#include <string>
#include <string_view>

namespace kelva {

// Skips spaces and tabs, takes an optional "-" and then an optional "+", and
// reads decimal digits up to the first other character; no digits give 0.
// Values beyond 32 bits are held at the nearest limit.
int to_int(std::string_view text);
std::string from_int(int value);

}  // namespace kelva
