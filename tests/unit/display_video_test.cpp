// The physical update as a function of (old row, new row, terminal facts):
// what it sends the terminal and what the terminal then shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/message.h"
#include "display/video.h"
#include "harness/test_terminal.h"

namespace kelva {
namespace {

constexpr int COLS = 20;
// No highlight.
constexpr std::int32_t NONE_START = 999;
constexpr std::int32_t NONE_END = 0;

// The case tables write {} for a terminal with both features, and {false, true} or {true, false}
// to take one away.
struct Facts {
    bool erase_eol = true;
    bool reverse = true;
};

VideoRow make_row(const std::string& text, std::int32_t hs = NONE_START,
                  std::int32_t he = NONE_END) {
    VideoRow row;
    row.text = text + std::string(COLS + 4 - text.size(), ' ');
    row.flags = ROW_CHANGED;
    row.paint(hs, he, REVERSE_ATTR);
    return row;
}

// A terminal already showing a row (row 1), with the physical row to match.
struct Shown {
    Shown(Facts facts, const std::string& text, std::int32_t hs = NONE_START,
          std::int32_t he = NONE_END)
        : phys(make_row(text, hs, he)) {
        t.has_erase_eol = facts.erase_eol;
        t.has_reverse_video = facts.reverse;
        term = &t;
        t.open();
        reset_message_state();
        // Stale makes update_row write the whole row. Without it phys would already equal the row
        // to be drawn, and the new terminal would receive nothing.
        phys.flags = ROW_STALE;
        VideoRow first = make_row(text, hs, he);
        update_row(1, first, phys);
        // Drops what the set-up wrote, so that output() holds just the update under test.
        t.clear_output();
    }
    // The body runs before t is destroyed, so term is cleared while the terminal it points to
    // still exists.
    ~Shown() {
        term = nullptr;
        reset_message_state();
    }
    // Row 1's cells, "#" where reverse video is on.
    std::string reverse_cells() const {
        std::string out;
        for (int c = 0; c < COLS; ++c) out += t.cell(1, c).reverse ? '#' : '.';
        return out;
    }

    // Rows 0 to 3, of which row 3 is the message line.
    TestTerminal t{4, COLS};
    VideoRow phys;
};

// output() holds written characters and not erases, so an empty output with a shortened row means
// that the erase was used. The limit lies between 3 and 4 trailing blanks: "abcdef" to "abc"
// writes three, "abcdefg" to "abc" erases four. The six blanks in front of the x have to be
// written, since an erase to end of line would take the x too.
TEST(PhysicalUpdate, WritesOnlyWhatDiffers) {
    struct Case {
        const char* name;
        Facts facts;
        std::string shown;
        std::string wanted;
        std::string output;
    };
    const Case cases[] = {
        {"nothing changed", {}, "hello world", "hello world", ""},
        {"a word in the middle", {}, "hello world", "hello there", "there"},
        {"common prefix and suffix", {}, "aXXXXb  end", "aYYYYb  end", "YYYY"},
        {"a character added", {}, "ab", "abc", "c"},
        {"3 trailing blanks are written", {}, "abcdef", "abc", "   "},
        {"4 trailing blanks are erased", {}, "abcdefg", "abc", ""},
        {"without erase the blanks are written", {false, true}, "abcdefg", "abc", "    "},
        {"blanks before text are written", {}, "abcdefg      x", "a            x", "      "},
        {"a blank row gets its text", {}, "", "new text", "new text"},
        {"the last column", {}, "", std::string(COLS - 1, ' ') + "z", "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown s(c.facts, c.shown);
        VideoRow virt = make_row(c.wanted);
        update_row(1, virt, s.phys);
        EXPECT_EQ(s.t.output(), c.output);
        // row_text() leaves off trailing blanks, so it is compared with the unpadded text.
        EXPECT_EQ(s.t.row_text(1), c.wanted);
        // The physical row takes over the new text, so that the next update compares against what
        // the terminal now shows.
        EXPECT_EQ(s.phys.text, virt.text);
        EXPECT_EQ(virt.flags & ROW_CHANGED, 0u);
    }
}

// The texts are equal, so the flag alone causes the write. The 16 trailing blanks are sent as
// well, although this terminal can erase.
TEST(PhysicalUpdate, StaleRowIsRewrittenWhole) {
    Shown s({}, "same");
    s.phys.flags |= ROW_STALE;
    VideoRow virt = make_row("same");
    update_row(1, virt, s.phys);
    EXPECT_EQ(s.t.output(), "same" + std::string(COLS - 4, ' '));
    EXPECT_EQ(s.phys.flags & ROW_STALE, 0u);
}

// The trailing blanks are written rather than erased, and so the last column gets the new
// background too. Once drawn, the requested colours become the row's current ones.
TEST(PhysicalUpdate, NewColoursRewriteTheRow) {
    Shown s({}, "text");
    VideoRow virt = make_row("text");
    virt.req_fg_color = 3;
    virt.req_bg_color = 4;
    update_row(1, virt, s.phys);
    EXPECT_EQ(s.t.output(), "text" + std::string(COLS - 4, ' '));
    EXPECT_EQ(s.t.cell(1, 0).fg, 3);
    EXPECT_EQ(s.t.cell(1, COLS - 1).bg, 4);
    EXPECT_EQ(virt.fg_color, 3);
    // Drawn in those colours, the row costs nothing the next time.
    s.t.clear_output();
    // The first update cleared the flag. It is set again so that the empty output comes from
    // matching text and colours, not from a row that nobody marked.
    virt.flags |= ROW_CHANGED;
    update_row(1, virt, s.phys);
    EXPECT_EQ(s.t.output(), "");
}

TEST(PhysicalUpdate, HighlightFollowsThePhysicalRow) {
    struct Case {
        const char* name;
        Facts facts;
        std::string shown;
        std::int32_t shown_start, shown_end;
        std::string wanted;
        std::int32_t start, end;
        std::string output;
        std::string cells;
    };
    const Case cases[] = {
        {"highlight added",
         {},
         "abcdefgh",
         NONE_START,
         NONE_END,
         "abcdefgh",
         2,
         5,
         "cde",
         "..###..............."},
        {"highlight removed",
         {},
         "abcdefgh",
         2,
         5,
         "abcdefgh",
         NONE_START,
         NONE_END,
         "cde",
         "...................."},
        {"highlight moved",
         {},
         "abcdefgh",
         1,
         3,
         "abcdefgh",
         4,
         6,
         "bcdef",
         "....##.............."},
        {"text changes inside it",
         {},
         "abcdefgh",
         0,
         8,
         "abXdefgh",
         0,
         8,
         "X",
         "########............"},
        {"whole row",
         {},
         "mode",
         NONE_START,
         NONE_END,
         "mode",
         0,
         COLS,
         "mode" + std::string(COLS - 4, ' '),
         "####################"},
        // Highlighted blanks are written, never erased, which would clear them.
        {"highlighted blanks", {}, "abcdefgh", 0, 8, "ab", 0, 8, "      ", "########............"},
        // The cells that keep their text and highlight cost nothing.
        {"blanks past the highlight are erased",
         {},
         "abcdefgh",
         0,
         8,
         "ab",
         0,
         2,
         "",
         "##.................."},
        {"no reverse video: nothing to show",
         {true, false},
         "abcdefgh",
         NONE_START,
         NONE_END,
         "abcdefgh",
         2,
         5,
         "",
         "...................."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown s(c.facts, c.shown, c.shown_start, c.shown_end);
        VideoRow virt = make_row(c.wanted, c.start, c.end);
        update_row(1, virt, s.phys);
        EXPECT_EQ(s.t.output(), c.output);
        EXPECT_EQ(s.t.row_text(1), c.wanted);
        EXPECT_EQ(s.reverse_cells(), c.cells);
        std::string kept;
        for (int col = 0; col < COLS; ++col)
            kept += s.phys.attr_at(static_cast<std::size_t>(col)).reverse() ? '#' : '.';
        EXPECT_EQ(kept, c.cells) << "the physical row is what the terminal shows";
        // What the update believes the terminal draws with is what it does.
        plain_attributes();
        EXPECT_FALSE(s.t.reversed()) << "reverse video left on";
    }
}

// A screen that stops short of the terminal's right edge has a neighbour
// there, which an erase to end of line would wipe: its blanks are written.
TEST(PhysicalUpdate, ErasesOnlyWhereTheScreenReachesTheRightEdge) {
    struct Case {
        const char* name;
        int col_origin;
        int cols;
        std::string output;  // of the row's update
    };
    // Both cases shrink "abcdefghij" to "ab", which leaves 8 blanks, enough for an erase. Columns
    // 4 to 15 leave four neighbour columns, so the blanks are written; columns 8 to 19 end at the
    // edge, so the output is empty.
    const Case cases[] = {
        {"stops short", 4, 12, "        "},
        {"reaches the edge", 8, 12, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestTerminal t(4, COLS);
        term = &t;
        t.open();
        reset_message_state();
        // Row 1 takes the update and row 3 the message. The x's stand for the neighbour's text and
        // reveal a write or erase outside the screen's columns.
        for (int row : {1, 3}) {
            t.move(row, 0);
            for (int col = 0; col < COLS; ++col) t.put_char('x');
        }
        // The screen is narrowed after the fill, which covers the full width of the terminal.
        term->col_origin = static_cast<std::int16_t>(c.col_origin);
        term->cols = static_cast<std::int16_t>(c.cols);
        const int end = c.col_origin + c.cols;
        // Unlike row_text(), this keeps trailing blanks.
        auto cells = [&t](int row) {
            std::string out;
            for (int col = 0; col < COLS; ++col) out += t.cell(row, col).ch;
            return out;
        };

        VideoRow phys = make_row("");
        phys.flags = ROW_STALE;
        VideoRow shown = make_row("abcdefghij");
        update_row(1, shown, phys);
        t.clear_output();
        VideoRow virt = make_row("ab");
        update_row(1, virt, phys);
        EXPECT_EQ(t.output(), c.output);
        EXPECT_EQ(cells(1), std::string(static_cast<std::size_t>(c.col_origin), 'x') + "ab" +
                                std::string(static_cast<std::size_t>(c.cols - 2), ' ') +
                                std::string(static_cast<std::size_t>(COLS - end), 'x'));

        // The message line keeps the screen's columns too.
        message("hi");
        const std::string row = cells(3);
        // The blank after "hi" shows that the message also cleared the x that stood there.
        EXPECT_EQ(row.substr(0, static_cast<std::size_t>(c.col_origin) + 3),
                  std::string(static_cast<std::size_t>(c.col_origin), 'x') + "hi ");
        if (end < COLS) {
            EXPECT_EQ(row.substr(static_cast<std::size_t>(end)), "xxxx");
        }
        message_erase();
        if (end < COLS) {
            EXPECT_EQ(cells(3).substr(static_cast<std::size_t>(end)), "xxxx");
        }
        EXPECT_EQ(cells(3).substr(static_cast<std::size_t>(c.col_origin), 2), "  ");
        // There is no Shown to clean up here. A failed EXPECT does not leave the loop body, so
        // these lines still run before t goes away.
        term = nullptr;
        reset_message_state();
    }
}

// The test does not read the queued key between the two updates, so the argument is what makes the
// second one draw.
TEST(PhysicalUpdate, GivesWayToTypeaheadUnlessForced) {
    TestTerminal t(4, COLS);
    term = &t;
    t.open();
    reset_message_state();
    allocate_images();
    for (int row = 0; row < 3; ++row) {
        virtual_image[static_cast<std::size_t>(row)] = make_row("row " + std::to_string(row));
        physical_image[static_cast<std::size_t>(row)].flags = 0;
    }
    t.type("x");
    update_physical(false);
    EXPECT_EQ(t.output(), "");
    // The row keeps its changed flag, so the update is put off and not lost.
    EXPECT_NE(virtual_image[0].flags & ROW_CHANGED, 0u);
    update_physical(true);
    EXPECT_EQ(t.row_text(0), "row 0");
    EXPECT_EQ(t.row_text(2), "row 2");
    EXPECT_EQ(t.row_text(3), "") << "the message line is not part of the images";
    free_images();
    term = nullptr;
    reset_message_state();
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

// The attribute in force carries over from row to row and from update to
// update; the message line is written plain.
TEST(PhysicalUpdate, AttributeInForceCarriesAcrossRowsAndUpdates) {
    TestTerminal t{4, COLS};
    term = &t;
    t.open();
    t.colour_depth = ColourDepth::RGB;
    reset_message_state();
    const CellAttr keyword{Colour::rgb(1, 2, 3), {}, 0};
    std::vector<VideoRow> virt(2);
    std::vector<VideoRow> phys(2);
    for (int r = 0; r < 2; ++r) {
        virt[static_cast<std::size_t>(r)] = make_row("int x");
        phys[static_cast<std::size_t>(r)] = make_row("");
        phys[static_cast<std::size_t>(r)].flags = ROW_STALE;
    }
    // Row 0 ends in the colour that row 1 starts with.
    virt[0].paint(4, COLS, keyword);
    virt[1].paint(0, 3, keyword);
    update_row(0, virt[0], phys[0]);
    update_row(1, virt[1], phys[1]);
    EXPECT_EQ(t.attribute_switches(), 2) << "keyword, then plain inside row 1";
    EXPECT_EQ(t.cell(1, 0).attr, keyword);
    EXPECT_TRUE(t.cell(1, 3).attr.plain());

    // Row 1 gets a second keyword, which stays in force after it: the next
    // character typed into it needs no switch.
    VideoRow longer = make_row("int xy");
    longer.paint(0, 3, keyword);
    longer.paint(4, 6, keyword);
    update_row(1, longer, phys[1]);
    EXPECT_EQ(t.attribute_switches(), 3);
    const int before = t.attribute_switches();
    VideoRow typed = make_row("int xyz");
    typed.paint(0, 3, keyword);
    typed.paint(4, 7, keyword);
    update_row(1, typed, phys[1]);
    EXPECT_EQ(t.attribute_switches(), before) << "the keyword is still in force";
    EXPECT_EQ(t.cell(1, 6).attr, keyword);

    // A row without attributes, written while the keyword is in force.
    VideoRow unpainted;
    unpainted.text = std::string(COLS + 4, ' ');
    unpainted.text[0] = 'p';
    unpainted.flags = ROW_CHANGED;
    VideoRow blank_phys = make_row("");
    blank_phys.flags = ROW_STALE;
    update_row(2, unpainted, blank_phys);
    EXPECT_TRUE(t.cell(2, 0).attr.plain());
    EXPECT_EQ(t.attribute_switches(), before + 1);

    update_row(1, typed, phys[1]);
    VideoRow z = make_row("int xyzz");
    z.paint(0, 3, keyword);
    z.paint(4, 8, keyword);
    update_row(1, z, phys[1]);
    move_cursor(t.last_row, 0);
    EXPECT_EQ(t.attribute_switches(), before + 3);
    message_putc('m');
    EXPECT_TRUE(t.cell(t.last_row, 0).attr.plain());
    term = nullptr;
    reset_message_state();
}

}  // namespace
}  // namespace kelva
