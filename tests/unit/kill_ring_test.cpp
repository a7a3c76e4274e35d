#include "text/kill_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "commands/editing.h"
#include "commands/kill_commands.h"
#include "harness/editor.h"
#include "text/records.h"

namespace kelva {
namespace {

struct KillCase {
    const char* before;
    const char* keys;
    const char* after;
    const char* killed;  // the text of the current slot afterwards
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << '"' << c.before << "\" + " << c.keys; }

class KillKeysTest : public testing::TestWithParam<KillCase> {};

TEST_P(KillKeysTest, KillsAndYanks) {
    const KillCase& c = GetParam();
    TestEditor ed(c.before);
    ed.keys(c.keys);
    EXPECT_EQ(ed.text(), TestEditor::canonical(c.after));
    EXPECT_EQ(kill_text(), c.killed);
}

const KillCase kill_cases[] = {
    // Consecutive kills make one text; anything between them starts another.
    {"|ab\ncd\nef", "^K ^K", "|cd\nef", "ab\r"},
    {"|ab\ncd\nef", "^K ^K ^Y", "ab\n|cd\nef", "ab\r"},
    {"|ab\ncd", "^K ^F ^K ^Y", "\ncd|\n", "cd"},
    {"|ab\ncd", "^K ^F ^K ^U 1 ^XY ^Y", "\nab|\n", "ab"},
    // Cycling passes over empty slots and wraps round.
    {"|ab\ncd", "^K ^F ^K ^U 2 ^XY ^Y", "\ncd|\n", "cd"},
    {"|ab\ncd", "^K ^F ^K ^XY ^Y", "\ncd|\n", "cd"},
    // Backward kills keep the text in buffer order, also when mixed with forward ones.
    {"abcd|", "^U 2 ^H ^U 2 ^H ^Y", "abcd|", "abcd"},
    {"ab|cd", "^U 2 ^H ^U 2 ^D", "|\n", "abcd"},
    {"ab|cd", "^U 2 ^D ^U 2 ^H", "|\n", "abcd"},
    {"ab\n|cd", "^U 2 ^H", "a|cd", "b\r"},
    // More than the text before the point: only that text goes.
    {"ab|cd", "^U 5 ^H", "|cd", "ab"},
    {"a|bc", "^U - ^H", "a|c", "b"},
    {"ab|c", "^U - 2 ^D", "|c", "ab"},
    // Without an argument the character deletions neither kill nor start a kill.
    {"|abcd", "^U 1 ^D ^F ^D ^F DEL ^Y", "ba|", "a"},
    // Killing to the end of the line, in each argument form.
    {"a|bc\nd", "^K", "a|\nd", "bc"},
    {"ab|\ncd", "^K", "ab|cd", "\r"},
    {"ab|", "^K", "ab|", "\r"},
    {"ab|cd", "^U 0 ^K", "|cd", "ab"},
    {"a|bc", "^U 1 ^K", "a|", "bc\r"},
    {"a|b\ncd\nef", "^U 2 ^K", "a|ef", "b\rcd\r"},
    {"ab\nc|d", "^U - ^K", "|d", "ab\rc"},
    {"ab\ncd\ne|f", "^U - 2 ^K", "|f", "ab\rcd\re"},
    {"ab\nc|d", "^K ^U - ^K", "|\n", "ab\rcd"},
    // Kills undo as one change each.
    {"ab\n|cd", "^U 2 ^H ^_", "ab\n|cd", "b\r"},
    {"a|bc\nd", "^U 1 ^K ^_", "a|bc\nd", "bc\r"},
    // "^U 1 ^D ^F ^U 1 ^D" kills "a" and then "c" into two slots, leaving "b|".
    // Yank-pop replaces only the last copy, and goes on cycling.
    {"|abc", "^U 1 ^D ^F ^U 1 ^D ^U 3 ^Y", "bccc|", "c"},
    {"|abc", "^U 1 ^D ^F ^U 1 ^D ^U 3 ^Y M-Y", "bcca|", "a"},
    {"|abc", "^U 1 ^D ^F ^U 1 ^D ^U 3 ^Y M-Y M-Y", "bccc|", "c"},
    {"|x\nab\ncd\nef", "^U 1 ^D ^F ^U 2 ^K ^Y M-Y", "\nx|ef", "x"},
    // Not after a yank it only yanks.
    {"|abc", "^U 1 ^D ^F ^U 1 ^D M-Y", "bc|", "c"},
    // An empty slot yanks nothing, and yank-pop then removes nothing.
    {"ab|", "^Y M-Y", "ab|", ""},
    {"|ab\ncd", "^U 1 ^D ^F ^F ^U 0 ^K ^Y M-Y", "b\n|cd", ""},
    // A yank repeated no times inserts nothing, so yank-pop removes nothing.
    {"|ab\nxyz", "^K ^F ^F ^F ^F ^Y ^B ^B ^U 0 ^Y M-Y", "\nxyzab|ab", "ab"},
};

INSTANTIATE_TEST_SUITE_P(KillRing, KillKeysTest, testing::ValuesIn(kill_cases));

TEST(KillRing, YankFlagLeavesThePointAtTheStartOfTheText) {
    const struct {
        const char* before;
        const char* keys;
        const char* after;
    } cases[] = {
        {"|xy\npqr", "^K ^Y", "|xy\npqr"},
        {"|xy\npqr", "^K ^F ^K ^Y", "\n|pqr\n"},
        // The yanked text is after the point, and yank-pop removes it there.
        {"|xy\npqr", "^K ^F ^K ^Y M-Y", "\n|xy\n"},
        {"|ab\ncd\nef", "^U 2 ^K ^F ^Y", "e|ab\ncd\nf"},
        {"|ab\ncd\nef", "^U 2 ^K ^F ^U 2 ^Y", "e|ab\ncd\nab\ncd\nf"},
        {"|ab\ncd\nef", "^U 2 ^K ^F ^Y M-Y", "e|ab\ncd\nf"},
        {"|xy\nab", "^K ^F ^F ^F ^F ^Y", "\nab\n|xy"},
    };
    for (const auto& c : cases) {
        TestEditor ed(c.before);
        yankflag = true;
        ed.keys(c.keys);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.before << " + " << c.keys;
    }
}

TEST(KillRing, CommandsReportWhatTheyCouldNotDo) {
    const struct {
        const char* name;
        const char* before;
        std::function<int()> command;
        int status;
        const char* after;
        const char* killed;
    } cases[] = {
        // The buffer ends or starts before the lines asked for: nothing is killed.
        {"kill 2 lines", "a|b", [] { return kill_to_end_of_line(TRUE, 2); }, FALSE, "a|b", ""},
        {"kill 2 lines back", "ab\nc|d", [] { return kill_to_end_of_line(TRUE, -2); }, FALSE,
         "ab\nc|d", ""},
        {"kill at end", "ab\n|", [] { return kill_to_end_of_line(FALSE, 1); }, FALSE, "ab\n|", ""},
        {"delete back too far", "ab|cd", [] { return delete_previous_character(TRUE, 5); }, FALSE,
         "|cd", "ab"},
        {"delete back too far, no kill", "ab|cd",
         [] { return delete_previous_character(FALSE, 5); }, FALSE, "|cd", ""},
        {"delete at end", "ab\n|", [] { return delete_next_character(TRUE, 1); }, FALSE, "ab\n|",
         ""},
        {"yank negative", "ab|", [] { return yank(TRUE, -1); }, FALSE, "ab|", ""},
        {"yank empty", "ab|", [] { return yank(FALSE, 1); }, TRUE, "ab|", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEditor ed(c.before);
        EXPECT_EQ(c.command(), c.status);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after));
        EXPECT_EQ(kill_text(), c.killed);
    }
}

std::string alphabet_text(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
    return s;
}

TEST(KillRing, LongKillsFillChunksFromTheirEnds) {
    const std::string text = alphabet_text(600);
    // The same text with line breaks, killed across them in one piece.
    std::string lines = text;
    lines[260] = lines[520] = '\n';
    std::string killed_lines = text;
    killed_lines[260] = killed_lines[520] = '\r';
    const struct {
        std::string before;
        const char* keys;
        int chunks;
        int skip;
        int tail_used;
        std::string killed;
    } cases[] = {
        {"|" + text, "^U 6 0 0 ^D", 3, 0, 100, text},
        {text + "|", "^U 6 0 0 ^H", 3, 150, KILL_CHUNK, text},
        {text.substr(0, 300) + "|" + text.substr(300), "^U 3 0 0 ^H ^U 3 0 0 ^D", 4, 200, 50, text},
        {"|" + lines, "^U 6 0 0 ^D", 3, 0, 100, killed_lines},
        {lines + "|", "^U 6 0 0 ^H", 3, 150, KILL_CHUNK, killed_lines},
        {lines.substr(0, 300) + "|" + lines.substr(300), "^U 3 0 0 ^H ^U 3 0 0 ^D", 4, 200, 50,
         killed_lines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        TestEditor ed(c.before);
        ed.keys(c.keys);
        EXPECT_EQ(ed.text(), "|\n");
        const KillSlot& slot = kill_ring.slots[static_cast<std::size_t>(kill_ring.current)];
        int chunks = 0;
        const KillChunk* last = nullptr;
        for (const KillChunk* k = slot.head; k != nullptr; k = k->next, ++chunks) last = k;
        EXPECT_EQ(chunks, c.chunks);
        EXPECT_EQ(slot.tail, last);
        EXPECT_EQ(slot.skip, c.skip);
        EXPECT_EQ(slot.tail_used, c.tail_used);
        EXPECT_EQ(kill_text(), c.killed);
    }
}

// A chunk of the given places followed by n of KILL_CHUNK.
std::vector<int> chunks_of(int first, int n) {
    std::vector<int> chunks{first};
    chunks.insert(chunks.end(), static_cast<std::size_t>(n), KILL_CHUNK);
    return chunks;
}

TEST(KillRing, LargeBlockKillTakesOneChunkOfItsSize) {
    // Past KILL_BLOCK characters more than the current chunk has room for, a
    // block kill fills that room and puts the rest in one full chunk of its
    // own; characters killed after it start a new chunk.
    std::string text;
    for (int i = 0; i < 20'000; ++i) text += static_cast<char>('a' + i % 26);
    std::string lines = text;
    for (std::size_t i = 100; i < lines.size(); i += 1'000) lines[i] = '\n';
    std::string killed_lines = lines;
    for (char& c : killed_lines)
        if (c == '\n') c = '\r';
    const struct {
        std::string before;
        const char* keys;
        std::vector<int> chunks;  // each chunk's places
        int skip;
        int tail_used;
        std::string killed;
    } cases[] = {
        {"|" + text, "^U 2 0 0 0 0 ^D", {20'000}, 0, 20'000, text},
        {text + "|", "^U 2 0 0 0 0 ^H", {20'000}, 0, 20'000, text},
        {lines + "|", "M-. M-< ^W", {20'000}, 0, 20'000, killed_lines},
        // The room left in the chunk before is filled first.
        {"|" + text, "^U 1 0 0 ^D ^U 1 9 9 0 0 ^D", {KILL_CHUNK, 19'750}, 0, 19'750, text},
        {text + "|", "^U 1 0 0 ^H ^U 1 9 9 0 0 ^H", {19'750, KILL_CHUNK}, 0, KILL_CHUNK, text},
        // And the chain goes on in small chunks either way.
        {"|" + text, "^U 1 9 9 0 0 ^D ^U 1 0 0 ^D", {19'900, KILL_CHUNK}, 0, 100, text},
        {text + "|", "^U 1 9 9 0 0 ^H ^U 1 0 0 ^H", {KILL_CHUNK, 19'900}, 150, 19'900, text},
        {text.substr(0, 17'000) + "|" + text.substr(17'000), "^U 1 7 0 0 0 ^H ^U 3 0 0 0 ^D",
         chunks_of(17'000, 12), 0, KILL_CHUNK, text},
        // A block no larger than KILL_BLOCK keeps the small chunks.
        {"|" + text.substr(0, KILL_BLOCK), "^U 1 6 0 0 0 ^D", std::vector<int>(64, KILL_CHUNK), 0,
         KILL_CHUNK, text.substr(0, KILL_BLOCK)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        TestEditor ed(c.before);
        ed.keys(c.keys);
        // The region commands leave the mark where the text was.
        std::string mark = std::string(c.keys).find("M-.") == 0 ? "^" : "";
        EXPECT_EQ(ed.text(), mark + "|\n");
        const KillSlot& slot = kill_ring.slots[static_cast<std::size_t>(kill_ring.current)];
        std::vector<int> chunks;
        const KillChunk* last = nullptr;
        for (const KillChunk* k = slot.head; k != nullptr; k = k->next) {
            chunks.push_back(k->size);
            last = k;
        }
        EXPECT_TRUE(chunks == c.chunks) << chunks.size() << " chunks";
        EXPECT_EQ(slot.tail, last);
        EXPECT_EQ(slot.skip, c.skip);
        EXPECT_EQ(slot.tail_used, c.tail_used);
        EXPECT_TRUE(kill_text() == c.killed);
        // Yanked back whole.
        std::string back = c.killed;
        std::replace(back.begin(), back.end(), '\r', '\n');
        ed.keys("^Y");
        EXPECT_TRUE(ed.text() == TestEditor::canonical(mark + back + "|"));
    }
}

TEST(KillRing, SeventeenthKillOverwritesTheFirst) {
    std::string lines;
    std::string script;
    for (int i = 0; i <= 16; ++i) {
        lines += "k" + std::to_string(i) + "\n";
        if (i < 16) script += (i == 0 ? "" : " ") + std::string("^K ^F");
    }
    TestEditor ed("|" + lines);
    ed.keys(script);
    EXPECT_EQ(kill_ring.current, 0);
    EXPECT_EQ(kill_text(1), "k0");
    EXPECT_EQ(kill_text(0), "k15");
    ed.keys("^K");
    EXPECT_EQ(kill_ring.current, 1);
    EXPECT_EQ(kill_text(), "k16");
    EXPECT_EQ(kill_text(2), "k1");
    for (int i = 0; i < NUM_KILLS; ++i) EXPECT_NE(kill_text(i), "k0") << i;
}

TEST(KillRing, DeleteKillRingEmptiesEverySlot) {
    TestEditor ed("|ab\ncd\nef");
    ed.keys("^K ^F ^K ^F ^U 2 ^D M-^Y");
    EXPECT_EQ(ed.message(), "[Kill ring cleared]");
    EXPECT_EQ(kill_ring.current, 3);
    for (const KillSlot& slot : kill_ring.slots) {
        EXPECT_EQ(slot.head, nullptr);
        EXPECT_EQ(slot.tail, nullptr);
        EXPECT_EQ(slot.skip, 0);
        EXPECT_EQ(slot.tail_used, KILL_CHUNK);
    }
    ed.keys("^Y");
    EXPECT_EQ(ed.text(), TestEditor::canonical("\n\n|\n"));
}

TEST(KillRing, RefusedCommandsInViewLeaveTheRing) {
    for (const char* keys :
         {"x", "^D", "^U 2 ^D", "^H", "^U 2 ^H", "^K", "^U 2 ^K", "^C", "^Y", "M-Y"}) {
        SCOPED_TRACE(keys);
        TestEditor ed("ab|\ncd");
        kill_start();
        kill_insert(KILL_FORWARD, 'z');
        current_buffer->modes |= MODE_VIEW;
        ed.keys(keys);
        EXPECT_EQ(ed.message(), "[Key illegal in VIEW mode]");
        EXPECT_EQ(ed.text(), TestEditor::canonical("ab|\ncd"));
        EXPECT_EQ(kill_ring.current, 1);
        EXPECT_EQ(kill_text(), "z");
    }
}

}  // namespace
}  // namespace kelva
