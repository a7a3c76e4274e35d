// The colours of each buffer's language on the screen: the syntax states of
// every line start kept per buffer across its changes, brought up to date
// only as far as the windows show and within a budget per redisplay, the
// rest done between keys; each shown line's styled text painted in the
// scheme's colours, text outside any style keeping the window's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

class AttributeLayer;
struct Buffer;

// The layer for LAYER_SYNTAX.
AttributeLayer* syntax_layer();
// Installs the layer in its slot and the listener that tells the states of
// every change.
void install_syntax_colouring();

// What is coloured, and how, follows the settings of syntax/buffer_language.h:
// each buffer's language, the scheme and the switch for colouring anywhere.

// The language's name for the mode line; empty when the buffer has none or
// nothing is coloured.
std::string buffer_language_name(Buffer* buffer);

// The bytes of text coloured at most in one redisplay.
constexpr std::size_t SYNTAX_REDISPLAY_BUDGET = 256 * 1024;
// Whether some window shows lines whose colours are not known yet.
bool syntax_work_pending();
// Colours, in steps of `budget` bytes, towards the lines the windows show,
// until all are known or `stop` says a key is waiting. True when colours
// that were missing are now known (a redisplay shows them).
bool colour_between_keys(std::size_t budget, bool (*stop)());

// The colouring state of one buffer, in bytes per line (for the benchmarks).
std::size_t syntax_bytes_per_line(Buffer* buffer);

}  // namespace kelva
