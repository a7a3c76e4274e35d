// Recognising the byte sequences that function and cursor keys send.
//
// The known sequences form a trie kept in a fixed pool of nodes that are
// handed out in order and never freed: a node's siblings are the other bytes
// possible at its depth, its child the first node for the byte after it, and
// a node without a child ends a sequence and carries its key code. A second
// table says which bytes begin a sequence, so that every other byte is
// delivered at once, without waiting for more. The recogniser reads bytes
// from a ByteSource into the input queue: a complete sequence becomes one
// key code, anything else stays as the separate bytes that arrived.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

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

// Where the recogniser's bytes come from: the terminal line, or a script in
// the tests.
class ByteSource {
public:
    static constexpr int NO_BYTE = -1;

    virtual ~ByteSource() = default;
    // Waits for the next byte.
    virtual int read_byte() = 0;
    // The next byte if one arrives within half a second, else NO_BYTE.
    virtual int read_byte_timed() = 0;
    // How many bytes could be read now without waiting.
    virtual int bytes_available() = 0;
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

// Reads one key's bytes into the queue: a complete known sequence as its
// code, a NUL as 0, 1, 32 (the key reader's extended form of ^@), anything
// else, including a sequence cut short by a pause or by an unknown byte, as
// the bytes read. Returns how many values found the queue full and were
// dropped; the caller beeps for them.
int read_key_sequence(ByteSource& source, InputQueue& queue);

}  // namespace kelva
