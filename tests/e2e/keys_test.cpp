// Keys as terminals send them: cursor keys through each terminal's own
// sequences, and the half-second limit that tells a sequence from ESC typed
// on its own.
#include <gtest/gtest.h>

#include <chrono>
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
        {"\x1bOP", "FN1 Not Bound"},               // kf1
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

    // The same bytes with a pause after ESC: ESC and "[" make the unbound M-[,
    // and "A" is typed into the text. The pause must outlast the editor's
    // half-second wait for the rest of a sequence, so this test really waits.
    s.send("\x1b");
    ASSERT_TRUE(s.wait_idle());  // the editor waits for the next byte of a sequence
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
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

}  // namespace
}  // namespace kelva::e2e
