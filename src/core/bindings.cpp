// The binding table. Used slots are kept contiguous from the first, with an
// empty slot after the last, so there is room for NUM_BINDING_SLOTS - 1 keys.
// Slots have no order: a new key is appended and an unbinding moves the last
// binding into the freed slot, so every change costs a constant amount; an
// index by key code, kept up to date by the same changes, finds a key's slot
// at once.
#include "core/bindings.h"

#include <algorithm>
#include <cstdint>

#include "display/message.h"
#include "text/buffers.h"
#include "text/records.h"
#include "text/state.h"

namespace kelva {

std::array<KeyBinding, NUM_BINDING_SLOTS> binding_table;

KeyCode universal_key = KEY_CTRL | 'U';
KeyCode abort_key = KEY_CTRL | 'G';
KeyCode quote_key = KEY_CTRL | 'Q';

namespace {

constexpr std::size_t MAX_BOUND_KEYS = NUM_BINDING_SLOTS - 1;

std::span<const DefaultBinding> default_bindings;

bool is_used(const KeyBinding& b) { return b.kind != BIND_NONE; }

// Each key code's slot + 1, or 0 when the key is not bound.
std::array<std::uint16_t, 1 << 16> slot_of{};

std::uint16_t& slot_entry(std::int16_t code) { return slot_of[static_cast<std::uint16_t>(code)]; }

void index_slot(std::size_t slot) {
    slot_entry(binding_table[slot].code) = static_cast<std::uint16_t>(slot + 1);
}

}  // namespace

void install_default_bindings(std::span<const DefaultBinding> bindings) {
    default_bindings = bindings;
}

void init_bindings() {
    binding_table.fill(KeyBinding{});
    std::size_t slot = 0;
    for (const DefaultBinding& d :
         default_bindings.first(std::min(default_bindings.size(), MAX_BOUND_KEYS))) {
        KeyBinding& b = binding_table[slot++];
        b.code = static_cast<std::int16_t>(text_to_key(d.key));
        b.kind = BIND_COMMAND;
        b.command = d.command;
    }
    // The index is 128 KB, zero as the program starts: clearing it then would
    // only cost the first screen a page fault for each of its pages.
    static bool index_untouched = true;
    if (!index_untouched) slot_of.fill(0);
    index_untouched = false;
    for (std::size_t i = 0; i < slot; ++i) index_slot(i);
    universal_key = text_to_key("^U");
    abort_key = text_to_key("^G");
    quote_key = text_to_key("^Q");
}

const StateReset bindings_state_reset{Floor::CORE, "bindings", init_bindings};

KeyBinding* find_binding(KeyCode code) {
    // A slot holds 16 bits of a code: a larger one is never bound.
    if (code != static_cast<std::int16_t>(code)) return nullptr;
    std::uint16_t slot = slot_entry(static_cast<std::int16_t>(code));
    return slot == 0 ? nullptr : &binding_table[slot - 1];
}

std::size_t binding_count() {
    std::size_t n = 0;
    while (n < NUM_BINDING_SLOTS && is_used(binding_table[n])) ++n;
    return n;
}

int bind_key(KeyCode code, BindingKind kind, CommandFunction command, Buffer* procedure) {
    // An empty or targetless slot would end the run of used slots early.
    bool has_target = (kind == BIND_COMMAND && command != nullptr) ||
                      (kind == BIND_PROCEDURE && procedure != nullptr);
    if (!has_target) return FALSE;
    KeyBinding* b = find_binding(code);
    if (b == nullptr) {
        std::size_t count = binding_count();
        if (count >= MAX_BOUND_KEYS) return FALSE;
        b = &binding_table[count];
        b->code = static_cast<std::int16_t>(code);
        index_slot(count);
    }
    b->kind = kind;
    b->command = kind == BIND_COMMAND ? command : nullptr;
    b->procedure = kind == BIND_PROCEDURE ? procedure : nullptr;
    return TRUE;
}

int unbind_code(KeyCode code) {
    KeyBinding* b = find_binding(code);
    if (b == nullptr) return FALSE;
    KeyBinding& last = binding_table[binding_count() - 1];
    slot_entry(b->code) = 0;
    *b = last;
    last = KeyBinding{};
    if (b != &last) index_slot(static_cast<std::size_t>(b - binding_table.data()));
    return TRUE;
}

void unbind_procedure(Buffer* buffer) {
    std::size_t i = 0;
    while (i < NUM_BINDING_SLOTS && is_used(binding_table[i])) {
        const KeyBinding& b = binding_table[i];
        // The slot then holds the moved last binding, which is examined next.
        if (b.kind == BIND_PROCEDURE && b.procedure == buffer)
            unbind_code(b.code);
        else
            ++i;
    }
}

std::string binding_name(const KeyBinding& binding) {
    switch (binding.kind) {
        case BIND_COMMAND: {
            const char* name = command_name(binding.command);
            return name != nullptr ? name : "";
        }
        case BIND_PROCEDURE:
            // The buffer may have gone; only a listed buffer is looked at.
            for (Buffer* bp = buffer_list; bp != nullptr; bp = bp->next)
                if (bp == binding.procedure) return bp->name.str();
            return "";
        case BIND_NONE:
            break;
    }
    return "";
}

int set_binding_by_name(KeyBinding& binding, std::string_view name) {
    if (name.empty()) {
        binding.kind = BIND_NONE;
        binding.command = nullptr;
        binding.procedure = nullptr;
        return TRUE;
    }
    if (CommandFunction fn = find_command(name)) {
        binding.kind = BIND_COMMAND;
        binding.command = fn;
        binding.procedure = nullptr;
        return TRUE;
    }
    std::string buffer_name = "[";
    buffer_name += name;
    buffer_name += ']';
    if (Buffer* bp = find_buffer(buffer_name, false, 0)) {
        binding.kind = BIND_PROCEDURE;
        binding.command = nullptr;
        binding.procedure = bp;
        return TRUE;
    }
    message("[No such function]");
    return FALSE;
}

std::string key_binding_name(std::string_view text) {
    const KeyBinding* b = find_binding(text_to_key(text));
    if (b == nullptr) return "ERROR";
    std::string name = binding_name(*b);
    return name.empty() ? "ERROR" : name;
}

}  // namespace kelva
