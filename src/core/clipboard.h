// Every kill and copy also reaches the terminal's clipboard, so that it can be
// pasted in other programs: after each command, a kill that grew is sent
// whole, its line breaks as line feeds.
#pragma once

#include <cstddef>

namespace kelva {

// The most text sent at once, before encoding: terminals drop longer
// sequences, some of them without a word.
constexpr std::size_t CLIPBOARD_LIMIT = 100000;

extern bool clipflag;  // $clipflag: kills go to the terminal's clipboard

// Sends the current kill when it changed since the last call; a kill above
// the limit is left out with a message.
void clipboard_sync();

void reset_clipboard_state();

}  // namespace kelva
