/*
 * Converts between decimal text and int, accumulating in 64 bits so that long input is clamped
 * instead of overflowing.
 */
#include "text/values.h"

#include <climits>
#include <cstdint>

namespace kelva {

int to_int(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    if (i < text.size() && text[i] == '+') ++i;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap is one above INT_MAX so that "-2147483648" still reaches INT_MIN once negated.
        if (value > static_cast<std::int64_t>(INT_MAX) + 1)
            value = static_cast<std::int64_t>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    // Without a minus sign, a capped 2147483648 is still one too large.
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

std::string from_int(int value) { return std::to_string(value); }

}  // namespace kelva
