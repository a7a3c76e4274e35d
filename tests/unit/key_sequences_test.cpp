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

constexpr int PAUSE = -1;  // in a byte script: half a second passes with nothing typed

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

    std::deque<int> script;

private:
    int next() {
        int b = script.front();
        script.pop_front();
        return b;
    }
};

// Every value the recogniser delivers for the script, and the values dropped.
std::vector<int> recognise(ScriptedBytes& bytes, int* dropped = nullptr) {
    std::vector<int> values;
    InputQueue queue;
    int lost = 0;
    while (!bytes.script.empty() || !queue.empty()) {
        if (queue.empty()) lost += read_key_sequence(bytes, queue);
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
        {{"\x1b[x"}, {0x1b, '[', 'x'}},
        {{"\x1b[\xff"}, {0x1b, '[', 0xff}},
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

}  // namespace
}  // namespace kelva
