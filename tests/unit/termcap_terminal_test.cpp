#include "terminal/termcap_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termcap.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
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
    ASSERT_EQ(driver.load("vt220", "24", "80"), "");
    driver.move(2, 5);
    EXPECT_EQ(take_output(), "\x1b[3;6H");
    driver.erase_eol();
    EXPECT_EQ(take_output(), "\x1b[K");
    driver.beep();
    EXPECT_EQ(take_output(), "\a");
    // No colour strings in the entry: clearing sends only "cl".
    driver.erase_eop();
    EXPECT_EQ(take_output(), "\x1b[H\x1b[J");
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

TEST_F(TermcapTerminalTest, WritesEndOnWholeCharactersAndNothingIsDropped) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    TermcapTerminal t(bytes, pipe_fds[1]);
    auto written = [&] {
        char buffer[1024];
        ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
    };
    // A character whose bytes the buffer's end would cut goes whole into the next write.
    const std::string wide = "\xE6\x97\xA5";
    for (std::size_t i = 0; i + 1 < OUTPUT_BUFFER_SIZE; ++i) t.put_char('a');
    for (char c : wide) t.put_char(static_cast<unsigned char>(c));
    EXPECT_EQ(written(), std::string(OUTPUT_BUFFER_SIZE - 1, 'a'));
    EXPECT_EQ(t.pending_output(), wide);
    EXPECT_EQ(t.flush(), 0);
    EXPECT_EQ(written(), wide);

    // A line that takes only part of a write gets the rest once it has room.
    fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, 'f');
    std::size_t filled = 0;
    while (::write(pipe_fds[1], filler.data(), filler.size()) > 0) filled += filler.size();
    std::string drained;
    while (true) {
        std::string part = written();
        if (part.empty()) break;
        drained += part;
        if (drained.size() >= 100) break;
    }
    for (std::size_t i = 0; i < OUTPUT_BUFFER_SIZE; ++i) t.put_char('x');
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fcntl(pipe_fds[0], F_SETFL, 0);
        char buffer[4096];
        std::size_t want = filled + OUTPUT_BUFFER_SIZE - drained.size();
        std::string all;
        while (all.size() < want) {
            ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            all.append(buffer, static_cast<std::size_t>(n));
        }
        drained += all;
    });
    EXPECT_EQ(t.flush(), 0);
    reader.join();
    EXPECT_EQ(std::count(drained.begin(), drained.end(), 'x'),
              static_cast<std::ptrdiff_t>(OUTPUT_BUFFER_SIZE));
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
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
    ASSERT_EQ(driver.load("vt220", "24", "80"), "");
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
    EXPECT_EQ(take_output(), "<f0><b1>\x1b[H\x1b[J");
    global_fg_color = 7;
    global_bg_color = 0;
}

TEST_F(TermcapTerminalTest, StandardEntriesGiveColoursThroughTheirColourStrings) {
    const struct {
        const char* name;
        const char* light_red;  // colour 9: the entry's own light red where it has sixteen colours
    } cases[] = {
        {"xterm-256color", "\x1b[91m"},
        {"tmux-256color", "\x1b[91m"},
        {"screen", "\x1b[31m"},
        {"linux", "\x1b[31m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TermcapTerminal t(bytes, -1);
        term = &t;
        ASSERT_EQ(t.load(c.name, "24", "80"), "");
        auto output = [&] {
            std::string out(t.pending_output());
            t.flush();
            return out;
        };
        t.set_foreground(1);
        t.set_background(4);
        EXPECT_EQ(output(), "\x1b[31m\x1b[44m");
        t.set_foreground(9);
        EXPECT_EQ(output(), c.light_red);
        // Grey on black, the colours the editor starts with, are the
        // terminal's own: "op", with the other colour sent again.
        t.set_foreground(7);
        EXPECT_EQ(output(), "\x1b[39;49m\x1b[44m");
        t.set_background(0);
        EXPECT_EQ(output(), "\x1b[39;49m");
        t.set_foreground(7);
        t.set_background(0);
        EXPECT_EQ(output(), "");
        t.set_background(2);
        t.set_foreground(7);
        t.set_foreground(3);
        EXPECT_EQ(output(), "\x1b[42m\x1b[33m");
        // A palette string replaces the entry's, the default's too.
        std::string palette = "CLRMAP 7 <grey>";
        EXPECT_EQ(set_palette(palette), 0);
        t.set_foreground(7);
        EXPECT_EQ(output(), "<grey>");
        term = &driver;
    }
}

TEST_F(TermcapTerminalTest, OpeningTurnsTheModesOnAndClosingTurnsThemOff) {
    const struct {
        const char* name;
        const char* on;
        const char* off;
    } cases[] = {
        {"xterm-256color",
         "\x1b[?1049h\x1b[22;0;0t"        // alternate screen
         "\x1b[!p\x1b[?3;4l\x1b[4l\x1b>"  // initialisation
         "\x1b[?1h\x1b="                  // keypad transmit
         "\x1b[?2004h\x1b[?1002h\x1b[?1006h",
         "\x1b[?1006l\x1b[?1002l\x1b[?2004l\x1b[39;49m\x1b[?1l\x1b>\x1b[?1049l\x1b[23;0;0t"},
        {"tmux-256color", "\x1b[?1049h\x1b)0\x1b[?1h\x1b=\x1b[?2004h\x1b[?1002h\x1b[?1006h",
         "\x1b[?1006l\x1b[?1002l\x1b[?2004l\x1b[39;49m\x1b[?1l\x1b>\x1b[?1049l"},
        // No alternate screen, no colours, no mouse: paste brackets only.
        {"vt220", "\x1b[?7h\x1b[>\x1b[?1l\x1b F\x1b[?4l\x1b[?2004h", "\x1b[?2004l"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TermcapTerminal t(bytes, -1);
        ASSERT_EQ(t.load(c.name, "24", "80"), "");
        EXPECT_EQ(t.modes_on(), c.on);
        EXPECT_EQ(t.modes_off(), c.off);
    }
}

// Opens the driver on the named terminal as the program would, from the environment.
void open_from_environment(TermcapTerminal& t, const char* name) {
    setenv("TERM", name, 1);
    setenv("LINES", "24", 1);
    setenv("COLUMNS", "80", 1);
    t.open();
}

TEST_F(TermcapTerminalTest, ReopeningKeepsTheTerminalAsItWasMade) {
    const char* saved_term = std::getenv("TERM");
    std::string term_value = saved_term != nullptr ? saved_term : "";
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    TermcapTerminal driver(bytes, pipe_fds[1]);
    term = &driver;
    auto take_output = [&] {
        driver.flush();
        char buffer[4096];
        ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
    };
    open_from_environment(driver, "xterm-256color");
    const std::string on = driver.modes_on();
    EXPECT_EQ(take_output(), on + "\x1b[?1h\x1b=");
    std::string palette = "CLRMAP 1 <red>";
    set_palette(palette);

    // $msflag: off and on again, each sent once.
    set_mouse_reporting(false);
    EXPECT_EQ(take_output(), MOUSE_MODE_OFF);
    set_mouse_reporting(false);
    EXPECT_EQ(take_output(), "");
    set_mouse_reporting(true);
    EXPECT_EQ(take_output(), MOUSE_MODE_ON);
    set_mouse_reporting(false);
    take_output();

    // The clipboard: the text base64-encoded in one sequence, bytes that
    // would act on the terminal and all.
    driver.set_clipboard("hi\n");
    EXPECT_EQ(take_output(), "\x1b]52;c;aGkK\x1b\\");
    driver.set_clipboard(std::string("\x1b\x07\0", 3));
    EXPECT_EQ(take_output(), "\x1b]52;c;GwcA\x1b\\");

    // Around a child process: off, then on again without the mouse, and
    // with the size and the colour strings kept, whatever the environment says.
    driver.close();
    EXPECT_EQ(take_output(), driver.modes_off());
    driver.close();
    EXPECT_EQ(take_output(), "");
    driver.set_clipboard("closed");
    EXPECT_EQ(take_output(), "");
    setenv("TERM", "vt220", 1);
    setenv("LINES", "40", 1);
    std::size_t nodes = key_sequence_nodes_used;
    driver.open();
    EXPECT_EQ(take_output(),
              "\x1b[?1049h\x1b[22;0;0t\x1b[!p\x1b[?3;4l\x1b[4l\x1b>\x1b[?1h\x1b="
              "\x1b[?2004h\x1b[?1h\x1b=");
    EXPECT_EQ(driver.last_row, 23);
    EXPECT_EQ(key_sequence_nodes_used, nodes);
    driver.set_foreground(1);
    EXPECT_EQ(take_output(), "<red>");

    set_mouse_reporting(true);
    take_output();
    if (saved_term != nullptr)
        setenv("TERM", term_value.c_str(), 1);
    else
        unsetenv("TERM");
    unsetenv("LINES");
    unsetenv("COLUMNS");
    term = &this->driver;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

TEST_F(TermcapTerminalTest, ConsolesThatShowUnknownSequencesGetNoClipboard) {
    const char* saved_term = std::getenv("TERM");
    std::string term_value = saved_term != nullptr ? saved_term : "";
    for (const auto& [name, sent] : {std::pair{"linux", false}, std::pair{"screen", true}}) {
        SCOPED_TRACE(name);
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
        {
            TermcapTerminal t(bytes, pipe_fds[1]);
            term = &t;
            open_from_environment(t, name);
            char buffer[4096];
            t.flush();
            [[maybe_unused]] ssize_t opened = read(pipe_fds[0], buffer, sizeof buffer);
            t.set_clipboard("hi\n");
            t.flush();
            ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
            std::string out =
                n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
            EXPECT_EQ(out, sent ? "\x1b]52;c;aGkK\x1b\\" : "");
            t.close();
        }
        term = &driver;
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
    }
    if (saved_term != nullptr)
        setenv("TERM", term_value.c_str(), 1);
    else
        unsetenv("TERM");
    unsetenv("LINES");
    unsetenv("COLUMNS");
}

TEST_F(TermcapTerminalTest, AbsurdSizesAreCapped) {
    const struct {
        const char* lines;
        const char* columns;
        int window_rows;
        int window_columns;
        int last_row;
        int cols;
    } cases[] = {
        {"99999", "99999", 0, 0, MAX_TERMINAL_LINES - 1, MAX_TERMINAL_COLUMNS},
        {"99999", "99999", 50, 120, 49, 120},
        {"30", "100", 50, 120, 29, 100},  // smaller than the window: as asked
        {nullptr, nullptr, 50, 120, 49, 120},
        {"1500", "2500", 0, 0, MAX_TERMINAL_LINES - 1, MAX_TERMINAL_COLUMNS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lines ? c.lines : "-") + " " + std::to_string(c.window_rows));
        TermcapTerminal t(bytes, -1);
        ASSERT_EQ(t.load("xterm-256color", c.lines, c.columns, c.window_rows, c.window_columns),
                  "");
        EXPECT_EQ(t.last_row, c.last_row);
        EXPECT_EQ(t.max_last_row, c.last_row);
        EXPECT_EQ(t.cols, c.cols);
    }
}

TEST_F(TermcapTerminalTest, PasteTextWaitsForItsTaker) {
    bytes.type("\x1b[200~one\rtwo\x1b[201~x");
    EXPECT_EQ(driver.get_char(), PASTE_KEY);
    EXPECT_EQ(driver.typeahead(), 1);  // the key after the paste
    EXPECT_EQ(driver.take_paste(), "one\rtwo");
    EXPECT_EQ(driver.take_paste(), "");
    EXPECT_EQ(driver.get_char(), 'x');
}

TEST_F(TermcapTerminalTest, UnknownSequenceRingsTheBellBeforeTheNextWait) {
    bytes.type("\x1b[1;9Az");
    EXPECT_EQ(driver.get_char(), 'z');
    EXPECT_EQ(take_output(), "");  // the bell went out before the wait for "z"
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

// The bytes of the attribute operations, from the terminal's own strings, and
// nothing that the terminal lacks.
TEST_F(TermcapTerminalTest, AttributesUseTheEntrysStringsAndNothingItLacks) {
    const CellAttr bold_orange{Colour::indexed(208), {}, STYLE_BOLD};
    const CellAttr italic_rgb{Colour::rgb(1, 2, 3), Colour::basic(4), STYLE_ITALIC};
    const struct {
        const char* name;
        const char* colorterm;
        std::uint8_t styles;
        ColourDepth depth;
        const char* bold_orange;
        const char* italic_rgb;
    } cases[] = {
        {"xterm-256color", nullptr, STYLE_BOLD | STYLE_ITALIC | STYLE_UNDERLINE,
         ColourDepth::INDEXED, "\x1b[1m\x1b[38;5;208m", "\x1b[0m\x1b[3m\x1b[44m"},
        {"xterm-256color", "truecolor", STYLE_BOLD | STYLE_ITALIC | STYLE_UNDERLINE,
         ColourDepth::RGB, "\x1b[1m\x1b[38;5;208m", "\x1b[0m\x1b[3m\x1b[38;2;1;2;3m\x1b[44m"},
        // No colours and no italic.
        {"vt220", "24bit-no", STYLE_BOLD | STYLE_UNDERLINE, ColourDepth::NONE, "\x1b[1m",
         "\x1b[0m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.colorterm ? c.colorterm : "-"));
        TermcapTerminal t(bytes, -1);
        term = &t;
        ASSERT_EQ(t.load(c.name, "24", "80", 0, 0, c.colorterm), "");
        EXPECT_EQ(t.styles_available, c.styles);
        EXPECT_EQ(t.colour_depth, c.depth);
        auto output = [&] {
            std::string out(t.pending_output());
            t.flush();
            return out;
        };
        t.set_attributes(bold_orange);
        EXPECT_EQ(output(), c.bold_orange);
        t.set_attributes(bold_orange);
        EXPECT_EQ(output(), "") << "the same attribute again";
        t.set_attributes(italic_rgb);
        EXPECT_EQ(output(), c.italic_rgb);
        // Reverse video alone is standout, as the highlight has always been.
        t.set_attributes(PLAIN_ATTR);
        output();
        t.set_attributes(REVERSE_ATTR);
        EXPECT_EQ(output(), "\x1b[7m");
        t.set_attributes(PLAIN_ATTR);
        EXPECT_EQ(output(), "\x1b[27m");
        term = &driver;
    }
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

// From one attribute to the next the driver sends what changes: the colours
// alone when the styles stay, and after a reset nothing that the reset gave.
TEST_F(TermcapTerminalTest, SwitchesOnlyWhatChangesBetweenAttributes) {
    ASSERT_EQ(driver.load("xterm-256color", "24", "80", 0, 0, "truecolor"), "");
    driver.set_foreground(7);
    driver.set_background(0);
    take_output();
    const CellAttr red{Colour::rgb(200, 0, 0), {}, 0};
    const CellAttr green{Colour::rgb(0, 200, 0), {}, 0};
    const CellAttr green_on_blue{Colour::rgb(0, 200, 0), Colour::basic(4), 0};
    const CellAttr blue_back{{}, Colour::basic(4), 0};
    const CellAttr bold_green{Colour::rgb(0, 200, 0), {}, STYLE_BOLD};
    const struct {
        const char* what;
        CellAttr attr;
        const char* sent;
    } steps[] = {
        {"from plain: nothing to end", red, "\x1b[38;2;200;0;0m"},
        {"another foreground", green, "\x1b[38;2;0;200;0m"},
        {"a background added", green_on_blue, "\x1b[44m"},
        {"the foreground given back: both defaults, then the background", blue_back,
         "\x1b[39;49m\x1b[44m"},
        {"a style added starts afresh, with no default colours after the reset", bold_green,
         "\x1b[0m\x1b[1m\x1b[38;2;0;200;0m"},
        {"plain again", PLAIN_ATTR, "\x1b[0m"},
    };
    for (const auto& s : steps) {
        driver.set_attributes(s.attr);
        EXPECT_EQ(take_output(), s.sent) << s.what;
    }
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

TEST_F(TermcapTerminalTest, ShiftsCellsAndRowsWithTheEntrysStrings) {
    ASSERT_EQ(driver.load("xterm-256color", "24", "80"), "");
    // Cells: the counted strings, their bytes as the costs.
    EXPECT_EQ(driver.insert_cells_cost(3), 4);
    driver.insert_cells(3);
    EXPECT_EQ(take_output(), "\x1b[3@");
    driver.delete_cells(12);
    EXPECT_EQ(take_output(), "\x1b[12P");
    EXPECT_EQ(driver.move_cost(2, 5), 6);

    // Insert mode stays on while characters are written and attributes
    // switched, and ends before anything else.
    EXPECT_EQ(driver.insert_mode_cost(), 4);
    driver.start_insert_mode();
    driver.put_char('a');
    driver.start_insert_mode();
    driver.set_attributes(REVERSE_ATTR);
    driver.put_char('b');
    EXPECT_TRUE(driver.inserting());
    driver.move(0, 0);
    EXPECT_FALSE(driver.inserting());
    EXPECT_EQ(take_output(), "\x1b[4ha\x1b[7mb\x1b[4l\x1b[1;1H");
    for (auto op : {+[](TermcapTerminal& t) { t.erase_eol(); },
                    +[](TermcapTerminal& t) { t.insert_cells(1); },
                    +[](TermcapTerminal& t) { t.shift_rows(0, 5, 1); }}) {
        driver.start_insert_mode();
        op(driver);
        EXPECT_FALSE(driver.inserting());
        EXPECT_TRUE(take_output().starts_with("\x1b[4h\x1b[4l"));
    }

    // Rows: a scroll region or rows deleted and inserted, whichever is shorter;
    // the rows below the region end where they were.
    driver.shift_rows(3, 10, 2);
    const std::string region = "\x1b[4;11r\x1b[4;1H\x1b[2T\x1b[1;24r";
    const std::string lines = "\x1b[10;1H\x1b[2M\x1b[4;1H\x1b[2L";
    EXPECT_EQ(take_output(), lines.size() <= region.size() ? lines : region);
    EXPECT_EQ(driver.shift_rows_cost(3, 10, 2),
              static_cast<int>(std::min(lines.size(), region.size())));
    // Up to the last row no row needs putting back.
    driver.shift_rows(3, 23, -1);
    EXPECT_EQ(take_output(), "\x1b[4;1H\x1b[M");
    // A region no taller than the shift, or past the screen, is not shifted.
    EXPECT_EQ(driver.shift_rows_cost(3, 4, 2), -1);
    EXPECT_EQ(driver.shift_rows_cost(3, 24, 1), -1);

    // A carriage return is the entry's, or the byte.
    EXPECT_TRUE(driver.carriage_return());
    EXPECT_EQ(take_output(), "\r");

    // A terminal without the strings has none of it and sends nothing.
    ASSERT_EQ(driver.load("vt52", "24", "80"), "");
    EXPECT_EQ(driver.insert_cells_cost(1), -1);
    EXPECT_EQ(driver.insert_mode_cost(), -1);
    EXPECT_EQ(driver.shift_rows_cost(0, 5, 1), -1);
    driver.start_insert_mode();
    driver.insert_cells(1);
    driver.shift_rows(0, 5, 1);
    EXPECT_EQ(take_output(), "");
}

}  // namespace
}  // namespace kelva
