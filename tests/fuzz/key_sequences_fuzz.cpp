// Terminal input: any bytes, with time-outs wherever the input says so, must
// come out of the sequence recogniser as values the key reader can take (or a
// paste), without overrunning the queue or the trie.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "terminal/key_sequences.h"
#include "text/chars.h"
#include "text/keys.h"

namespace {

using namespace kelva;

// The first bytes define sequences; the rest are typed, a 0xFE byte standing
// for a pause longer than the sequence time-out.
class ScriptedBytes : public ByteSource {
public:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t next = 0;
    ScriptedBytes(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}
    bool done() const { return next >= size; }
    int read_byte() override {
        while (next < size && data[next] == 0xFE) ++next;
        return next < size ? data[next++] : 0;
    }
    int read_byte_timed() override {
        if (next >= size) return NO_BYTE;
        if (data[next] == 0xFE) {
            ++next;
            return NO_BYTE;
        }
        return data[next++];
    }
    int bytes_available() override { return static_cast<int>(size - next); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = (init_case_tables(), true);
    (void)ready;
    reset_key_sequences();
    // Up to eight sequences of 2 to 5 bytes, each for a function key.
    std::size_t i = 0;
    for (int k = 0; k < 8 && i + 1 < size; ++k) {
        std::size_t length = 2 + data[i] % 4;
        ++i;
        if (i + length > size) break;
        add_key_sequence(std::string_view(reinterpret_cast<const char*>(data + i), length),
                         KEY_FN | ('A' + k));
        i += length;
    }
    if (key_sequence_nodes_used > KEY_SEQUENCE_NODES) std::abort();
    ScriptedBytes bytes(data + i, size - i);
    InputQueue queue;
    std::string paste;
    while (!bytes.done() || bytes.waiting() > 0) {
        read_key_sequence(bytes, queue, &paste);
        while (!queue.empty()) {
            int value = queue.take();
            if ((value < 0 || value > 0xFFFF) && value != PASTE_KEY) std::abort();
        }
        // A paste holds no more than the bytes that were typed.
        if (paste.size() > size) std::abort();
    }
    return 0;
}
