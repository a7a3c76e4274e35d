// Recognising the byte sequences that function and cursor keys send.
//
// The known sequences form a trie kept in a fixed pool of nodes that are
// handed out in order and never freed: a node's siblings are the other bytes
// possible at its depth, its child the first node for the byte after it, and
// a node without a child ends a sequence and carries its key code. A second
// table says which bytes begin a sequence, so that every other byte is
// delivered at once, without waiting for more.
//
// Terminals send more than their entries list: control sequences (ESC [
// parameters intermediates final) and SS3 sequences (ESC O final) are read
// as whole units, whatever they are. A unit the trie knows is its key; the
// modified cursor and editing keys (ESC [ 1 ; m A, ESC [ n ; m ~) are the
// unmodified key with Shift, Alt and Ctrl; a mouse report is decoded into a
// mouse key; the start of a paste reads the pasted text up to its end; any
// other unit is dropped whole, so that no part of it is ever typed into the
// text. Bytes that are not part of a unit arrive as they were typed.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "terminal/terminal.h"
#include "text/keys.h"

namespace kelva {

constexpr std::size_t KEY_SEQUENCE_NODES = 300;

struct KeySequenceNode {
    KeySequenceNode* sibling = nullptr;  // next alternative at the same depth
    KeySequenceNode* child = nullptr;    // the next byte's first node; none ends a sequence
    unsigned char ch = 0;                // the byte this node matches
    KeyCode code = 0;                    // the code of the sequence that made the node
};

// The pool; its first node is the root of the top level.
extern std::array<KeySequenceNode, KEY_SEQUENCE_NODES> key_sequence_pool;
extern std::size_t key_sequence_nodes_used;
// One flag per byte value: the byte begins at least one known sequence.
extern std::array<bool, 256> sequence_start;

// Adds a sequence that is to deliver the code. FALSE when it is shorter than
// two bytes, when it extends a sequence already complete (it could never be
// recognised), or when the pool has no room for it ("No more room for key
// entries."); nothing changes then. A sequence already present, or a prefix
// of one, adds nothing and gives TRUE.
int add_key_sequence(std::string_view sequence, KeyCode code);

// Back to an empty trie.
void reset_key_sequences();

// How long, in milliseconds, the recogniser waits for the next byte of a
// possible sequence before it takes the bytes so far as keys of their own: a
// lone Escape is Escape once this has passed. Bytes already waiting are taken
// at once. Slow links that split sequences need more. $escwait.
constexpr int DEFAULT_ESCAPE_WAIT_MS = 50;
constexpr int MAX_ESCAPE_WAIT_MS = 10000;
extern int escape_wait_ms;

// Where the recogniser's bytes come from: the terminal line, or a script in
// the tests. Bytes handed back with unread come first.
class ByteSource {
public:
    static constexpr int NO_BYTE = -1;

    virtual ~ByteSource() = default;
    // Waits for the next byte.
    virtual int read_byte() = 0;
    // The next byte if one arrives within escape_wait_ms, else NO_BYTE.
    virtual int read_byte_timed() = 0;
    // How many bytes could be read now without waiting.
    virtual int bytes_available() = 0;
    // Up to size bytes: those waiting, or the first that arrive within
    // timeout_ms. 0 when nothing came. This one takes a single timed byte.
    virtual std::size_t read_block(char* out, std::size_t size, int timeout_ms);

    // The same, with the bytes handed back served first.
    int next_byte();
    int next_byte_timed();
    int waiting();
    std::size_t next_block(char* out, std::size_t size, int timeout_ms);
    // Hands bytes back, to be read again before anything new.
    void unread(std::string_view bytes);

private:
    std::string unread_;
    std::size_t unread_at_ = 0;
};

constexpr std::size_t INPUT_QUEUE_SLOTS = 64;

// Raw bytes and recognised key codes waiting to be taken by the key reader.
// Values are appended at the write position and taken at the read position;
// when the two meet, both go back to the start.
struct InputQueue {
    std::array<int, INPUT_QUEUE_SLOTS> slots{};
    std::size_t read = 0;
    std::size_t write = 0;

    bool empty() const { return read == write; }
    // False, with the value dropped, when the queue is full.
    bool append(int value);
    // The next value; the queue must not be empty.
    int take();
    void clear() { read = write = 0; }
};

// How long a paste may fall silent before it is taken as ended: a paste whose
// closing sequence was lost still ends, with everything that arrived.
constexpr int PASTE_SILENCE_MS = 1000;

// The mouse keys made from a terminal's reports; Shift adds KEY_SHIFT and
// Ctrl KEY_CTRL.
constexpr KeyCode MOUSE_LEFT_PRESS = KEY_MOUSE | 'a';
constexpr KeyCode MOUSE_LEFT_RELEASE = KEY_MOUSE | 'b';
constexpr KeyCode MOUSE_RIGHT_PRESS = KEY_MOUSE | 'e';
constexpr KeyCode MOUSE_RIGHT_RELEASE = KEY_MOUSE | 'f';
constexpr KeyCode MOUSE_RIGHT_DRAG = KEY_MOUSE | 'm';
constexpr KeyCode MOUSE_WHEEL_UP = KEY_MOUSE | 'u';
constexpr KeyCode MOUSE_WHEEL_DOWN = KEY_MOUSE | 'd';

// Reads one key's bytes into the queue: a known sequence as its code, a
// modified key as its code with the modifier flags, a mouse report as the
// extended form 0, high byte, column, row, low byte (column and row counted
// from 0), a paste as PASTE_KEY with its text in *paste (when paste is null
// the text is read and dropped), a NUL as 0, 1, 32 (the key reader's
// extended form of ^@), anything else as the bytes read. An ESC [ or ESC O
// followed by a pause stays two keys. Returns how many times the caller
// should beep: once for each value that found the queue full and was
// dropped, and once for an unknown sequence.
int read_key_sequence(ByteSource& source, InputQueue& queue, std::string* paste = nullptr);

// Reads a paste's text, after its opening sequence, up to its closing
// sequence or a silence of PASTE_SILENCE_MS; what followed the closing
// sequence is handed back to the source.
void read_paste(ByteSource& source, std::string& text);

}  // namespace kelva
