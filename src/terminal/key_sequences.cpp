#include "terminal/key_sequences.h"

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

int read_key_sequence(ByteSource& source, InputQueue& queue) {
    int dropped = 0;
    auto put = [&](int value) {
        if (!queue.append(value)) ++dropped;
    };

    int b = source.read_byte() & 0xFF;
    put(b);
    if (!sequence_start[static_cast<std::size_t>(b)]) {
        if (b == 0) {
            put(1);
            put(32);
        }
        return dropped;
    }

    KeySequenceNode* node = key_sequence_nodes_used > 0 ? &key_sequence_pool[0] : nullptr;
    while (node != nullptr) {
        if (node->ch != b) {
            node = node->sibling;
            continue;
        }
        if (node->child == nullptr) {
            queue.clear();
            queue.append(node->code);
            return dropped;
        }
        node = node->child;
        int next = source.read_byte_timed();
        // A pause: the bytes so far were typed as keys of their own.
        if (next == ByteSource::NO_BYTE) return dropped;
        b = next & 0xFF;
        put(b);
    }
    // No known sequence goes on with the last byte; it stays in the queue too.
    return dropped;
}

}  // namespace kelva
