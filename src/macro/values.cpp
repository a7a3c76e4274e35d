/*
 * Decides truth by a text's first letter, else by its number, and escapes values for display.
 */
#include "macro/values.h"

#include "text/utf8.h"

namespace kelva {

bool to_bool(std::string_view text) {
    if (!text.empty() && text[0] == 'F') return false;
    if (!text.empty() && text[0] == 'T') return true;
    return to_int(text) != 0;
}

std::string visible_text(std::string_view text) { return escaped_text(text); }

}  // namespace kelva
