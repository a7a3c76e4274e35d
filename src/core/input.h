// The key readers: raw values (with keyboard-macro recording and replay),
// key codes, and command keys with the prefix keys joined to the next key.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/keys.h"

namespace kelva {

constexpr std::size_t MACRO_SIZE = 4096;

enum MacroMode { MACRO_IDLE = 0, MACRO_PLAYING = 1, MACRO_RECORDING = 2 };

struct KeyboardMacro {
    std::array<std::uint16_t, MACRO_SIZE> keys{};
    std::size_t play = 0;  // next key to play
    std::size_t end = 0;   // end of the recorded keys
    int repeat = 0;        // plays left, this one included
};

extern KeyboardMacro keyboard_macro;
extern MacroMode keyboard_macro_mode;
extern int lastkey;  // $lastkey: the last raw value taken from the terminal
extern int xpos;     // $xpos, $ypos: position of the last mouse event
extern int ypos;

// Makes the next read return this key (the pop-up display gives back the key
// that ended it).
void push_back_key(int value);
// Whether a key given back waits to be read.
bool key_pushed_back();

int read_raw_key();
// With the UTF-8 mode on, the whole character whose first byte was just read:
// the continuation bytes already waiting behind it are read as well, so that
// a typed or pasted character arrives as one text. Otherwise the byte alone.
std::string read_char_tail(int first);
KeyCode read_key();
KeyCode read_command_key();
// The text of the paste that read_key announced with PASTE_KEY, every line
// end in it (CR, LF or CR LF) made one line break (CR).
std::string take_pasted_text();
int key_to_char(KeyCode code);
KeyCode char_to_key(int c);

// What read_bound_key gives when the executing command line has no value for the key.
constexpr KeyCode NO_KEY = -1;

// The key a binding command acts on: parsed from the next argument of the
// executing command line; otherwise typed, read with read_key when raw (so
// that a prefix key itself can be bound), else with read_command_key.
KeyCode read_bound_key(bool raw);

// Asks question + " [y/n]? "; TRUE for y or Y, ABORT for the abort key,
// FALSE for anything else.
int ask_yes_no(std::string_view question);

void reset_input_state();

}  // namespace kelva
