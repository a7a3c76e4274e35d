// Text that moves on the screen is shifted by the terminal's own operations
// (cells inserted and deleted, insert mode, rows moved) rather than written
// again: every screen comes out as a full redraw draws it, and costs fewer
// bytes than writing the cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display.h"
#include "display/syntax_layer.h"
#include "harness/colouring.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"
#include "syntax/buffer_language.h"
#include "syntax/scheme.h"
#include "text/records.h"

namespace kelva {
namespace {

// Every cell of the rows above the message line as the terminal shows it:
// character, attribute and colours. (A redraw clears the message line.)
std::vector<std::string> screen(const TestTerminal& t) {
    std::vector<std::string> rows;
    for (int r = 0; r + 1 < t.rows(); ++r) {
        std::string row;
        for (int c = 0; c < t.columns(); ++c) {
            const TestTerminal::Cell& cell = t.cell(r, c);
            row += cell.glyph.empty() ? std::string(1, cell.ch) : cell.glyph;
            if (cell.tail) row += '~';
            const CellAttr& a = cell.attr;
            if (!a.plain() || cell.reverse)
                row += "{" + std::to_string(a.fg.bits()) + "," + std::to_string(a.bg.bits()) + "," +
                       std::to_string(a.style) + (cell.reverse ? "r" : "") + "}";
            if (cell.fg != 7 || cell.bg != 0)
                row += "<" + std::to_string(cell.fg) + "," + std::to_string(cell.bg) + ">";
        }
        rows.push_back(row);
    }
    return rows;
}

// The screen drawn afresh on a blank terminal.
std::vector<std::string> redrawn(TestEditor& ed) {
    ed.terminal().erase_eop();
    terminal_cleared();
    update(true);
    return screen(ed.terminal());
}

std::string long_line(int length) {
    std::string line;
    for (int i = 0; line.size() < static_cast<std::size_t>(length); ++i)
        line += "word" + std::to_string(i) + " ";
    line.resize(static_cast<std::size_t>(length));
    return line;
}

std::string numbered(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + " of the text\n";
    return text;
}

struct ShiftCase {
    const char* name;
    std::string text;
    // Keys before the edits (unchecked), then each edit with its redisplay.
    std::string setup;
    std::vector<std::string> edits;
    bool coloured = false;
    // Whether the terminal's operations pay anywhere in the edits.
    bool shifted = true;
};

TEST(ShiftedScreen, EveryEditShowsWhatAFullRedrawShows) {
    const std::string wide = long_line(130);
    const ShiftCase cases[] = {
        {"characters typed and deleted inside a row",
         "a short line\nabc|defghij klmnop qrstuv\nlast\n",
         "",
         {"X", "Y", "SPC", "DEL", "DEL", "^D", "^D", "^D"}},
        {"blanks typed among blanks", "abc|     def ghi\n", "", {"SPC", "SPC", "x", "DEL"}},
        {"a row cut with $",
         wide.substr(0, 40) + "|" + wide.substr(40) + "\nnext\n",
         "",
         {"X", "YZ", "DEL", "^D", "^D", "^D"}},
        {"coloured cells shifted",
         "int a; int b; /* a comment */ int c;\n",
         "^A M-F M-F",
         {"x", "SPC", "i", "n", "t", "DEL", "DEL", "^D", "^D", "/", "*"},
         true},
        {"line split and joined mid-window above another window",
         numbered(60),
         "^X2 ^XO M-< ^N ^N ^N ^N ^E",
         {"RET", "DEL", "RET", "RET", "^D", "^D", "^K"}},
        // Nothing below the row to move: the rows are written.
        {"line split and joined at the window's last row",
         numbered(60),
         "^X2 ^XO M-< ^U 9 ^N ^E",
         {"RET", "DEL", "^A RET", "DEL", "^P ^E RET", "DEL"},
         false,
         false},
        {"the window reframed and paged",
         numbered(120),
         "M-<",
         {"^V", "^V", "M-V", "^U 1 5 ^N", "^U 3 0 ^P"}},
        {"lines opened and killed in a coloured window",
         "int a;\n/* one\n two */\nint b;\n" + numbered(30),
         "M-< ^N",
         {"RET", "^K", "^K", "^O", "int", "^A ^K ^K"},
         true},
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestEditor ed(c.text, 24, 80);
        std::unique_ptr<Colouring> colouring;
        if (c.coloured) {
            colouring = std::make_unique<Colouring>("#000080");
            ed.terminal().styles_available = STYLE_ALL;
            ed.terminal().colour_depth = ColourDepth::RGB;
            current_buffer->file_name = "a.t";
            detect_buffer_language(current_buffer);
            redraw_all_windows();
        }
        if (!c.setup.empty()) ed.keys(c.setup);
        ed.keys("^L");
        const int before = ed.terminal().shifts();
        for (const std::string& edit : c.edits) {
            SCOPED_TRACE(edit);
            ed.keys(edit);
            const std::vector<std::string> shown = screen(ed.terminal());
            EXPECT_EQ(shown, redrawn(ed));
        }
        // The operations were used, not only the old way of writing cells.
        if (c.shifted) {
            EXPECT_GT(ed.terminal().shifts(), before);
        }
    }
}

TEST(ShiftedScreen, ATerminalWithoutTheOperationsGetsTheSameScreens) {
    TestEditor ed(numbered(40), 24, 80);
    ed.terminal().has_shifts = false;
    ed.keys("M-< ^N ^N ^E ^L");
    for (const char* edit : {"X", "RET", "DEL", "^A ^D", "^V"}) {
        SCOPED_TRACE(edit);
        ed.keys(edit);
        const std::vector<std::string> shown = screen(ed.terminal());
        EXPECT_EQ(shown, redrawn(ed));
    }
    EXPECT_EQ(ed.terminal().shifts(), 0);
}

// What a key costs on the terminal, the operations counted at xterm's lengths.
long bytes_for(TestEditor& ed, const std::string& key) {
    const long before = ed.terminal().bytes_sent();
    ed.keys(key);
    return ed.terminal().bytes_sent() - before;
}

TEST(ShiftedScreen, TypingAndSplittingLinesCostFewBytes) {
    // Characters typed into the middle of a line: the character itself
    // once insert mode is on, not the rest of the line.
    TestEditor ed("start of the line|, and the rest of it that follows\n" + numbered(40), 24, 80);
    ed.keys("x ^L");
    long typed = 0;
    for (const char* key : {"a", "b", "c", "SPC", "d", "e"}) typed += bytes_for(ed, key);
    EXPECT_LE(typed, 6 + 4);

    // A line split in the middle of the window: the rows below move down
    // with the terminal's operation rather than being written again.
    const long split = bytes_for(ed, "RET");
    EXPECT_LE(split, 120) << "the 20 rows below hold some 400 bytes";
    const long joined = bytes_for(ed, "DEL");
    EXPECT_LE(joined, 120);
    const std::vector<std::string> shown = screen(ed.terminal());
    EXPECT_EQ(shown, redrawn(ed));
}

}  // namespace
}  // namespace kelva
