// What reaches the terminal from data: characters in their true widths, and
// nothing from a text or a name that a terminal would take as a control.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/input.h"
#include "core/prompts.h"
#include "display/display.h"
#include "display/message.h"
#include "harness/editor.h"
#include "text/buffers.h"
#include "text/keys.h"
#include "text/records.h"
#include "text/utf8.h"

namespace kelva {
namespace {

#define I_DIAERESIS "\xC3\xAF"
#define NICHI "\xE6\x97\xA5"
#define HON "\xE6\x9C\xAC"
#define GO "\xE8\xAA\x9E"
#define SMILE "\xF0\x9F\x99\x82"
#define E_COMBINING "e\xCC\x81"

// A name or a text that a terminal would obey: a title, a colour, a cursor report.
const std::string HOSTILE = "d\x1B]0;X\x07\x1B[41m\x1B[6n\xC2\x9B\x9B";
const std::string HOSTILE_SHOWN = "d^[]0;X^G^[[41m^[[6n<U+009B>\\x9B";

// No escape or C1 control among the bytes written, and no bell but the
// terminal's own beeps.
testing::AssertionResult no_controls(const TestTerminal& t) {
    const std::string& output = t.output();
    int bells = 0;
    for (std::size_t i = 0; i < output.size(); ++i) {
        auto c = static_cast<unsigned char>(output[i]);
        auto next = i + 1 < output.size() ? static_cast<unsigned char>(output[i + 1]) : 0;
        auto before = i > 0 ? static_cast<unsigned char>(output[i - 1]) : 0;
        bool c1 = (c >= 0x80 && c <= 0x9F && before < 0x80) ||
                  (c == 0xC2 && next >= 0x80 && next <= 0x9F);
        if (c == 0x07) ++bells;
        if (c == 0x1B || c1)
            return testing::AssertionFailure() << "byte " << static_cast<int>(c) << " at " << i
                                               << " of " << testing::PrintToString(output);
    }
    if (bells != t.beeps()) return testing::AssertionFailure() << bells << " bells written";
    return testing::AssertionSuccess();
}

// Types the keys into the prompt that ask starts, up to a completion list
// (which the window redraw covers again: look for it in the output).
template <typename Ask>
void list_prompt(TestTerminal& t, const std::string& keys, Ask ask) {
    popwait = false;
    t.type(keys);
    try {
        ask();
    } catch (const KeysExhausted&) {
    }
}

struct Utf8Screen {
    explicit Utf8Screen(std::string_view text, int rows = 24, int cols = 80)
        : ed(text, rows, cols) {
        set_utf8_mode(true);
        ed.terminal().utf8 = true;
    }
    TestEditor ed;
};

TEST(Utf8Display, MixedWidthLineAndItsCursor) {
    Utf8Screen s("na" I_DIAERESIS "ve caf" E_COMBINING " " NICHI HON GO " " SMILE "x|\n");
    s.ed.keys("");
    TestTerminal& t = s.ed.terminal();
    EXPECT_EQ(t.row_text(0), "na" I_DIAERESIS "ve caf" E_COMBINING " " NICHI HON GO " " SMILE "x");
    EXPECT_EQ(t.cursor_col(), 5 + 1 + 4 + 1 + 6 + 1 + 2 + 1);
    s.ed.keys("^B ^B ^B ^B");
    EXPECT_EQ(t.cursor_col(), 5 + 1 + 4 + 1 + 4);
    EXPECT_TRUE(no_controls(t));
}

TEST(Utf8Display, NoWideCharacterStraddlesAnEdge) {
    // At the right edge: the wide character that the "$" would cut is not drawn.
    Utf8Screen right("|abcdefghijklmnopqr" NICHI HON "\n", 24, 20);
    right.ed.keys("");
    EXPECT_EQ(right.ed.terminal().row_text(0), "abcdefghijklmnopqr $");
    // With the point on it the window scrolls until it is whole.
    right.ed.keys("^U 1 8 ^F");
    EXPECT_EQ(right.ed.terminal().row_text(0), "bcdefghijklmnopqr" NICHI "$");
    EXPECT_EQ(right.ed.terminal().cursor_col(), 17);

    // At the left edge: the half that scrolled out leaves a blank.
    Utf8Screen left("a" NICHI HON GO NICHI HON "x|\n", 24, 10);
    left.ed.keys("");
    EXPECT_EQ(current_window->first_column, 4);
    EXPECT_EQ(left.ed.terminal().row_text(0), " " GO NICHI HON "x");
    EXPECT_EQ(left.ed.terminal().cursor_col(), 8);
}

TEST(Utf8Display, ControlsInvalidBytesAndC1InTextAreShownEscaped) {
    Utf8Screen s("a" + HOSTILE + "z\n");
    s.ed.keys("");
    EXPECT_EQ(s.ed.terminal().row_text(0), "a" + HOSTILE_SHOWN + "z");
    EXPECT_TRUE(no_controls(s.ed.terminal()));

    // With the mode off a Latin-1 letter is drawn as it is, a C1 byte never.
    TestEditor off("\xE9\x9B\x85|\n");
    off.keys("");
    EXPECT_EQ(off.terminal().row_text(0), "\xE9\\x9B\\x85");
    EXPECT_EQ(off.terminal().cursor_col(), 9);
    EXPECT_EQ(off.terminal().output().find('\x9B'), std::string::npos);
}

TEST(Utf8Display, NamesInMessagesModeLinesAndCompletionListsAreEscaped) {
    Utf8Screen s("text\n");
    TestTerminal& t = s.ed.terminal();
    message("%%Cannot read %s: it is a directory", HOSTILE);
    EXPECT_EQ(t.row_text(23), "%Cannot read " + HOSTILE_SHOWN + ": it is a directory");
    EXPECT_EQ(last_message, "%Cannot read " + HOSTILE + ": it is a directory");

    current_buffer->name.assign(HOSTILE);
    current_window->flags |= REDRAW_MODELINE;
    s.ed.keys("");
    EXPECT_NE(t.row_text(22).find(HOSTILE_SHOWN), std::string::npos);

    // A buffer named so, listed by completion.
    find_buffer("d\x1B]0;Y\x07", true, 0);
    t.clear_output();
    list_prompt(t, "d ?", [] { ask_buffer("Use buffer", "", false); });
    EXPECT_NE(t.output().find("d^[]0;Y^G"), std::string::npos);
    EXPECT_TRUE(no_controls(t));
}

TEST(Utf8Display, FileNameCompletionListsAHostileDirectoryEscaped) {
    char dir_template[] = "/tmp/kelva-utf8-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const std::string hostile = dir + "/d\x1B]0;X\x07\x1B[41m";
    ASSERT_EQ(mkdir(hostile.c_str(), 0700), 0);

    Utf8Screen s("text\n");
    TestTerminal& t = s.ed.terminal();
    t.clear_output();
    list_prompt(t, dir + "/d ?", [] { ask_file_name("Find file"); });
    EXPECT_NE(t.output().find(dir + "/d^[]0;X^G^[[41m/"), std::string::npos);
    EXPECT_TRUE(no_controls(t));
    rmdir(hostile.c_str());
    rmdir(dir.c_str());
}

TEST(Utf8Display, RepliesAreEditedByCharacter) {
    Utf8Screen s("text\n");
    TestTerminal& t = s.ed.terminal();
    message("Name: ");
    t.type("a" NICHI " ^H b " SMILE " ^Q ESC RET");
    std::string reply;
    ASSERT_EQ(read_reply(reply, 100, char_to_key('\r')), TRUE);
    EXPECT_EQ(reply, "ab" SMILE "\x1B");
    EXPECT_TRUE(no_controls(t));

    // The message line shows what is left after the erasing.
    message("Name: ");
    t.type(NICHI HON " ^H RET");
    read_reply(reply, 100, char_to_key('\r'));
    EXPECT_EQ(last_message, "Name: " NICHI);
}

}  // namespace
}  // namespace kelva
