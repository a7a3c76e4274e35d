// The bindings the editor starts with, which the program hands to the binding
// table at start-up (install_default_bindings).
#pragma once

#include <array>
#include <cstddef>

#include "core/bindings.h"

namespace kelva {

// The built-in bindings, the two wheel keys and the Ctrl cursor and editing
// keys among them.
constexpr std::size_t NUM_DEFAULT_BINDINGS = 195;
static_assert(NUM_DEFAULT_BINDINGS < NUM_BINDING_SLOTS,
              "the table keeps an empty slot after the last");

// The built-in bindings in slot order.
extern const std::array<DefaultBinding, NUM_DEFAULT_BINDINGS> default_bindings;

}  // namespace kelva
