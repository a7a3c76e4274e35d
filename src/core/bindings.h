// The binding table from keys to commands or procedures, and the special keys
// that the input code compares against directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/command_table.h"
#include "text/keys.h"

namespace kelva {

struct Buffer;

enum BindingKind : std::int16_t { BIND_NONE = 0, BIND_COMMAND = 1, BIND_PROCEDURE = 2 };

struct KeyBinding {
    std::int16_t code = 0;
    BindingKind kind = BIND_NONE;
    CommandFunction command = nullptr;  // target of BIND_COMMAND
    Buffer* procedure = nullptr;        // target of BIND_PROCEDURE
};

constexpr std::size_t NUM_BINDING_SLOTS = 300;
// The built-in bindings, the two wheel keys and the Ctrl cursor and editing
// keys among them.
constexpr std::size_t NUM_DEFAULT_BINDINGS = 190;

// Used slots are contiguous from the first and followed by a BIND_NONE slot.
extern std::array<KeyBinding, NUM_BINDING_SLOTS> binding_table;

struct DefaultBinding {
    const char* key;
    CommandFunction command;
};
// The built-in bindings in slot order.
extern const std::array<DefaultBinding, NUM_DEFAULT_BINDINGS> default_bindings;

// Special keys: each follows the binding of its command.
extern KeyCode universal_key;  // ^U, universal-argument
extern KeyCode abort_key;      // ^G, abort-command
extern KeyCode quote_key;      // ^Q, quote-character

// Fills the table with the default bindings and resets the special keys.
void init_bindings();

KeyBinding* find_binding(KeyCode code);
// Number of used slots.
std::size_t binding_count();
// Binds code to a command or procedure: replaces an existing binding in place
// or appends one. FALSE when the table is full.
int bind_key(KeyCode code, BindingKind kind, CommandFunction command, Buffer* procedure);
int unbind_code(KeyCode code);
void unbind_procedure(Buffer* buffer);
// The name of what a binding runs, or an empty string when it names nothing.
std::string binding_name(const KeyBinding& binding);
int set_binding_by_name(KeyBinding& binding, std::string_view name);
// binding_name of the binding of text_to_key(text), or "ERROR".
std::string key_binding_name(std::string_view text);

}  // namespace kelva
