// Words: which characters make them up.
#pragma once

namespace kelva {

// A word character: one of $wchars when that is set, else a letter by the
// case tables, a digit or "_".
bool is_word_char(int c);

}  // namespace kelva
