// What today's terminals send and accept beyond their entries: modified
// cursor and editing keys, unknown sequences, bracketed pastes, colours
// through the entry's colour strings, mouse reports and absurd sizes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace kelva::e2e {
namespace {

Launch on(const char* term) {
    Launch l;
    l.term = term;
    return l;
}

// describe-key (^X?) names the key that the bytes make.
std::string described(Session& s, const std::string& bytes) {
    s.send(keys("^X?"));
    EXPECT_TRUE(s.wait_idle());
    s.send(bytes);
    EXPECT_TRUE(s.wait_idle());
    std::string row = s.row(23);
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

TEST(ModifiedKeys, ReachTheirCommandsOnEveryTerminal) {
    // The bytes come from the emulated terminal's own keyboard.
    const struct {
        VTermKey key;
        VTermModifier mod;
        const char* named;
    } cases[] = {
        {VTERM_KEY_LEFT, VTERM_MOD_CTRL, "FN^B previous-word"},
        {VTERM_KEY_RIGHT, VTERM_MOD_CTRL, "FN^F next-word"},
        {VTERM_KEY_HOME, VTERM_MOD_CTRL, "FN^< beginning-of-file"},
        {VTERM_KEY_END, VTERM_MOD_CTRL, "FN^> end-of-file"},
        {VTERM_KEY_UP, VTERM_MOD_CTRL, "FN^P previous-paragraph"},
        {VTERM_KEY_DOWN, VTERM_MOD_CTRL, "FN^N next-paragraph"},
        {VTERM_KEY_DEL, VTERM_MOD_CTRL, "FN^D delete-next-word"},
        {VTERM_KEY_PAGEUP, VTERM_MOD_CTRL, "FN^Z previous-paragraph"},
        {VTERM_KEY_UP, VTERM_MOD_ALT, "A-FNP Not Bound"},
        {VTERM_KEY_LEFT, VTERM_MOD_SHIFT, "S-FNB Not Bound"},
        {VTERM_KEY_HOME, VTERM_MOD_NONE, "FN< beginning-of-file"},
        {VTERM_KEY_DEL, VTERM_MOD_NONE, "FND delete-next-character"},
    };
    for (const char* term : {"xterm-256color", "tmux-256color", "screen", "linux"}) {
        SCOPED_TRACE(term);
        Session s;
        ASSERT_TRUE(s.start(on(term)));
        ASSERT_TRUE(s.wait_idle());
        for (const auto& c : cases) {
            std::string bytes = s.key_bytes(c.key, c.mod);
            EXPECT_EQ(described(s, bytes), std::string(": describe-key ") + c.named)
                << testing::PrintToString(bytes);
        }
        EXPECT_EQ(s.bells(), 0);
    }
}

TEST(ModifiedKeys, MoveByWordsInsteadOfTypingTheirBytes) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    s.send("abc def ghi");
    s.send(s.key_bytes(VTERM_KEY_LEFT, VTERM_MOD_CTRL));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.cursor(), (CursorPos{0, 8}));
    s.send(s.key_bytes(VTERM_KEY_HOME, VTERM_MOD_CTRL));
    s.send("X");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 13), "Xabc def ghi ") << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{0, 1}));
    s.send(s.key_bytes(VTERM_KEY_END, VTERM_MOD_CTRL));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.cursor(), (CursorPos{1, 0}));
}

TEST(UnknownSequences, LeaveTheBufferAsItWas) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    // Typed ahead of the sequences: the picture the typing held back is drawn
    // even though the sequences make no key.
    s.send("abcdef");
    const struct {
        const char* bytes;
        int bells;  // mouse reports go quietly
    } cases[] = {
        {"\x1b[1;9A", 1}, {"\x1b[99~", 1},   {"\x1bOz", 1},    {"\x1b[?1;2c", 1},
        {"\x1b[6n", 1},   {"\x1b[<0;1M", 0}, {"\x1b[M !!", 0}, {"\x1b[<1;2;3M", 0},
    };
    int bells = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        s.send(c.bytes);
        ASSERT_TRUE(s.wait_idle());
        bells += c.bells;
        EXPECT_EQ(s.bells(), bells);
        EXPECT_EQ(s.row(0).substr(0, 7), "abcdef ") << s.screen();
        EXPECT_EQ(s.cursor(), (CursorPos{0, 6}));
    }
}

// Equal texts, or where they first differ: a diff of megabytes helps no one.
testing::AssertionResult same_text(const std::optional<std::string>& got,
                                   const std::string& expected) {
    if (!got) return testing::AssertionFailure() << "no file";
    if (*got == expected) return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got->size() && at < expected.size() && (*got)[at] == expected[at]) ++at;
    return testing::AssertionFailure()
           << "sizes " << got->size() << " and " << expected.size() << ", first difference at "
           << at << ": " << testing::PrintToString(got->substr(at > 20 ? at - 20 : 0, 60))
           << " instead of " << testing::PrintToString(expected.substr(at > 20 ? at - 20 : 0, 60));
}

TEST(UnknownSequences, LeaveAPromptAsItWas) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^X^F"));
    ASSERT_TRUE(s.wait_idle());
    s.send("\x1b[1;9A");
    ASSERT_TRUE(s.wait_idle());
    s.send("name");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).rfind("Find file: name ", 0), 0u) << s.screen();
    EXPECT_EQ(s.row(0), std::string(80, ' ')) << s.screen();
    EXPECT_EQ(s.bells(), 1);
}

// Writes the buffer to the file (^X^W) and reads the file back.
std::optional<std::string> written(Session& s, const std::string& name) {
    s.send(keys("^X^W") + name + "\r");
    EXPECT_TRUE(s.wait_idle());
    return s.read_file(name);
}

struct PasteCase {
    const char* name;
    const char* mode;    // added to the buffer first, if any
    std::string before;  // typed first; the point then goes to the start
    std::string pasted;  // as the terminal sends it
    std::string after;   // the file written afterwards
};

void check_paste(const PasteCase& c) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    if (c.mode != nullptr) s.send(keys("^XM") + c.mode + "\r");
    if (!c.before.empty()) s.send(c.before + "\x1b<");
    ASSERT_TRUE(s.wait_idle());
    s.send(s.paste_bytes(c.pasted));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(same_text(written(s, "pasted"), c.after));
    // One undo step takes all of it back.
    s.send(keys("^_"));
    ASSERT_TRUE(s.wait_idle());
    std::string original = c.before.empty() ? "" : c.before + "\n";
    EXPECT_TRUE(same_text(written(s, "undone"), original));
    EXPECT_EQ(s.bells(), 0);
}

TEST(BracketedPaste, InsertsTheTextAsItWasInOneChange) {
    const std::string code = "int main() {\r    if (x) {\r        y();\r    }\r}";
    const std::string code_file = "int main() {\n    if (x) {\n        y();\n    }\n}\n";
    const std::string words(150, 'w');
    const std::string long_line = "one two three four five six seven eight nine ten " + words;
    const PasteCase cases[] = {
        {"plain", nullptr, "", code, code_file},
        {"every line end", nullptr, "", "a\rb\nc\r\nd", "a\nb\nc\nd\n"},
        // No indenting, no fence shown, no wrapping.
        {"CMODE", "CMODE", "", code, code_file},
        {"WRAP", "WRAP", "", long_line, long_line + "\n"},
        // Inserted, not typed over.
        {"OVER", "OVER", "XXXX", "ab", "abXXXX\n"},
        {"control characters", nullptr, "", "a\tb\x01", "a\tb\x01\n"},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.name);
        check_paste(c);
    }
}

TEST(BracketedPaste, TenMegabytesInOneGo) {
    std::string line(79, 'p');
    std::string pasted;
    std::string expected;
    for (int i = 0; pasted.size() < 10 * 1000 * 1000; ++i) {
        line[0] = static_cast<char>('a' + i % 26);
        pasted += line + "\r";
        expected += line + "\n";
    }
    pasted.pop_back();  // the last line's end would make an empty line after it
    check_paste({"10 MB", nullptr, "", pasted, expected});
}

TEST(BracketedPaste, RefusedInViewMode) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    s.send("text" + keys("^XMVIEW\r"));
    ASSERT_TRUE(s.wait_idle());
    s.send(s.paste_bytes("pasted"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).substr(0, 26), "[Key illegal in VIEW mode]") << s.screen();
    EXPECT_EQ(s.bells(), 1);
    EXPECT_EQ(s.row(0).substr(0, 5), "text ");
}

TEST(BracketedPaste, APasteWhoseEndIsLostEndsWithAllThatArrived) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    s.send("\x1b[200~first\rsecond");
    // The editor waits for the rest a while, then takes the paste as ended.
    ASSERT_TRUE(s.wait_idle());
    s.send("!");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 6), "first ") << s.screen();
    EXPECT_EQ(s.row(1).substr(0, 8), "second! ") << s.screen();
}

TEST(BracketedPaste, IntoAPromptGivesTheNameItsFirstLine) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^X^F"));
    ASSERT_TRUE(s.wait_idle());
    s.send(s.paste_bytes("pasted.txt\rignored"));
    s.send("\r");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_NE(s.row(22).find("pasted.txt"), std::string::npos) << s.screen();
}

TEST(Colours, DrawnThroughTheEntrysColourStrings) {
    const struct {
        const char* term;
        int red;  // the colour index the terminal shows, -1 for none
        int blue;
    } cases[] = {
        {"xterm-256color", 1, 4},
        {"screen", 1, 4},
        {"vt220", -1, -1},  // no colours at all: silently none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        Session s;
        ASSERT_TRUE(s.start(on(c.term)));
        ASSERT_TRUE(s.wait_idle());
        s.send("plain");
        ASSERT_TRUE(s.wait_idle());
        // The colours the editor starts with are the terminal's own.
        EXPECT_EQ(s.foreground(0, 0), -1);
        EXPECT_EQ(s.background(0, 0), -1);
        // A capital first letter names the foreground, a small one the background.
        s.send(keys("^XM") + "Red\r" + keys("^XM") + "blue\r");
        ASSERT_TRUE(s.wait_idle());
        EXPECT_EQ(s.foreground(0, 0), c.red) << s.screen();
        EXPECT_EQ(s.background(0, 0), c.blue);
        EXPECT_EQ(s.row(0).substr(0, 6), "plain ");
        s.send(keys("^X^C") + "y");
        ASSERT_TRUE(s.wait_exit());
    }
}

// The extended key form of a mouse report, as describe-key names it.
TEST(Mouse, ReportsBecomeMouseKeys) {
    Session s;
    Launch l;
    l.cols = 300;  // beyond what the old report form can tell
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_TRUE(s.mouse_reporting());
    EXPECT_EQ(described(s, s.mouse_bytes(1, true, 3, 279)), ": describe-key MSa mouse-move-down");
    EXPECT_EQ(described(s, s.mouse_bytes(1, false, 3, 279)), ": describe-key MSb mouse-move-up");
    EXPECT_EQ(described(s, s.mouse_bytes(3, true, 5, 2)), ": describe-key MSe mouse-region-down");
    EXPECT_EQ(described(s, s.mouse_bytes(3, false, 5, 2)), ": describe-key MSf mouse-region-up");
    EXPECT_EQ(described(s, s.mouse_bytes(1, true, 5, 2, VTERM_MOD_SHIFT)),
              ": describe-key S-MSa Not Bound");
    EXPECT_EQ(described(s, "\x1b[<34;280;4M"), ": describe-key MSm mouse-move");
    // The wheel's keys, whatever they are bound to.
    EXPECT_EQ(described(s, "\x1b[<64;10;4M").rfind(": describe-key MSu ", 0), 0u);
    EXPECT_EQ(described(s, "\x1b[<65;10;4M").rfind(": describe-key MSd ", 0), 0u);
    EXPECT_EQ(s.bells(), 0);
}

TEST(Mouse, MsflagTurnsReportingOffAndOn) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_TRUE(s.mouse_reporting());
    s.send(keys("^XA") + "$msflag\rFALSE\r");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_FALSE(s.mouse_reporting()) << s.screen();
    s.send(keys("^XA") + "$msflag\rTRUE\r");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(s.mouse_reporting());
}

TEST(Geometry, AbsurdSizesAreCappedAtTheWindow) {
    Session s;
    Launch l;
    l.lines = "99999";
    l.columns = "99999";
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(22).substr(0, 15), "==== Kelvaprose") << s.screen();
    EXPECT_EQ(s.row(22).back(), '=');
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), ExitStatus::exited(0));
}

}  // namespace
}  // namespace kelva::e2e
