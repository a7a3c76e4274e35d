// Keys as terminals send them: cursor keys through each terminal's own
// sequences, and the short wait ($escwait) that tells a sequence from ESC
// typed on its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "harness.h"

namespace kelva::e2e {
namespace {

Launch full_screen(const char* term) {
    Launch l;
    l.term = term;
    // Not every entry gives its size.
    l.lines = "24";
    l.columns = "80";
    return l;
}

// A terminal's cursor keys: the entry's "kcuu1", "kcud1", "kcub1" and
// "kcuf1", which the terminal sends once the editor has switched keypad
// transmit on.
struct CursorKeys {
    const char* term;
    const char* up;
    const char* down;
    const char* left;
    const char* right;
};

void check_cursor_keys(const CursorKeys& c) {
    Session s;
    ASSERT_TRUE(s.start(full_screen(c.term)));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("ab^Mcd^Mef"));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_EQ(s.cursor(), (CursorPos{2, 2})) << s.screen();
    const struct {
        VTermKey key;
        const char* bytes;
        CursorPos after;
    } moves[] = {
        {VTERM_KEY_UP, c.up, {1, 2}},     {VTERM_KEY_LEFT, c.left, {1, 1}},
        {VTERM_KEY_UP, c.up, {0, 1}},     {VTERM_KEY_RIGHT, c.right, {0, 2}},
        {VTERM_KEY_DOWN, c.down, {1, 2}}, {VTERM_KEY_LEFT, c.left, {1, 1}},
    };
    for (const auto& m : moves) {
        EXPECT_EQ(s.send_key(m.key), m.bytes);
        ASSERT_TRUE(s.wait_idle());
        EXPECT_EQ(s.cursor(), m.after) << s.screen();
    }
    // The point moved with the cursor.
    s.send("X");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(1).substr(0, 4), "cXd ") << s.screen();
    EXPECT_EQ(s.bells(), 0);
}

TEST(Keys, CursorKeysMoveThePoint) {
    const CursorKeys cases[] = {
        {"xterm-256color", "\x1bOA", "\x1bOB", "\x1bOD", "\x1bOC"},
        {"screen", "\x1bOA", "\x1bOB", "\x1bOD", "\x1bOC"},
        {"linux", "\x1b[A", "\x1b[B", "\x1b[D", "\x1b[C"},
    };
    for (const CursorKeys& c : cases) {
        SCOPED_TRACE(c.term);
        check_cursor_keys(c);
    }
}

// describe-key (^X?) names the key that the bytes make.
void check_key_named(const std::string& bytes, const char* named) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^X?"));
    ASSERT_TRUE(s.wait_idle());
    s.send(bytes);
    ASSERT_TRUE(s.wait_idle());
    std::string expected = std::string(": describe-key ") + named;
    expected.resize(80, ' ');
    EXPECT_EQ(s.row(23), expected) << s.screen();
}

TEST(Keys, SequencesArriveAsOneKey) {
    const struct {
        std::string bytes;
        const char* named;
    } cases[] = {
        {"\x1bOA", "FNP previous-line"},           // kcuu1
        {"\x1bOH", "FN< beginning-of-file"},       // khome
        {"\x1b[3~", "FND delete-next-character"},  // kdch1
        {"\x1b[6~", "FNV next-page"},              // knp
        {"\x1bOP", "FN1 help"},                    // kf1
        {std::string("\0", 1), "^@ Not Bound"},
        // Not a known sequence: ESC and "x" stay two keys.
        {"\x1bx", "M-X execute-named-command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        check_key_named(c.bytes, c.named);
    }
}

TEST(Keys, EscapeFollowedByAPauseIsAKeyOfItsOwn) {
    Session s;
    ASSERT_TRUE(s.start(full_screen("linux")));  // its up key sends ESC [ A
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("ab^Mcd"));
    ASSERT_TRUE(s.wait_idle());

    // Typed quickly, the sequence is the up key.
    s.send("\x1b[A");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.cursor(), (CursorPos{0, 2})) << s.screen();

    // The same bytes with a pause after ESC: the editor waits for a key again
    // only once its wait for the rest of a sequence is over, so ESC and "["
    // then make the unbound M-[, and "A" is typed into the text.
    s.send("\x1b");
    ASSERT_TRUE(s.wait_idle());
    s.send("[");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).substr(0, 16), "[Key not bound] ") << s.screen();
    EXPECT_EQ(s.bells(), 1);
    s.send("A");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 4), "abA ") << s.screen();
    EXPECT_EQ(s.row(1).substr(0, 3), "cd ") << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{0, 3}));
}

// A lone Escape ends a search as soon as the short wait is over: when the
// editor next waits for a key, the search has been made. (With a wait in the
// line's own timed read, the editor would still be on the prompt then.)
TEST(Keys, LoneEscapeEndsASearchAtOnce) {
    Session s;
    std::filesystem::path file = s.cwd() / "f.txt";
    {
        std::ofstream out(file);
        out << "one\nthe quill and the pen\n";
    }
    Launch l = full_screen("xterm-256color");
    l.args = {"f.txt"};
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^Squill"));
    ASSERT_TRUE(s.wait_idle());
    s.send("\x1b");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.cursor(), (CursorPos{1, 9})) << s.screen();
    EXPECT_EQ(s.row(23).find("Search"), std::string::npos) << s.screen();
}

// With $escwait raised, a sequence whose bytes come far apart (as over a slow
// link) is still one key: here the rest comes well after the default wait.
TEST(Keys, ALongerWaitAssemblesASlowSequence) {
    Session s;
    Launch l = full_screen("linux");
    l.args = {"-i$escwait", "500"};
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("ab^Mcd"));
    ASSERT_TRUE(s.wait_idle());
    s.send("\x1b");
    ASSERT_TRUE(s.wait_sequence_wait());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    s.send("[A");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.cursor(), (CursorPos{0, 2})) << s.screen();
    EXPECT_EQ(s.row(0).substr(0, 3), "ab ") << s.screen();
    EXPECT_EQ(s.bells(), 0);
}

}  // namespace
}  // namespace kelva::e2e
