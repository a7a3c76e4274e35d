#include "terminal/key_sequences.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "display/message.h"
#include "harness/editor.h"
#include "text/records.h"

namespace kelva {
namespace {

constexpr int PAUSE = -1;  // in a byte script: the wait for more passes with nothing typed

// Bytes as typed, with pauses; a timed read sees a pause as a time-out.
class ScriptedBytes : public ByteSource {
public:
    void type(std::string_view bytes) {
        for (char c : bytes) script.push_back(static_cast<unsigned char>(c));
    }
    void pause() { script.push_back(PAUSE); }

    int read_byte() override {
        while (!script.empty() && script.front() == PAUSE) script.pop_front();
        if (script.empty()) {
            ADD_FAILURE() << "read past the end of the script";
            return 0;
        }
        return next();
    }
    int read_byte_timed() override {
        if (script.empty()) return NO_BYTE;
        if (script.front() == PAUSE) {
            script.pop_front();
            return NO_BYTE;
        }
        return next();
    }
    int bytes_available() override { return static_cast<int>(script.size()); }
    // Bytes in blocks of up to block_size, as the terminal line hands them
    // over; a pause ends a block, and one at the front is a time-out.
    std::size_t read_block(char* out, std::size_t size, int) override {
        if (script.empty()) return 0;
        if (script.front() == PAUSE) {
            script.pop_front();
            return 0;
        }
        std::size_t n = 0;
        while (n < size && n < block_size && !script.empty() && script.front() != PAUSE)
            out[n++] = static_cast<char>(next());
        return n;
    }

    std::deque<int> script;
    std::size_t block_size = 1;

private:
    int next() {
        int b = script.front();
        script.pop_front();
        return b;
    }
};

// Every value the recogniser delivers for the script, the times it asked for
// the bell, and the text of the last paste.
std::vector<int> recognise(ScriptedBytes& bytes, int* dropped = nullptr,
                           std::string* paste = nullptr) {
    std::vector<int> values;
    InputQueue queue;
    int lost = 0;
    while (!bytes.script.empty() || !queue.empty() || bytes.waiting() > 0) {
        if (queue.empty()) lost += read_key_sequence(bytes, queue, paste);
        while (!queue.empty()) values.push_back(queue.take());
        while (!bytes.script.empty() && bytes.script.front() == PAUSE) bytes.script.pop_front();
    }
    if (dropped) *dropped = lost;
    return values;
}

class KeySequences : public testing::Test {
protected:
    void SetUp() override { reset_key_sequences(); }
    void TearDown() override { reset_key_sequences(); }
};

TEST_F(KeySequences, TrieSharesPrefixesAndRefusesWhatCouldNeverBeRecognised) {
    struct {
        const char* sequence;
        KeyCode code;
        int result;
        std::size_t nodes_after;
    } cases[] = {
        {"\x1b[A", KEY_FN | 'P', TRUE, 3},
        {"\x1b[B", KEY_FN | 'N', TRUE, 4},  // shares ESC [
        {"\x1bOP", KEY_FN | '1', TRUE, 6},  // shares ESC
        {"\x9b"
         "A",
         KEY_FN | 'P', TRUE, 8},            // a second top-level byte
        {"\x1b[A", KEY_FN | 'B', TRUE, 8},  // already present: the first code stays
        {"\x1b[", KEY_FN | 'Z', TRUE, 8},   // a prefix of known sequences
        {"\x1b", KEY_FN | 'Z', FALSE, 8},   // one byte is a key, not a sequence
        {"", KEY_FN | 'Z', FALSE, 8},
        {"\x1b[AB", KEY_FN | 'Z', FALSE, 8},  // ESC [ A would always win
    };
    for (const auto& c : cases) {
        EXPECT_EQ(add_key_sequence(c.sequence, c.code), c.result) << c.sequence;
        EXPECT_EQ(key_sequence_nodes_used, c.nodes_after) << c.sequence;
    }
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(sequence_start[static_cast<std::size_t>(b)], b == 0x1b || b == 0x9b) << b;

    struct {
        const char* typed;
        KeyCode code;
    } delivered[] = {{"\x1b[A", KEY_FN | 'P'},
                     {"\x1b[B", KEY_FN | 'N'},
                     {"\x1bOP", KEY_FN | '1'},
                     {"\x9b"
                      "A",
                      KEY_FN | 'P'}};
    for (const auto& d : delivered) {
        ScriptedBytes bytes;
        bytes.type(d.typed);
        EXPECT_EQ(recognise(bytes), std::vector<int>{d.code}) << d.typed;
    }
}

TEST_F(KeySequences, PoolOfThreeHundredNodes) {
    TestEditor ed;
    EXPECT_EQ(add_key_sequence(std::string(KEY_SEQUENCE_NODES + 1, 'x'), KEY_FN | 'A'), FALSE);
    EXPECT_EQ(key_sequence_nodes_used, 0u);
    EXPECT_EQ(ed.message(), "No more room for key entries.");

    ASSERT_EQ(add_key_sequence(std::string(KEY_SEQUENCE_NODES - 1, 'x'), KEY_FN | 'A'), TRUE);
    message("[other]");
    // Two new nodes, one free: refused, and 'a' starts nothing.
    EXPECT_EQ(add_key_sequence("ab", KEY_FN | 'B'), FALSE);
    EXPECT_EQ(ed.message(), "No more room for key entries.");
    EXPECT_FALSE(sequence_start['a']);
    EXPECT_EQ(key_sequence_nodes_used, KEY_SEQUENCE_NODES - 1);
    // Sharing the first byte, one new node fills the pool exactly.
    EXPECT_EQ(add_key_sequence("xy", KEY_FN | 'C'), TRUE);
    EXPECT_EQ(key_sequence_nodes_used, KEY_SEQUENCE_NODES);
    EXPECT_EQ(add_key_sequence("xy", KEY_FN | 'C'), TRUE);
    EXPECT_EQ(add_key_sequence("xz", KEY_FN | 'D'), FALSE);

    ScriptedBytes bytes;
    bytes.type("xy");
    EXPECT_EQ(recognise(bytes), std::vector<int>{KEY_FN | 'C'});
}

TEST_F(KeySequences, RecogniserDeliversCodesOrTheBytesAsTyped) {
    add_key_sequence("\x1b[A", KEY_FN | 'P');
    add_key_sequence("\x1b[B", KEY_FN | 'N');
    add_key_sequence("\x1bOP", KEY_FN | '1');
    struct {
        std::vector<std::string> typed;  // a pause between the parts
        std::vector<int> values;
    } cases[] = {
        {{"\x1b[A"}, {KEY_FN | 'P'}},
        {{"\x1b[B\x1bOP"}, {KEY_FN | 'N', KEY_FN | '1'}},
        {{"\x1b", "[A"}, {0x1b, '[', 'A'}},
        {{"\x1b[", "A"}, {0x1b, '[', 'A'}},
        {{"\x1b", "\x1b[A"}, {0x1b, KEY_FN | 'P'}},
        // An unknown continuation: the bytes are separate keys, the last one included.
        {{"\x1bx"}, {0x1b, 'x'}},
        {{"a[A"}, {'a', '[', 'A'}},
        // NUL in the extended form of ^@; the bytes around it are untouched.
        {{std::string("a\0b", 3)}, {'a', 0, 1, 32, 'b'}},
    };
    for (const auto& c : cases) {
        ScriptedBytes bytes;
        std::string shown;
        for (std::size_t i = 0; i < c.typed.size(); ++i) {
            if (i > 0) {
                bytes.pause();
                shown += " <pause> ";
            }
            bytes.type(c.typed[i]);
            shown += c.typed[i];
        }
        EXPECT_EQ(recognise(bytes), c.values) << shown;
    }
}

TEST_F(KeySequences, FullQueueDropsTheRest) {
    std::string sequence(INPUT_QUEUE_SLOTS + 6, 'q');
    sequence[0] = '\x1b';
    ASSERT_EQ(add_key_sequence(sequence, KEY_FN | 'Q'), TRUE);

    // Cut short by a pause after 69 bytes: 64 are kept, 5 dropped.
    ScriptedBytes bytes;
    bytes.type(sequence.substr(0, sequence.size() - 1));
    bytes.pause();
    int dropped = 0;
    std::vector<int> values = recognise(bytes, &dropped);
    EXPECT_EQ(dropped, 5);
    ASSERT_EQ(values.size(), INPUT_QUEUE_SLOTS);
    EXPECT_EQ(values[0], 0x1b);
    EXPECT_EQ(values.back(), 'q');

    // Complete, it is one key however long it is.
    bytes.type(sequence);
    EXPECT_EQ(recognise(bytes, &dropped), std::vector<int>{KEY_FN | 'Q'});
}

TEST(InputQueue, PositionsGoBackToTheStartWhenTheyMeet) {
    InputQueue queue;
    for (std::size_t i = 0; i < INPUT_QUEUE_SLOTS; ++i) EXPECT_TRUE(queue.append(int(i)));
    EXPECT_FALSE(queue.append(99));
    EXPECT_EQ(queue.take(), 0);
    // Taking does not make room: only an empty queue starts again.
    EXPECT_FALSE(queue.append(99));
    while (!queue.empty()) queue.take();
    EXPECT_EQ(queue.read, 0u);
    EXPECT_EQ(queue.write, 0u);
    EXPECT_TRUE(queue.append(7));
}

// A trie as an xterm-like entry fills it.
void add_xterm_keys() {
    const struct {
        const char* sequence;
        KeyCode code;
    } keys[] = {
        {"\x1bOA", KEY_FN | 'P'},  {"\x1bOB", KEY_FN | 'N'},   {"\x1bOC", KEY_FN | 'F'},
        {"\x1bOD", KEY_FN | 'B'},  {"\x1bOH", KEY_FN | '<'},   {"\x1bOF", KEY_FN | '>'},
        {"\x1b[2~", KEY_FN | 'C'}, {"\x1b[3~", KEY_FN | 'D'},  {"\x1b[5~", KEY_FN | 'Z'},
        {"\x1bOP", KEY_FN | '1'},  {"\x1b[15~", KEY_FN | '5'},
    };
    for (const auto& k : keys) ASSERT_EQ(add_key_sequence(k.sequence, k.code), TRUE);
}

struct UnitCase {
    std::vector<std::string> typed;  // a pause between the parts
    std::vector<int> values;
    int beeps = 0;
};

void check_units(const UnitCase& c) {
    ScriptedBytes bytes;
    std::string shown;
    for (std::size_t i = 0; i < c.typed.size(); ++i) {
        if (i > 0) {
            bytes.pause();
            shown += " <pause> ";
        }
        bytes.type(c.typed[i]);
        shown += c.typed[i];
    }
    int beeps = 0;
    EXPECT_EQ(recognise(bytes, &beeps), c.values) << shown;
    EXPECT_EQ(beeps, c.beeps) << shown;
}

constexpr KeyCode FN = KEY_FN;
constexpr KeyCode CTRL = KEY_CTRL;
constexpr KeyCode SHIFT = KEY_SHIFT;
constexpr KeyCode ALT = KEY_ALT;

TEST_F(KeySequences, ModifiedKeysBecomeTheirKeysWithFlags) {
    add_xterm_keys();
    const UnitCase cases[] = {
        {{"\x1b[1;5D"}, {FN | CTRL | 'B'}},  // Ctrl-Left
        {{"\x1b[1;5C"}, {FN | CTRL | 'F'}},
        {{"\x1b[1;3A"}, {FN | ALT | 'P'}},
        {{"\x1b[1;2D"}, {FN | SHIFT | 'B'}},
        {{"\x1b[1;5H"}, {FN | CTRL | '<'}},
        {{"\x1b[1;5F"}, {FN | CTRL | '>'}},
        {{"\x1b[3;5~"}, {FN | CTRL | 'D'}},  // Ctrl-Delete
        {{"\x1b[5;8~"}, {FN | SHIFT | ALT | CTRL | 'Z'}},
        {{"\x1b[15;2~"}, {FN | SHIFT | '5'}},
        {{"\x1b[1;6P"}, {FN | SHIFT | CTRL | '1'}},
        {{"\x1b[1;4B"}, {FN | SHIFT | ALT | 'N'}},
        // An older terminal's form, and the plain keys in forms the entry lacks.
        {{"\x1bO5A"}, {FN | CTRL | 'P'}},
        {{"\x1b[A"}, {FN | 'P'}},
        {{"\x1b[1~"}, {FN | '<'}},
        {{"\x1b[Z"}, {SHIFT | CTRL | 'i'}},
        // The keypad in application mode types its characters.
        {{"\x1bOp\x1bOy\x1bOk\x1bOM"}, {'0', '9', '+', '\r'}},
        // Keys around them are untouched.
        {{"a\x1b[1;5Db"}, {'a', FN | CTRL | 'B', 'b'}},
    };
    for (const auto& c : cases) check_units(c);
}

TEST_F(KeySequences, UnknownSequencesAreDroppedWholeWithABell) {
    add_xterm_keys();
    const UnitCase cases[] = {
        {{"\x1b[1;9A"}, {}, 1},  // no such modifier
        {{"\x1b[99~"}, {}, 1},
        {{"\x1b[x"}, {}, 1},
        {{"\x1bOz"}, {}, 1},
        {{"\x1b[?1;2c"}, {}, 1},  // a terminal's answer, which was never asked for
        {{"\x1b[12;40R"}, {}, 1},
        {{"\x1b[[A"}, {}, 1},                                 // not on this terminal
        {{"\x1b[" + std::string(40, '1') + "~x"}, {'x'}, 1},  // too long to be a key
        // Cut short by a pause, or by a byte no sequence holds: that byte
        // is the next key.
        {{"\x1b[1;5", "x"}, {'x'}, 1},
        {{"\x1b[1;\x01"}, {1}, 1},
        {{"\x1b[\xff"}, {0xff}, 1},
        {{"\x1b[1;\x1b[A"}, {FN | 'P'}, 1},
        // An introducer alone, followed by a pause, was typed as two keys.
        {{"\x1b[", "A"}, {0x1b, '[', 'A'}},
        {{"\x1bO", "A"}, {0x1b, 'O', 'A'}},
        // The end of a paste never begun: nothing.
        {{"\x1b[201~"}, {}},
    };
    for (const auto& c : cases) check_units(c);
}

TEST_F(KeySequences, LinuxFunctionKeysHaveOneByteMore) {
    ASSERT_EQ(add_key_sequence("\x1b[[A", KEY_FN | '1'), TRUE);
    ASSERT_EQ(add_key_sequence("\x1b[A", KEY_FN | 'P'), TRUE);
    check_units({{"\x1b[[A\x1b[A\x1b[1;5A"}, {FN | '1', FN | 'P', FN | CTRL | 'P'}});
}

// The extended form of a mouse key: 0, high byte, column, row, low byte.
std::vector<int> mouse(KeyCode code, int x, int y) {
    return {0, (code >> 8) & 0xFF, x, y, code & 0xFF};
}

TEST_F(KeySequences, MouseReportsBecomeMouseKeys) {
    const UnitCase cases[] = {
        {{"\x1b[<0;10;5M"}, mouse(KEY_MOUSE | 'a', 9, 4)},
        {{"\x1b[<0;10;5m"}, mouse(KEY_MOUSE | 'b', 9, 4)},
        {{"\x1b[<2;1;1M"}, mouse(KEY_MOUSE | 'e', 0, 0)},
        {{"\x1b[<2;1;1m"}, mouse(KEY_MOUSE | 'f', 0, 0)},
        {{"\x1b[<34;280;3M"}, mouse(KEY_MOUSE | 'm', 279, 2)},  // past any old-style limit
        {{"\x1b[<4;3;7M"}, mouse(KEY_SHIFT | KEY_MOUSE | 'a', 2, 6)},
        {{"\x1b[<22;3;7m"}, mouse(KEY_SHIFT | KEY_MOUSE | KEY_CTRL | 'f', 2, 6)},
        {{"\x1b[<38;3;7M"}, mouse(KEY_SHIFT | KEY_MOUSE | 'm', 2, 6)},
        {{"\x1b[<64;3;7M"}, mouse(KEY_MOUSE | 'u', 2, 6)},
        {{"\x1b[<65;3;7M"}, mouse(KEY_MOUSE | 'd', 2, 6)},
        // Reports that stand for no key, and malformed ones, go quietly and whole.
        {{"\x1b[<32;5;5M"}, {}},  // motion with the positioning button held
        {{"\x1b[<1;5;5M"}, {}},   // the middle button
        {{"\x1b[<0;10M"}, {}},
        {{"\x1b[<0;0;5M"}, {}},
        {{"\x1b[<0;1;2;3M"}, {}},
        {{"\x1b[<0;1;1x"}, {}},
        {{"\x1b[<0;999999;1M"}, {}},
        // An old-style report: its three raw bytes are part of it.
        {{"\x1b[M !!x"}, {'x'}},
        {{"\x1b[M\xff\xff\xffx"}, {'x'}},
        // Cut short: dropped with the bell, like any sequence cut short.
        {{"\x1b[<0;10", "x"}, {'x'}, 1},
    };
    for (const auto& c : cases) check_units(c);
}

TEST_F(KeySequences, PasteArrivesAsOneValueWithItsText) {
    const std::string text = "int main() {\r\n\treturn 0; \x1b[A\r\n}\r\n";
    // The closing sequence may fall anywhere across the blocks that are read.
    for (std::size_t block : {1, 2, 3, 5, 7, 64}) {
        SCOPED_TRACE(block);
        ScriptedBytes bytes;
        bytes.block_size = block;
        bytes.type("a\x1b[200~" + text + "\x1b[201~" + "b\x1b[1;5D");
        std::string paste;
        int beeps = 0;
        EXPECT_EQ(recognise(bytes, &beeps, &paste),
                  (std::vector<int>{'a', PASTE_KEY, 'b', KEY_FN | KEY_CTRL | 'B'}));
        EXPECT_EQ(paste, text);
        EXPECT_EQ(beeps, 0);
    }

    // A paste whose end was lost ends at a silence, with all that arrived
    // and without the part of its closing sequence that did.
    for (const char* tail : {"", "\x1b", "\x1b[", "\x1b[20", "\x1b[201"}) {
        SCOPED_TRACE(tail);
        ScriptedBytes bytes;
        bytes.block_size = 4;
        bytes.type(std::string("\x1b[200~lost end") + tail);
        bytes.pause();
        bytes.type("x");
        std::string paste;
        EXPECT_EQ(recognise(bytes, nullptr, &paste), (std::vector<int>{PASTE_KEY, 'x'}));
        EXPECT_EQ(paste,
                  std::string("lost end") + (std::string_view(tail) == "\x1b" ? "\x1b" : ""));
    }

    // Without a place for the text, a paste is read and dropped.
    ScriptedBytes bytes;
    bytes.type("\x1b[200~text\x1b[201~z");
    EXPECT_EQ(recognise(bytes), std::vector<int>{'z'});
}

}  // namespace
}  // namespace kelva
