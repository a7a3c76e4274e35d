#include "terminal/key_sequences.h"

#include <algorithm>
#include <cstring>

#include "text/records.h"
#include "text/report.h"

namespace kelva {

std::array<KeySequenceNode, KEY_SEQUENCE_NODES> key_sequence_pool;
std::size_t key_sequence_nodes_used = 0;
std::array<bool, 256> sequence_start{};

int add_key_sequence(std::string_view sequence, KeyCode code) {
    if (sequence.size() < 2) return FALSE;

    // Follow the bytes already known; the new nodes hang off the last node visited.
    std::size_t i = 0;
    KeySequenceNode* last = nullptr;
    if (key_sequence_nodes_used > 0) {
        KeySequenceNode* node = &key_sequence_pool[0];
        while (i < sequence.size()) {
            if (node->ch == static_cast<unsigned char>(sequence[i])) {
                ++i;
                if (node->child == nullptr) {
                    // Equal to a complete sequence, or longer than one, which the
                    // shorter would always win against.
                    return i == sequence.size() ? TRUE : FALSE;
                }
                node = node->child;
            } else if (node->sibling != nullptr) {
                node = node->sibling;
            } else {
                break;
            }
        }
        // Every byte matched: a prefix of a longer sequence, never delivered.
        if (i == sequence.size()) return TRUE;
        last = node;
    }

    std::size_t remaining = sequence.size() - i;
    if (remaining > KEY_SEQUENCE_NODES - key_sequence_nodes_used) {
        report("No more room for key entries.");
        return FALSE;
    }
    if (i == 0) sequence_start[static_cast<unsigned char>(sequence[0])] = true;

    KeySequenceNode* previous = nullptr;
    for (; i < sequence.size(); ++i) {
        KeySequenceNode* node = &key_sequence_pool[key_sequence_nodes_used++];
        *node = KeySequenceNode{};
        node->ch = static_cast<unsigned char>(sequence[i]);
        node->code = code;
        if (previous != nullptr) {
            previous->child = node;
        } else if (last != nullptr) {
            last->sibling = node;
        }
        previous = node;
    }
    return TRUE;
}

int escape_wait_ms = DEFAULT_ESCAPE_WAIT_MS;

void reset_key_sequences() {
    key_sequence_pool.fill(KeySequenceNode{});
    key_sequence_nodes_used = 0;
    sequence_start.fill(false);
}

bool InputQueue::append(int value) {
    if (write >= slots.size()) return false;
    slots[write++] = value;
    return true;
}

int InputQueue::take() {
    int value = slots[read++];
    if (read == write) clear();
    return value;
}

std::size_t ByteSource::read_block(char* out, std::size_t size, int /*timeout_ms*/) {
    if (size == 0) return 0;
    int b = read_byte_timed();
    if (b == NO_BYTE) return 0;
    out[0] = static_cast<char>(b);
    return 1;
}

int ByteSource::next_byte() {
    if (unread_at_ < unread_.size()) return static_cast<unsigned char>(unread_[unread_at_++]);
    return read_byte();
}

int ByteSource::next_byte_timed() {
    if (unread_at_ < unread_.size()) return static_cast<unsigned char>(unread_[unread_at_++]);
    return read_byte_timed();
}

int ByteSource::waiting() {
    if (unread_at_ < unread_.size()) return static_cast<int>(unread_.size() - unread_at_);
    return bytes_available();
}

std::size_t ByteSource::next_block(char* out, std::size_t size, int timeout_ms) {
    if (unread_at_ < unread_.size()) {
        std::size_t n = std::min(size, unread_.size() - unread_at_);
        std::memcpy(out, unread_.data() + unread_at_, n);
        unread_at_ += n;
        return n;
    }
    return read_block(out, size, timeout_ms);
}

void ByteSource::unread(std::string_view bytes) {
    if (bytes.empty()) return;
    unread_.erase(0, unread_at_);
    unread_at_ = 0;
    unread_.insert(0, bytes);
}

namespace {

constexpr unsigned char ESC = 0x1b;

// A unit longer than this is no sequence any terminal sends: it is read to
// its end and dropped.
constexpr std::size_t MAX_SEQUENCE = 32;

enum class TrieMatch { NONE, PREFIX, COMPLETE };

// How the bytes stand against the known sequences.
TrieMatch match_trie(std::string_view bytes, KeyCode& code) {
    if (key_sequence_nodes_used == 0 || bytes.empty()) return TrieMatch::NONE;
    const KeySequenceNode* node = &key_sequence_pool[0];
    for (std::size_t i = 0;; ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        while (node != nullptr && node->ch != b) node = node->sibling;
        if (node == nullptr) return TrieMatch::NONE;
        if (i + 1 == bytes.size()) {
            if (node->child != nullptr) return TrieMatch::PREFIX;
            code = node->code;
            return TrieMatch::COMPLETE;
        }
        if (node->child == nullptr) return TrieMatch::NONE;
        node = node->child;
    }
}

struct Queuer {
    InputQueue& queue;
    int beeps = 0;
    void put(int value) {
        if (!queue.append(value)) ++beeps;
    }
    void put_bytes(std::string_view bytes) {
        for (char c : bytes) put(static_cast<unsigned char>(c));
    }
};

bool is_parameter(int b) { return b >= 0x30 && b <= 0x3f; }
bool is_intermediate(int b) { return b >= 0x20 && b <= 0x2f; }
bool is_final(int b) { return b >= 0x40 && b <= 0x7e; }

// Parses "n;n;...": every field a decimal number of at most five digits (an
// empty field is 0). False for anything else.
bool parse_numbers(std::string_view text, int* numbers, int max, int& count) {
    count = 0;
    std::size_t i = 0;
    for (;;) {
        if (count == max) return false;
        int value = 0;
        int digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            if (++digits > 5) return false;
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        numbers[count++] = value;
        if (i == text.size()) return true;
        if (text[i] != ';') return false;
        ++i;
    }
}

KeyCode modifier_flags(int modifier) {
    int bits = modifier - 1;
    KeyCode flags = 0;
    if (bits & 1) flags |= KEY_SHIFT;
    if (bits & 2) flags |= KEY_ALT;
    if (bits & 4) flags |= KEY_CTRL;
    return flags;
}

// The keys of the standard final letters and of the numbers before "~",
// for terminals whose entry does not list them.
KeyCode standard_letter_key(char final) {
    switch (final) {
        case 'A':
            return KEY_FN | 'P';
        case 'B':
            return KEY_FN | 'N';
        case 'C':
            return KEY_FN | 'F';
        case 'D':
            return KEY_FN | 'B';
        case 'H':
            return KEY_FN | '<';
        case 'F':
            return KEY_FN | '>';
        case 'P':
            return KEY_FN | '1';
        case 'Q':
            return KEY_FN | '2';
        case 'R':
            return KEY_FN | '3';
        case 'S':
            return KEY_FN | '4';
        case 'Z':
            return KEY_SHIFT | KEY_CTRL | 'i';  // back tab
        default:
            return 0;
    }
}

KeyCode standard_tilde_key(int number) {
    switch (number) {
        case 1:
        case 7:
            return KEY_FN | '<';
        case 2:
            return KEY_FN | 'C';
        case 3:
            return KEY_FN | 'D';
        case 4:
        case 8:
            return KEY_FN | '>';
        case 5:
            return KEY_FN | 'Z';
        case 6:
            return KEY_FN | 'V';
        case 11:
            return KEY_FN | '1';
        case 12:
            return KEY_FN | '2';
        case 13:
            return KEY_FN | '3';
        case 14:
            return KEY_FN | '4';
        case 15:
            return KEY_FN | '5';
        case 17:
            return KEY_FN | '6';
        case 18:
            return KEY_FN | '7';
        case 19:
            return KEY_FN | '8';
        case 20:
            return KEY_FN | '9';
        case 21:
            return KEY_FN | '0';
        case 23:
            return KEY_SHIFT | KEY_FN | '1';
        case 24:
            return KEY_SHIFT | KEY_FN | '2';
        default:
            return 0;
    }
}

// The keypad in application mode sends SS3 with a letter for each key; they
// are the characters on the keys.
int keypad_character(char final) {
    if (final >= 'p' && final <= 'y') return '0' + (final - 'p');
    switch (final) {
        case 'M':
            return '\r';
        case 'X':
            return '=';
        case 'j':
            return '*';
        case 'k':
            return '+';
        case 'l':
            return ',';
        case 'm':
            return '-';
        case 'n':
            return '.';
        case 'o':
            return '/';
        default:
            return 0;
    }
}

// The key of an unmodified sequence: the entry's own first, else the standard one.
KeyCode base_key(std::string_view unmodified, KeyCode standard) {
    KeyCode code = 0;
    if (match_trie(unmodified, code) == TrieMatch::COMPLETE) return code;
    return standard;
}

// A cursor, editing or function key, plain or with modifiers: ESC [ X,
// ESC [ 1 ; m X, ESC O X, ESC O m X (older terminals), ESC [ n ~ and
// ESC [ n ; m ~. 0 when the unit is none of them.
KeyCode modified_key(std::string_view unit) {
    bool csi = unit[1] == '[';
    char final = unit.back();
    std::string_view parameters = unit.substr(2, unit.size() - 3);
    int numbers[2] = {0, 0};
    int count = 0;
    if (!parameters.empty() && !parse_numbers(parameters, numbers, 2, count)) return 0;
    int modifier = 1;
    KeyCode base = 0;
    if (final == '~') {
        if (!csi || count == 0) return 0;
        if (count == 2) modifier = numbers[1];
        std::string plain = "\x1b[" + std::to_string(numbers[0]) + "~";
        base = base_key(plain, standard_tilde_key(numbers[0]));
    } else {
        if (count == 2) {
            if (numbers[0] != 1) return 0;
            modifier = numbers[1];
        } else if (count == 1) {
            // ESC [ 1 X is the plain key; ESC O m X is an older terminal's modified one.
            if (!csi)
                modifier = numbers[0];
            else if (numbers[0] != 1)
                return 0;
        }
        const char plain_csi[] = {'\x1b', '[', final};
        const char plain_ss3[] = {'\x1b', 'O', final};
        KeyCode code = 0;
        if (match_trie(std::string_view(plain_csi, 3), code) == TrieMatch::COMPLETE ||
            match_trie(std::string_view(plain_ss3, 3), code) == TrieMatch::COMPLETE) {
            base = code;
        } else {
            base = standard_letter_key(final);
        }
    }
    if (base == 0 || modifier < 1 || modifier > 8) return 0;
    return base | modifier_flags(modifier);
}

// An SGR mouse report, ESC [ < b ; x ; y M (press or motion) or m
// (release), as the extended key form. False for a report that is malformed
// or that no key stands for.
bool queue_mouse_report(std::string_view unit, Queuer& out) {
    char final = unit.back();
    if (final != 'M' && final != 'm') return false;
    int numbers[3];
    int count = 0;
    if (!parse_numbers(unit.substr(3, unit.size() - 4), numbers, 3, count) || count != 3)
        return false;
    int b = numbers[0];
    int x = numbers[1];
    int y = numbers[2];
    // Counted from 1, and within what a terminal's geometry can hold.
    if (x < 1 || y < 1 || x > 0x7FFF || y > 0x7FFF) return false;
    bool release = final == 'm';
    bool motion = (b & 32) != 0;
    bool wheel = (b & 64) != 0;
    int button = b & 3;
    if (b & 128) return false;  // the extra buttons stand for no key
    KeyCode code = 0;
    if (wheel) {
        if (release || motion || button > 1) return false;
        code = button == 0 ? MOUSE_WHEEL_UP : MOUSE_WHEEL_DOWN;
    } else if (motion) {
        if (release || button != 2) return false;
        code = MOUSE_RIGHT_DRAG;
    } else if (button == 0) {
        code = release ? MOUSE_LEFT_RELEASE : MOUSE_LEFT_PRESS;
    } else if (button == 2) {
        code = release ? MOUSE_RIGHT_RELEASE : MOUSE_RIGHT_PRESS;
    } else {
        return false;
    }
    if (b & 4) code |= KEY_SHIFT;
    if (b & 16) code |= KEY_CTRL;
    out.put(0);
    out.put((code >> 8) & 0xFF);
    out.put(x - 1);
    out.put(y - 1);
    out.put(code & 0xFF);
    return true;
}

constexpr std::string_view PASTE_START = "\x1b[200~";
constexpr std::string_view PASTE_END = "\x1b[201~";

// Decodes a whole unit that the trie does not know; false when it is unknown.
bool decode_unit(ByteSource& source, std::string_view unit, Queuer& out, std::string* paste) {
    if (unit == PASTE_START) {
        std::string discarded;
        std::string& text = paste != nullptr ? *paste : discarded;
        read_paste(source, text);
        if (paste != nullptr) out.put(PASTE_KEY);
        return true;
    }
    // The end of a paste whose start was not seen: nothing to do.
    if (unit == PASTE_END) return true;
    if (unit[1] == '[' && unit.size() > 3 && unit[2] == '<') {
        // A malformed report is dropped quietly: pointer motion must not ring the bell.
        queue_mouse_report(unit, out);
        return true;
    }
    if (unit == "\x1b[M") {
        // An old-style mouse report: three raw bytes follow, which are part of it.
        for (int i = 0; i < 3; ++i)
            if (source.next_byte_timed() == ByteSource::NO_BYTE) break;
        return true;
    }
    if (unit[1] == 'O' && unit.size() == 3) {
        if (int c = keypad_character(unit[2])) {
            out.put(c);
            return true;
        }
    }
    if (KeyCode code = modified_key(unit)) {
        out.put(code);
        return true;
    }
    return false;
}

// Reads the rest of a control sequence (ESC [) or SS3 sequence (ESC O) as one
// unit and queues what it stands for.
void read_unit(ByteSource& source, std::string unit, Queuer& out, std::string* paste) {
    bool in_intermediates = false;
    bool overlong = false;
    for (;;) {
        KeyCode code = 0;
        TrieMatch match = match_trie(unit, code);
        if (match == TrieMatch::COMPLETE) {
            out.queue.clear();
            out.put(code);
            return;
        }
        bool complete = unit.size() > 2 && is_final(static_cast<unsigned char>(unit.back()));
        // The Linux console's function keys, ESC [ [ A to ESC [ [ E, have one byte more.
        if (unit == "\x1b[[") complete = false;
        if (complete && match != TrieMatch::PREFIX) {
            if (overlong || !decode_unit(source, unit, out, paste)) ++out.beeps;
            return;
        }
        int b = source.next_byte_timed();
        if (b == ByteSource::NO_BYTE) {
            // ESC [ or ESC O and then a pause: typed as two keys.
            if (unit.size() == 2) {
                out.put_bytes(unit);
            } else {
                ++out.beeps;
            }
            return;
        }
        b &= 0xFF;
        // The trie's own sequences may go on with any byte; everything else
        // follows the grammar of control sequences.
        bool fits;
        KeyCode ignored = 0;
        if (match == TrieMatch::PREFIX &&
            match_trie(unit + static_cast<char>(b), ignored) != TrieMatch::NONE)
            fits = true;
        else if (unit == "\x1b[[")
            fits = is_final(b);
        else if (is_parameter(b))
            fits = !in_intermediates;
        else
            fits = is_final(b) || is_intermediate(b);
        if (!fits) {
            // Not part of any unit: the sequence so far is dropped, and the
            // byte begins the next key.
            source.unread(std::string(1, static_cast<char>(b)));
            ++out.beeps;
            return;
        }
        if (is_intermediate(b)) in_intermediates = true;
        if (unit.size() < MAX_SEQUENCE) {
            unit.push_back(static_cast<char>(b));
        } else {
            // Keep its last byte, so that its end is still seen.
            overlong = true;
            unit.back() = static_cast<char>(b);
        }
    }
}

// A sequence of the trie that is not a control sequence: the bytes are read
// while they can still be a known sequence.
void read_trie_sequence(ByteSource& source, std::string bytes, Queuer& out) {
    for (;;) {
        KeyCode code = 0;
        TrieMatch match = match_trie(bytes, code);
        if (match == TrieMatch::COMPLETE) {
            out.queue.clear();
            out.put(code);
            return;
        }
        if (match == TrieMatch::NONE) {
            out.put_bytes(bytes);
            return;
        }
        int b = source.next_byte_timed();
        // A pause: the bytes so far were typed as keys of their own.
        if (b == ByteSource::NO_BYTE) {
            out.put_bytes(bytes);
            return;
        }
        bytes.push_back(static_cast<char>(b & 0xFF));
    }
}

}  // namespace

int read_key_sequence(ByteSource& source, InputQueue& queue, std::string* paste) {
    Queuer out{queue};
    int b = source.next_byte() & 0xFF;
    if (b == ESC) {
        int next = source.next_byte_timed();
        if (next == ByteSource::NO_BYTE) {
            out.put(ESC);
            return out.beeps;
        }
        next &= 0xFF;
        std::string unit{static_cast<char>(ESC), static_cast<char>(next)};
        if (next == '[' || next == 'O') {
            read_unit(source, unit, out, paste);
        } else {
            read_trie_sequence(source, unit, out);
        }
        return out.beeps;
    }
    if (!sequence_start[static_cast<std::size_t>(b)]) {
        out.put(b);
        if (b == 0) {
            out.put(1);
            out.put(32);
        }
        return out.beeps;
    }
    read_trie_sequence(source, std::string(1, static_cast<char>(b)), out);
    return out.beeps;
}

void read_paste(ByteSource& source, std::string& text) {
    text.clear();
    static char block[64 * 1024];
    for (;;) {
        std::size_t n = source.next_block(block, sizeof block, PASTE_SILENCE_MS);
        if (n == 0) {
            // Silence: the closing sequence was lost. A part of it that did
            // arrive is not text.
            for (std::size_t k = std::min(text.size(), PASTE_END.size() - 1); k >= 2; --k) {
                if (PASTE_END.starts_with(std::string_view(text).substr(text.size() - k))) {
                    text.resize(text.size() - k);
                    break;
                }
            }
            return;
        }
        // The closing sequence may straddle two blocks.
        std::size_t from =
            text.size() >= PASTE_END.size() - 1 ? text.size() - (PASTE_END.size() - 1) : 0;
        text.append(block, n);
        std::size_t end = text.find(PASTE_END, from);
        if (end != std::string::npos) {
            source.unread(std::string_view(text).substr(end + PASTE_END.size()));
            text.resize(end);
            return;
        }
    }
}

}  // namespace kelva
