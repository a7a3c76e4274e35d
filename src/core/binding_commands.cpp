// The commands that change and show the key bindings.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/arguments.h"
#include "core/bindings.h"
#include "core/buffer_clear.h"
#include "core/command_loop.h"
#include "core/input.h"
#include "core/prompts.h"
#include "display/message.h"
#include "display/windows.h"
#include "terminal/terminal.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {

namespace {

constexpr std::size_t PROCEDURE_NAME_SIZE = 126;  // 125 characters typed
constexpr std::size_t APROPOS_SIZE = 127;         // 126 characters typed
constexpr std::size_t KEY_COLUMN = 25;            // where the keys of a listing line start

bool is_used(const KeyBinding& b) { return b.kind != BIND_NONE; }

// The special key that follows the binding of the command, if it has one.
KeyCode* special_key_of(CommandFunction fn) {
    if (fn == universal_argument) return &universal_key;
    if (fn == abort_command) return &abort_key;
    // The quoting command lives with the editing commands: know it by name.
    if (fn != nullptr && fn == find_command("quote-character")) return &quote_key;
    return nullptr;
}

bool is_bound_to(const KeyBinding& b, CommandFunction fn) {
    return b.kind == BIND_COMMAND && b.command == fn;
}

bool has_key(CommandFunction fn) {
    for (const KeyBinding& b : binding_table) {
        if (!is_used(b)) break;
        if (is_bound_to(b, fn)) return true;
    }
    return false;
}

void unbind_command(CommandFunction fn) {
    std::size_t i = 0;
    while (i < NUM_BINDING_SLOTS && is_used(binding_table[i])) {
        // The slot then holds the moved last binding, which is examined next.
        if (is_bound_to(binding_table[i], fn))
            unbind_code(binding_table[i].code);
        else
            ++i;
    }
}

bool has_room_for(KeyCode c) {
    return find_binding(c) != nullptr || binding_count() < NUM_BINDING_SLOTS - 1;
}

int table_full() {
    message("Binding table FULL!");
    return FALSE;
}

void flush_terminal() {
    if (term != nullptr) term->flush();
}

// The listing lines of a name's keys: the name with its first key at
// KEY_COLUMN, then a line for each further key; none when it has no key.
template <typename IsTarget>
std::vector<std::string> key_lines(std::string_view name, IsTarget is_target) {
    std::vector<std::string> lines;
    std::string line(name);
    for (const KeyBinding& b : binding_table) {
        if (!is_used(b)) break;
        if (!is_target(b)) continue;
        if (line.size() < KEY_COLUMN) line.resize(KEY_COLUMN, ' ');
        line += key_to_text(b.code);
        lines.push_back(std::move(line));
        line.clear();
    }
    return lines;
}

bool append_lines(Buffer* list, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        if (append_line(list, line) != TRUE) return false;
    return true;
}

// describe-bindings and apropos: every command and procedure whose name
// contains the filter, with its keys, shown in "Binding list".
int build_binding_list(std::string_view filter) {
    Buffer* list = find_buffer("Binding list", true, BUF_INVISIBLE);
    if (list == nullptr || clear_buffer(list) != TRUE) {
        message("Can not display binding list");
        return FALSE;
    }
    message("[Building binding list]");
    auto wanted = [filter](std::string_view name) {
        return !name.empty() && name.find(filter) != std::string_view::npos;
    };
    for (const NamedCommand& entry : named_commands()) {
        if (!wanted(entry.name)) continue;
        auto lines = key_lines(
            entry.name, [&entry](const KeyBinding& b) { return is_bound_to(b, entry.function); });
        if (lines.empty()) lines.emplace_back(entry.name);
        if (!append_lines(list, lines)) return FALSE;
    }
    bool first = true;
    for (Buffer* bp = buffer_list; bp != nullptr; bp = bp->next) {
        std::string_view name = bp->name.view();
        if (!name.starts_with('[') || !wanted(name)) continue;
        auto lines = key_lines(name, [bp](const KeyBinding& b) {
            return b.kind == BIND_PROCEDURE && b.procedure == bp;
        });
        if (!append_lines(list, lines)) return FALSE;
        // The empty line comes after the first procedure's key lines, and
        // before its name line when it has no key.
        if (first && append_line(list, "") != TRUE) return FALSE;
        first = false;
        if (lines.empty() && append_line(list, name) != TRUE) return FALSE;
    }
    popup_buffer(list);
    message_erase();
    return TRUE;
}

}  // namespace

int bind_to_key(int /*f*/, int /*n*/) {
    CommandFunction fn = ask_command_name(": bind-to-key ");
    if (fn == nullptr) {
        message("[No such function]");
        return FALSE;
    }
    if (!from_command_line) {
        echo_text(" ");
        flush_terminal();
    }
    // Prefix keys and the special keys are read as they come, so that a
    // prefix key itself can be bound.
    bool raw =
        fn == meta_prefix || fn == ctlx_prefix || fn == universal_argument || fn == abort_command;
    KeyCode c = read_bound_key(raw);
    if (c == NO_KEY) return FALSE;
    if (!from_command_line) {
        echo_text(key_to_text(c));
        flush_terminal();
    }
    KeyCode* special = special_key_of(fn);
    // Checked first, so that a refused binding leaves the table and the special keys alone.
    if (!has_room_for(c) && !(special != nullptr && has_key(fn))) return table_full();
    if (special != nullptr) {
        // Such a command is bound to one key at a time.
        unbind_command(fn);
        *special = c;
    }
    if (bind_key(c, BIND_COMMAND, fn, nullptr) != TRUE) return table_full();
    if (fn == meta_prefix) sterm = isterm = c;
    return TRUE;
}

int macro_to_key(int /*f*/, int /*n*/) {
    std::string name;
    int status = ask_reply(": macro-to-key ", name, PROCEDURE_NAME_SIZE);
    if (status != TRUE) return status;
    Buffer* procedure = find_buffer("[" + name + "]", false, 0);
    if (procedure == nullptr) {
        message("Macro not defined");
        return FALSE;
    }
    message(": macro-to-key %s ", name);
    KeyCode c = read_bound_key(false);
    if (c == NO_KEY) return FALSE;
    echo_text(key_to_text(c));
    flush_terminal();
    if (!has_room_for(c)) return table_full();
    if (bind_key(c, BIND_PROCEDURE, nullptr, procedure) != TRUE) return table_full();
    return TRUE;
}

int unbind_key(int /*f*/, int /*n*/) {
    message(": unbind-key ");
    KeyCode c = read_bound_key(false);
    if (c == NO_KEY) return FALSE;
    echo_text(key_to_text(c));
    flush_terminal();
    if (unbind_code(c) != TRUE) {
        message("[Key not bound]");
        return FALSE;
    }
    return TRUE;
}

int describe_key(int /*f*/, int /*n*/) {
    message(": describe-key ");
    KeyCode c = read_bound_key(false);
    if (c == NO_KEY) return FALSE;
    echo_text(key_to_text(c));
    echo_text(" ");
    const KeyBinding* b = find_binding(c);
    std::string name = b != nullptr ? binding_name(*b) : std::string();
    echo_text(name.empty() ? "Not Bound" : name);
    flush_terminal();
    return TRUE;
}

int describe_bindings(int /*f*/, int /*n*/) { return build_binding_list(""); }

int apropos(int /*f*/, int /*n*/) {
    std::string filter;
    int status = ask_reply("Apropos string: ", filter, APROPOS_SIZE);
    if (status != TRUE) return status;
    return build_binding_list(filter);
}

}  // namespace kelva
