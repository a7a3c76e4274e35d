// Key codes: a character byte plus flag bits, and their text form ("^X^C",
// "M-Z", "FNP") which parses back to the same code.
#pragma once

#include <string>
#include <string_view>

namespace kelva {

using KeyCode = int;

constexpr KeyCode KEY_CTRL = 0x100;
constexpr KeyCode KEY_META = 0x200;
constexpr KeyCode KEY_CTLX = 0x400;
constexpr KeyCode KEY_FN = 0x800;
constexpr KeyCode KEY_MOUSE = 0x1000;
constexpr KeyCode KEY_SHIFT = 0x2000;
constexpr KeyCode KEY_ALT = 0x4000;
constexpr KeyCode KEY_FLAGS = 0x7F00;

constexpr std::size_t MAX_KEY_TEXT = 14;

// The text of a key, at most MAX_KEY_TEXT characters.
std::string key_to_text(KeyCode code);
// Parses a key name; anything after the key's character is ignored. When
// consumed is given it receives the number of characters the name used.
KeyCode text_to_key(std::string_view text, std::size_t* consumed = nullptr);

}  // namespace kelva
