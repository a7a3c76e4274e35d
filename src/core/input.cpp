#include "core/input.h"

#include <string>

#include "core/arguments.h"
#include "core/bindings.h"
#include "display/display.h"
#include "display/first_screen.h"
#include "display/message.h"
#include "terminal/key_sequences.h"
#include "terminal/terminal.h"
#include "text/chars.h"
#include "text/records.h"
#include "text/state.h"
#include "text/utf8.h"

namespace kelva {

KeyboardMacro keyboard_macro;
MacroMode keyboard_macro_mode = MACRO_IDLE;
int lastkey = 0;
int xpos = 0;
int ypos = 0;

namespace {

bool pushed_back = false;
int pushed_key = 0;

// Prefix keys are recognised by the function bound to them, not by fixed codes, so they keep
// working after being bound elsewhere.
bool bound_to(KeyCode c, CommandFunction fn) {
    const KeyBinding* b = find_binding(c);
    return b != nullptr && b->kind == BIND_COMMAND && b->command == fn;
}

}  // namespace

int meta_prefix(int f, int n);
int ctlx_prefix(int f, int n);

void push_back_key(int value) {
    pushed_key = value;
    pushed_back = true;
}

bool key_pushed_back() { return pushed_back; }

// Replaying three keys with repeat 2 returns keys 0 to 2, drops repeat to 1, rewinds and returns
// them again. The next call drops repeat to 0, leaves replay mode and falls through to the
// ordinary sources. An empty macro ends at once, whatever its repeat. Replayed keys leave lastkey
// unchanged.
int read_raw_key() {
    if (keyboard_macro_mode == MACRO_PLAYING) {
        if (keyboard_macro.play < keyboard_macro.end)
            return keyboard_macro.keys[keyboard_macro.play++];
        if (--keyboard_macro.repeat > 0) {
            keyboard_macro.play = 0;
            if (keyboard_macro.end > 0) return keyboard_macro.keys[keyboard_macro.play++];
        }
        keyboard_macro_mode = MACRO_IDLE;
        update(false);
    }
    int value;
    bool fresh = !pushed_back;
    if (pushed_back) {
        pushed_back = false;
        value = pushed_key;
    } else {
        value = term->get_char();
    }
    lastkey = value;
    // A pushed-back key was recorded when it was first read; a paste is
    // text, not a key, and a macro holds keys only.
    if (fresh && keyboard_macro_mode == MACRO_RECORDING && value != PASTE_KEY) {
        keyboard_macro.keys[keyboard_macro.end++] = static_cast<std::uint16_t>(value);
        // Recording stops by itself once 4095 keys are stored, so the index never reaches the end
        // of the array.
        if (keyboard_macro.end >= MACRO_SIZE - 1) {
            keyboard_macro_mode = MACRO_IDLE;
            term->beep();
        }
    }
    return value;
}

std::string read_char_tail(int first) {
    std::string text(1, static_cast<char>(first));
    if (!utf8_mode) return text;
    int length = utf8_sequence_length(static_cast<unsigned char>(first));
    while (static_cast<int>(text.size()) < length) {
        // Only what has already arrived: a lone first byte must not wait.
        bool waiting =
            pushed_back ||
            (keyboard_macro_mode == MACRO_PLAYING && keyboard_macro.play < keyboard_macro.end) ||
            (term != nullptr && term->typeahead());
        if (!waiting) break;
        int next = read_raw_key();
        // A continuation byte has the top bits 10. After 0xC3, the value 0xA9 passes and joins the
        // text, while "a" (0x61) fails, is given back and ends the character early.
        if ((next & ~0xFF) != 0 || (next & 0xC0) != 0x80) {
            push_back_key(next);
            break;
        }
        text += static_cast<char>(next);
    }
    return text;
}

KeyCode read_key() {
    int v = read_raw_key();
    end_first_screen();
    if (v == PASTE_KEY) return v;
    if (v == 0) {
        int high = read_raw_key();
        if (high & (KEY_MOUSE >> 8)) {
            xpos = read_raw_key();
            ypos = read_raw_key();
        }
        v = read_raw_key() | (high << 8);
    }
    int low = v & 0xFF;
    if (low < 32 || low == 127) v = (v & ~0xFF) | (low ^ 0x40) | KEY_CTRL;
    return v;
}

KeyCode read_command_key() {
    KeyCode c = read_key();
    KeyCode prefix = bound_to(c, meta_prefix) ? KEY_META : bound_to(c, ctlx_prefix) ? KEY_CTLX : 0;
    if (prefix == 0) return c;
    // The second key is read with read_key, so prefixes do not stack. Its low byte is raised to
    // upper case, which makes "a" and "A" the same key after a prefix.
    KeyCode next = read_key();
    return (next & ~0xFF) | to_upper(next & 0xFF) | prefix;
}

std::string take_pasted_text() {
    std::string text = term != nullptr ? term->take_paste() : std::string();
    // Every line end the terminal may send (CR, LF or CR LF) is one line break.
    std::size_t out = 0;
    // The text is compacted in place, as out never overtakes the reading position. An LF is
    // dropped only directly after a CR: CR LF LF gives two breaks, because the first LF clears the
    // flag.
    bool after_cr = false;
    for (char c : text) {
        bool lf = c == '\n';
        if (!(lf && after_cr)) text[out++] = lf ? '\r' : c;
        after_cr = c == '\r';
    }
    text.resize(out);
    return text;
}

int key_to_char(KeyCode code) {
    if (code & KEY_CTRL) {
        int ch = code & 0xFF;
        if (ch == ' ') return 0;
        // Flipping bit 0x40 undoes the folding in read_key: control "M" is 77 and gives 13 again.
        // Control-space is handled apart, since it stands for 0.
        return (code & ~KEY_CTRL) ^ 0x40;
    }
    if (code & KEY_FN) return code & 0xFF;
    return code;
}

KeyCode char_to_key(int c) {
    if (c == 0) return KEY_CTRL | ' ';
    if ((c >= 1 && c <= 31) || c == 127) return KEY_CTRL | (c ^ 0x40);
    return c;
}

KeyCode read_bound_key(bool raw) {
    if (from_command_line) {
        // A key name is short; anything past this is not part of one.
        constexpr std::size_t KEY_ARGUMENT_SIZE = 128;
        std::string name;
        if (next_command_line_argument(name, KEY_ARGUMENT_SIZE) != TRUE) return NO_KEY;
        return text_to_key(name);
    }
    return raw ? read_key() : read_command_key();
}

int ask_yes_no(std::string_view question) {
    message("%s [y/n]? ", question);
    KeyCode c = read_command_key();
    if (c == abort_key) return ABORT;
    return (c == 'y' || c == 'Y') ? TRUE : FALSE;
}

void reset_input_state() {
    keyboard_macro = KeyboardMacro{};
    keyboard_macro_mode = MACRO_IDLE;
    lastkey = 0;
    xpos = ypos = 0;
    pushed_back = false;
    pushed_key = 0;
    escape_wait_ms = DEFAULT_ESCAPE_WAIT_MS;
}

const StateReset input_state_reset{Floor::CORE, "input", reset_input_state};

}  // namespace kelva
