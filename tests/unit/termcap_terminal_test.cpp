#include "terminal/termcap_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termcap.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "text/records.h"

namespace kelva {
namespace {

// Bytes typed without pauses; a timed read past the end times out.
class TypedBytes : public ByteSource {
public:
    void type(std::string_view bytes) {
        for (char c : bytes) script.push_back(static_cast<unsigned char>(c));
    }
    int read_byte() override {
        if (script.empty()) {
            ADD_FAILURE() << "read past the end of the script";
            return 0;
        }
        return read_byte_timed();
    }
    int read_byte_timed() override {
        if (script.empty()) return NO_BYTE;
        int b = script.front();
        script.pop_front();
        return b;
    }
    int bytes_available() override { return static_cast<int>(script.size()); }

    std::deque<int> script;
};

// A driver on scripted keys whose output stays in its buffer (or goes to a
// pipe), with an empty trie, installed as the terminal in use.
class TermcapTerminalTest : public testing::Test {
protected:
    void SetUp() override {
        reset_key_sequences();
        term = &driver;
    }
    void TearDown() override {
        term = nullptr;
        reset_key_sequences();
    }
    std::vector<int> keys(std::string_view typed) {
        bytes.type(typed);
        std::vector<int> values;
        while (!bytes.script.empty() || driver.typeahead()) values.push_back(driver.get_char());
        return values;
    }
    std::string take_output() {
        std::string out(driver.pending_output());
        // Written to no descriptor, which empties the buffer.
        driver.flush();
        return out;
    }

    TypedBytes bytes;
    TermcapTerminal driver{bytes, -1};
};

TEST_F(TermcapTerminalTest, ArrowKeysOfRealTerminals) {
    struct {
        const char* name;
        const char* up;
        const char* down;
        const char* right;
        const char* left;
    } cases[] = {
        // With keypad transmit on, xterm and screen send the application forms.
        {"xterm-256color", "\x1bOA", "\x1bOB", "\x1bOC", "\x1bOD"},
        {"screen", "\x1bOA", "\x1bOB", "\x1bOC", "\x1bOD"},
        {"linux", "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D"},
    };
    for (const auto& c : cases) {
        reset_key_sequences();
        TermcapTerminal t(bytes, -1);
        ASSERT_EQ(t.load(c.name, "24", "80"), "") << c.name;
        bytes.type(std::string(c.up) + c.down + c.right + c.left +
                   "\x1b"
                   "x");
        std::vector<int> values;
        while (!bytes.script.empty() || t.typeahead()) values.push_back(t.get_char());
        EXPECT_EQ(values, (std::vector<int>{KEY_FN | 'P', KEY_FN | 'N', KEY_FN | 'F', KEY_FN | 'B',
                                            0x1b, 'x'}))
            << c.name;
        EXPECT_TRUE(t.reverse_video_available) << c.name;
        EXPECT_TRUE(t.erase_eol_available) << c.name;
    }
}

TEST_F(TermcapTerminalTest, LoadTakesTheSizeOrNamesWhatIsMissing) {
    // A size not given (or not a number, or 0) is the library's "li" or "co";
    // ncurses reports there the size of the terminal it finds, so it is read
    // back here rather than assumed. An unknown terminal is left to the
    // end-to-end tests: after a failed lookup ncurses loses the entries it had
    // loaded, which the leak checker reports.
    constexpr int LIBRARY = -1;
    struct {
        const char* name;
        const char* lines;
        const char* columns;
        const char* failure;
        int last_row = 0;
        int cols = 0;
    } cases[] = {
        {"xterm-256color", "4", "80", "", 3, 80},
        {"linux", "30", "100", "", 29, 100},
        {"xterm-256color", "30", nullptr, "", 29, LIBRARY},
        {"xterm-256color", "many", "0", "", LIBRARY, LIBRARY},
        {"xterm-256color", "3", "80", "Screen size 3x80 too small\n"},
        {"xterm-256color", "24", "2", "Screen size 24x2 too small\n"},
        {"xterm-256color", "-5", "80", "Screen size -5x80 too small\n"},
        {nullptr, "24", "80", "Environment variable TERM not defined!\n"},
        {"dumb", "24", "80", "This terminal doesn't have enough power to run Kelvaprose!\n"},
    };
    for (const auto& c : cases) {
        TermcapTerminal t(bytes, -1);
        std::string label = std::string(c.name ? c.name : "(none)") + " " +
                            (c.lines ? c.lines : "-") + "x" + (c.columns ? c.columns : "-");
        EXPECT_EQ(t.load(c.name, c.lines, c.columns), c.failure) << label;
        if (*c.failure != '\0') continue;
        int last_row = c.last_row == LIBRARY ? tgetnum("li") - 1 : c.last_row;
        int cols = c.cols == LIBRARY ? tgetnum("co") : c.cols;
        EXPECT_EQ(t.last_row, last_row) << label;
        EXPECT_EQ(t.max_last_row, last_row) << label;
        EXPECT_EQ(t.cols, cols) << label;
        EXPECT_EQ(t.max_cols, cols) << label;
    }
}

TEST_F(TermcapTerminalTest, ReopeningAddsNoNodes) {
    ASSERT_EQ(driver.load("xterm-256color", "24", "80"), "");
    std::size_t used = key_sequence_nodes_used;
    EXPECT_GT(used, 0u);
    ASSERT_EQ(driver.load("xterm-256color", "24", "80"), "");
    EXPECT_EQ(key_sequence_nodes_used, used);
}

TEST_F(TermcapTerminalTest, SendsTheEntrysStrings) {
    ASSERT_EQ(driver.load("xterm-256color", "24", "80"), "");
    driver.move(2, 5);
    EXPECT_EQ(take_output(), "\x1b[3;6H");
    driver.erase_eol();
    EXPECT_EQ(take_output(), "\x1b[K");
    driver.beep();
    EXPECT_EQ(take_output(), "\a");
    // No colour strings in the entry: clearing sends only "cl".
    driver.erase_eop();
    EXPECT_EQ(take_output(), "\x1b[H\x1b[2J");
    EXPECT_EQ(driver.resolution(1), FALSE);
}

TEST_F(TermcapTerminalTest, OutputIsWrittenInBuffersOf256) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    TermcapTerminal t(bytes, pipe_fds[1]);
    auto written = [&] {
        char buffer[1024];
        ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
    };

    EXPECT_EQ(t.flush(), 0);
    for (std::size_t i = 0; i < OUTPUT_BUFFER_SIZE; ++i) t.put_char('a');
    EXPECT_EQ(written(), "");
    t.put_char('b');
    EXPECT_EQ(written(), std::string(OUTPUT_BUFFER_SIZE, 'a'));
    EXPECT_EQ(t.pending_output(), "b");
    // Every read flushes first.
    bytes.type("k");
    EXPECT_EQ(t.get_char(), 'k');
    EXPECT_EQ(written(), "b");

    // A write that fails is reported, and the buffer is emptied all the same.
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    t.put_char('c');
    EXPECT_EQ(t.flush(), 1);
    EXPECT_EQ(t.pending_output(), "");
}

TEST_F(TermcapTerminalTest, FullInputQueueBeeps) {
    std::string sequence(INPUT_QUEUE_SLOTS + 2, 'q');
    sequence[0] = '\x1b';
    ASSERT_EQ(add_key_sequence(sequence, KEY_FN | 'Q'), TRUE);
    bytes.type(sequence.substr(0, sequence.size() - 1));
    EXPECT_EQ(driver.get_char(), 0x1b);
    EXPECT_EQ(take_output(), "\a");
    EXPECT_EQ(driver.typeahead(), 1);
}

TEST_F(TermcapTerminalTest, TypeaheadAnswersFromTheQueueFirst) {
    add_key_sequence("\x1b[A", KEY_FN | 'P');
    EXPECT_EQ(driver.typeahead(), 0);
    bytes.type("\x1bx");
    EXPECT_EQ(driver.typeahead(), 2);
    EXPECT_EQ(driver.get_char(), 0x1b);
    EXPECT_EQ(bytes.bytes_available(), 0);
    EXPECT_EQ(driver.typeahead(), 1);
    EXPECT_EQ(driver.get_char(), 'x');
    EXPECT_EQ(driver.typeahead(), 0);
}

TEST_F(TermcapTerminalTest, KeymapAddsASequenceAndKeepsOnlyTheKeyName) {
    std::string palette = "KEYMAP FN1 \x1b[11~";
    EXPECT_EQ(set_palette(palette), 0);
    EXPECT_EQ(palette, "KEYMAP FN1");
    EXPECT_EQ(keys("\x1b[11~"), std::vector<int>{KEY_FN | '1'});

    std::string shifted = "KEYMAP S-FN2 \x1b[12;2~";
    EXPECT_EQ(set_palette(shifted), 0);
    EXPECT_EQ(keys("\x1b[12;2~"), std::vector<int>{KEY_SHIFT | KEY_FN | '2'});
}

TEST_F(TermcapTerminalTest, PaletteTextsThatChangeNothing) {
    struct {
        const char* text;
        int result;
        const char* stored;
    } cases[] = {
        {"KEYMAP FN1", 1, "KEYMAP FN1"},   {"KEYMAP FN1 ", 1, "KEYMAP FN1"},
        {"KEYMAP FN1 x", 0, "KEYMAP FN1"},  // one byte: refused by the trie
        {"CLRMAP 16 x", 1, "CLRMAP 16"},   {"CLRMAP -1 x", 1, "CLRMAP -1"},
        {"CLRMAP 3", 1, "CLRMAP 3"},       {"KEYMAPFN1 ab", 0, "KEYMAPFN1 ab"},
        {"palette", 0, "palette"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(set_palette(text), c.result) << c.text;
        EXPECT_EQ(text, c.stored) << c.text;
    }
    EXPECT_EQ(key_sequence_nodes_used, 0u);
    driver.set_foreground(3);
    driver.set_background(3);
    EXPECT_EQ(take_output(), "");
}

TEST_F(TermcapTerminalTest, ColoursNeedTheFirstForegroundString) {
    ASSERT_EQ(driver.load("xterm-256color", "24", "80"), "");
    // Background strings alone send nothing.
    for (int n = 8; n < 16; ++n) {
        std::string text = "CLRMAP " + std::to_string(n) + " <b" + std::to_string(n - 8) + ">";
        EXPECT_EQ(set_palette(text), 0);
    }
    driver.set_background(1);
    driver.set_foreground(1);
    EXPECT_EQ(take_output(), "");
    EXPECT_EQ(driver.current_bg, -1);
    EXPECT_EQ(driver.current_fg, -1);

    std::string text = "CLRMAP 0 <f0>";
    EXPECT_EQ(set_palette(text), 0);
    // 9 replaced the background string of both 1 and 9.
    driver.set_background(9);
    driver.set_background(9);
    driver.set_background(1);
    EXPECT_EQ(take_output(), "<b1><b1>");
    driver.set_foreground(8);
    driver.set_foreground(1);  // no string of its own: nothing is sent
    EXPECT_EQ(take_output(), "<f0>");
    EXPECT_EQ(driver.current_fg, 1);

    // Leaving standout sends the colours again.
    driver.set_foreground(0);
    take_output();
    driver.reverse(1);
    EXPECT_EQ(take_output(), "\x1b[7m");
    driver.reverse(0);
    EXPECT_EQ(take_output(), "\x1b[27m<f0><b1>");

    // Clearing sets the global colours first.
    global_fg_color = 8;
    global_bg_color = 9;
    driver.erase_eop();
    EXPECT_EQ(take_output(), "<f0><b1>\x1b[H\x1b[2J");
    global_fg_color = 7;
    global_bg_color = 0;
}

}  // namespace
}  // namespace kelva
