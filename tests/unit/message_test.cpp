#include "display/message.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "harness/test_terminal.h"
#include "text/records.h"

namespace kelva {
namespace {

class MessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_fg_ = global_fg_color;
        saved_bg_ = global_bg_color;
        global_fg_color = 7;
        global_bg_color = 0;
        use(t_);
    }
    void TearDown() override {
        term = nullptr;
        reset_message_state();
        global_fg_color = saved_fg_;
        global_bg_color = saved_bg_;
    }
    void use(TestTerminal& t) {
        term = &t;
        t.open();
        reset_message_state();
    }
    std::string message_row(const TestTerminal& t) const { return t.row_text(t.rows() - 1); }
    // A row's text without the blanks after it.
    static std::string message_row_at(const TestTerminal& t, int row) {
        std::string text = t.row_text(row);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    TestTerminal t_;
    std::uint8_t saved_fg_ = 0;
    std::uint8_t saved_bg_ = 0;
};

TEST_F(MessageTest, FormatsConversions) {
    struct Case {
        const char* name;
        std::function<void()> show;
        std::string expected;
    };
    const Case cases[] = {
        {"word count",
         [] { message("Words %D Chars %D Lines %d Avg chars/word %f", 3L, 15L, 1, 500); },
         "Words 3 Chars 15 Lines 1 Avg chars/word 5.00"},
        {"hex", [] { message("%x", 255); }, "FF"},
        {"negative hex", [] { message("%x", -255); }, "-FF"},
        {"negative decimal", [] { message("%d", -12); }, "-12"},
        {"octal", [] { message("[%o]", 8); }, "[10]"},
        {"negative octal", [] { message("%o", -8); }, "-10"},
        {"zero", [] { message("%d", 0); }, "0"},
        {"hundredths", [] { message("%f %f", 1234, 5); }, "12.34 0.05"},
        {"most negative long", [] { message("%D", std::numeric_limits<long>::min()); },
         "-9223372036854775808"},
        {"texts", [] { message("%s and %s", "this", std::string("that")); }, "this and that"},
        {"percent", [] { message("%%Out of memory"); }, "%Out of memory"},
        {"unknown conversion", [] { message("%q%"); }, "q%"},
        {"values missing", [] { message("%d<%s>"); }, "0<>"},
        // A line end would scroll the terminal under the redisplay.
        {"controls in the format",
         [] {
             message(
                 "[a]\n\r\x1b\x7f"
                 "b");
         },
         "[a]b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_.clear_output();
        c.show();
        EXPECT_EQ(t_.output(), c.expected);
        EXPECT_EQ(message_row(t_), c.expected);
        EXPECT_EQ(last_message, c.expected);
        EXPECT_EQ(term_col, static_cast<int>(c.expected.size()));
        EXPECT_EQ(t_.cursor_col(), term_col);
        EXPECT_TRUE(message_present);
    }
}

TEST_F(MessageTest, DiscmdOffSuppressesAllButForcedOutput) {
    message("[first]");
    discmd = false;
    message("[second]");
    EXPECT_EQ(message_row(t_), "[first]");
    EXPECT_EQ(last_message, "[first]");

    // With discmd off an erase leaves the text standing, but still puts the cursor at the start of
    // the message row.
    message_erase();
    EXPECT_EQ(message_row(t_), "[first]");
    EXPECT_TRUE(message_present);
    EXPECT_EQ(t_.cursor_row(), t_.rows() - 1);
    EXPECT_EQ(t_.cursor_col(), 0);

    // Forced text is shown literally.
    message_forced("%%50 done");
    EXPECT_EQ(message_row(t_), "%%50 done");
    EXPECT_EQ(last_message, "%%50 done");
    // Forced output must leave the switch as it found it.
    EXPECT_FALSE(discmd);

    message_erase_forced();
    EXPECT_EQ(message_row(t_), "");
    EXPECT_FALSE(message_present);
    EXPECT_FALSE(discmd);
}

TEST_F(MessageTest, LongMessageIsCutOnScreenButRecorded) {
    const std::string hundred(100, 'x');
    message("%s", hundred);
    EXPECT_EQ(message_row(t_), std::string(79, 'x'));
    EXPECT_EQ(last_message, hundred);
    // The believed column counts all 100 characters, although only 79 appear.
    EXPECT_EQ(term_col, 100);

    // The record stops at MAX_MESSAGE characters; the 300 must be at least that many for this
    // check to hold.
    message("%s", std::string(300, 'y'));
    EXPECT_EQ(last_message, std::string(MAX_MESSAGE, 'y'));
}

TEST_F(MessageTest, BackspaceRemovesLastRecordedCharacter) {
    message("ab\b");
    EXPECT_EQ(last_message, "a");
    EXPECT_NE(t_.output().find('\b'), std::string::npos);
    // The believed column follows the cursor back, so later output lands in place.
    EXPECT_EQ(term_col, 1);
    EXPECT_EQ(t_.cursor_col(), 1);
    message_puts("c");
    EXPECT_EQ(message_row(t_), "ac");
    EXPECT_EQ(last_message, "ac");

    // Backspaces on a still empty record remove nothing, and the text after them starts at column
    // zero.
    message("\b\bz");
    EXPECT_EQ(last_message, "z");
    EXPECT_EQ(message_row(t_), "z");
}

TEST_F(MessageTest, EraseAndNextMessageStartAtColumnZero) {
    // The second message is shorter than the first, so leftovers such as "file]" would show if the
    // rest of the row were not cleared by either method.
    for (bool eol : {true, false}) {
        SCOPED_TRACE(eol ? "with erase to end of line" : "without erase to end of line");
        TestTerminal t;
        t.has_erase_eol = eol;
        use(t);

        message("[Reading file]");
        message("[Done]");
        EXPECT_EQ(message_row(t), "[Done]");

        message_erase();
        EXPECT_EQ(message_row(t), "");
        EXPECT_FALSE(message_present);
        EXPECT_EQ(term_col, 0);
        EXPECT_EQ(t.cursor_col(), 0);
        // Erasing empties the row but not the record.
        EXPECT_EQ(last_message, "[Done]");

        // message_puts continues from the current column, while message starts over, so "next"
        // replaces "ab".
        message_puts("ab");
        EXPECT_EQ(message_row(t), "ab");
        message("%s", "next");
        EXPECT_EQ(message_row(t), "next");
    }
}

TEST_F(MessageTest, DrawnInGlobalColours) {
    TestTerminal t;
    t.has_erase_eol = false;
    use(t);
    global_fg_color = 3;
    global_bg_color = 5;
    message("hi");
    const int row = t.rows() - 1;
    // Column 40 lies far past "hi": the blank part of the row must be painted in the colours too.
    for (int col : {0, 1, 40}) {
        SCOPED_TRACE(col);
        EXPECT_EQ(t.cell(row, col).fg, 3);
        EXPECT_EQ(t.cell(row, col).bg, 5);
    }
}

TEST_F(MessageTest, MoveCursorSkipsMovesToTheBelievedPosition) {
    move_cursor(5, 7);
    move_cursor(5, 7);
    EXPECT_EQ(t_.moves(), 1);
    EXPECT_EQ(t_.cursor_row(), 5);
    EXPECT_EQ(t_.cursor_col(), 7);
    move_cursor(5, 8);
    EXPECT_EQ(t_.moves(), 2);
}

// Positions are the screen's: the terminal's are further by its origin, and a
// moved screen's position is another cell even where the numbers are equal.
TEST_F(MessageTest, MoveCursorGoesThroughTheScreensOrigin) {
    t_.row_origin = 3;
    t_.col_origin = 10;
    move_cursor(5, 7);
    EXPECT_EQ(t_.cursor_row(), 8);
    EXPECT_EQ(t_.cursor_col(), 17);
    // Only the origin changes here. The same 5, 7 must now cause a real move, to column 20 + 7 =
    // 27.
    t_.col_origin = 20;
    move_cursor(5, 7);
    EXPECT_EQ(t_.moves(), 2);
    EXPECT_EQ(t_.cursor_col(), 27);
    move_cursor(5, 7);
    EXPECT_EQ(t_.moves(), 2);
}

// The pause shows the held reports on the rows above it, as many as fit: the
// innermost first and the outermost last; control characters only in their
// visible form. $lastmesg keeps the last report, not the pause.
TEST_F(MessageTest, ThePauseShowsTheHeldReportsAboveIt) {
    TestTerminal small(5, 40);
    use(small);
    for (const char* report : {"%inner\x1b[2J", "%middle 1", "%middle 2", "%middle 3", "%outer"})
        hold_report(report);
    hold_report("%outer");
    EXPECT_TRUE(reports_held());
    show_pause("--- pause ---");
    const std::vector<std::string> rows = {"%inner^[[2J", "%middle 1", "%middle 2", "%outer",
                                           "--- pause ---"};
    for (int r = 0; r < 5; ++r) EXPECT_EQ(message_row_at(small, r), rows[r]) << r;
    EXPECT_EQ(last_message, "%outer");
    EXPECT_FALSE(reports_held());
}

TEST_F(MessageTest, WithoutTerminalMessagesAreStillRecorded) {
    term = nullptr;
    message("[%d lines]", 4);
    EXPECT_EQ(last_message, "[4 lines]");
    message_erase();
    EXPECT_FALSE(message_present);
}

}  // namespace
}  // namespace kelva
