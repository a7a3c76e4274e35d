// Buffers shown in their language's colours: the scheme's colours on the
// cells of styled text, the states following every change, colouring turned
// off per buffer and everywhere, the colours a terminal lacks replaced by the
// nearest it has, and work too large for one redisplay finished between keys.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/syntax_layer.h"
#include "harness/colouring.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"
#include "macro/command_lines.h"
#include "syntax/buffer_language.h"
#include "syntax/scheme.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

constexpr Colour GREEN = Colour::rgb(0, 255, 0);
constexpr Colour RED = Colour::rgb(0xcc, 0, 0);
constexpr CellAttr TYPE{GREEN, {}, STYLE_BOLD};
constexpr CellAttr COMMENT{RED, {}, STYLE_ITALIC};

// An editor on a full-colour terminal whose buffer is a file of the language.
struct ColourEditor {
    explicit ColourEditor(std::string_view text, int rows = 24) : ed(text, rows, 80) {
        ed.terminal().styles_available = STYLE_ALL;
        ed.terminal().colour_depth = ColourDepth::RGB;
        current_buffer->file_name = "a.t";
        detect_buffer_language(current_buffer);
        redraw_all_windows();
    }
    TestEditor ed;
    Colouring colouring;

    // The attributes of a row's first n cells.
    std::vector<CellAttr> row(int r, int n = 16) {
        std::vector<CellAttr> out;
        for (int c = 0; c < n; ++c) out.push_back(ed.terminal().cell(r, c).attr);
        return out;
    }
    std::vector<CellAttr> screen(int rows) {
        std::vector<CellAttr> out;
        for (int r = 0; r < rows; ++r) {
            std::vector<CellAttr> one = row(r, 24);
            out.insert(out.end(), one.begin(), one.end());
        }
        return out;
    }
};

std::vector<CellAttr> runs(std::initializer_list<std::pair<int, CellAttr>> parts) {
    std::vector<CellAttr> out;
    for (auto [n, a] : parts) out.insert(out.end(), static_cast<std::size_t>(n), a);
    return out;
}

TEST(SyntaxOnScreen, ShownLinesTakeTheSchemesColoursAndTheModeLineNamesTheLanguage) {
    ColourEditor c("int x; /* a\nstill */ int\n|");
    c.ed.keys("");
    EXPECT_EQ(c.row(0, 12), runs({{3, TYPE}, {4, PLAIN_ATTR}, {4, COMMENT}, {1, PLAIN_ATTR}}));
    EXPECT_EQ(c.row(1, 13), runs({{8, COMMENT}, {1, PLAIN_ATTR}, {3, TYPE}, {1, PLAIN_ATTR}}));
    EXPECT_NE(c.ed.terminal().row_text(22).find("[Tee]"), std::string::npos);
    EXPECT_EQ(buffer_language(current_buffer), "t");
}

// Spans are painted at their display columns, which a tab or a control
// character before them moves.
TEST(SyntaxOnScreen, SpansFallOnTheirColumns) {
    ColourEditor c("\tint \x01 int\n|");
    c.ed.keys("");
    EXPECT_EQ(c.row(0, 18), runs({{8, PLAIN_ATTR}, {3, TYPE}, {4, PLAIN_ATTR}, {3, TYPE}}));
}

TEST(SyntaxOnScreen, AnEditFarAboveTheWindowRecoloursIt) {
    std::string text;
    for (int i = 0; i < 199; ++i) text += "int a;\n";
    ColourEditor c(text + "int a;|\n");
    // The lower window keeps showing the end while the upper one edits the top.
    c.ed.keys("^X2 M-< /*");
    const Window* other = window_list == current_window ? window_list->next : window_list;
    ASSERT_NE(other, nullptr);
    ASSERT_GT(line_number(current_buffer, other->top_line), 150);
    ASSERT_LE(line_number(current_buffer, other->top_line), 200);
    const int lower = other->top_row;
    EXPECT_EQ(c.row(lower, 6), runs({{6, COMMENT}}));
    c.ed.keys("DEL DEL");
    EXPECT_EQ(c.row(lower, 6), runs({{3, TYPE}, {3, PLAIN_ATTR}}));
    // A comment opened and closed far above leaves the rest as it was.
    c.ed.keys("/* */");
    EXPECT_EQ(c.row(lower, 6), runs({{3, TYPE}, {3, PLAIN_ATTR}}));
}

// Rows below a typed comment start are not drawn again, but take its colour.
TEST(SyntaxOnScreen, RowsWhoseColoursChangeWithoutTheirTextArePaintedAgain) {
    ColourEditor c("x|\nint a;\nint b;\n");
    c.ed.keys("");
    ASSERT_EQ(c.row(1, 6), runs({{3, TYPE}, {3, PLAIN_ATTR}}));
    c.ed.keys("/ *");
    EXPECT_EQ(c.row(1, 6), runs({{6, COMMENT}}));
    EXPECT_EQ(c.row(2, 6), runs({{6, COMMENT}}));
    c.ed.keys("DEL");
    EXPECT_EQ(c.row(2, 6), runs({{3, TYPE}, {3, PLAIN_ATTR}}));
}

// The spans kept for a line shown once are not taken for it again after
// its text changed out of sight.
TEST(SyntaxOnScreen, ALineChangedOutOfSightIsColouredAfreshWhenShownAgain) {
    std::string text;
    for (int i = 0; i < 199; ++i) text += "int a;\n";
    ColourEditor c(text + "int a;|\n");
    c.ed.keys("M-<");
    ASSERT_EQ(c.row(0, 6), runs({{3, TYPE}, {3, PLAIN_ATTR}}));
    c.ed.keys("M->");
    ASSERT_EQ(replace_in_line(current_buffer->first_line(), 0, "xyz", ReplaceUndo::ONE_RUN), TRUE);
    // Its state is brought up to date for the lines shown below it.
    c.ed.keys("");
    c.ed.keys("M-<");
    EXPECT_EQ(c.row(0, 6), runs({{6, PLAIN_ATTR}}));
}

TEST(SyntaxOnScreen, NoneForTheBufferOrTheGlobalSettingShowsPlainText) {
    ColourEditor c("int x;\n|");
    c.ed.keys("");
    ASSERT_EQ(c.row(0, 3), runs({{3, TYPE}}));

    EXPECT_EQ(run_command_line("set $clanguage none"), TRUE);
    c.ed.keys("");
    EXPECT_EQ(c.row(0, 3), runs({{3, PLAIN_ATTR}}));
    EXPECT_EQ(c.ed.terminal().row_text(22).find("[Tee]"), std::string::npos);

    EXPECT_EQ(run_command_line("set $clanguage t"), TRUE);
    c.ed.keys("");
    EXPECT_EQ(c.row(0, 3), runs({{3, TYPE}}));

    EXPECT_EQ(run_command_line("set $syntaxflag FALSE"), TRUE);
    c.ed.keys("");
    EXPECT_EQ(c.row(0, 3), runs({{3, PLAIN_ATTR}}));
    EXPECT_EQ(c.ed.terminal().row_text(22).find("[Tee]"), std::string::npos);
    EXPECT_EQ(run_command_line("set $syntaxflag TRUE"), TRUE);
    c.ed.keys("");
    EXPECT_EQ(c.row(0, 3), runs({{3, TYPE}}));
}

// Another scheme chosen takes effect at once.
TEST(SyntaxOnScreen, TheSchemeChosenRepaintsTheWindows) {
    ColourEditor c("int x;\n|");
    c.colouring.dir.write("d/styles/other.xml", R"(<style-scheme id="other">
  <style name="def:type" foreground="#0000ff"/>
</style-scheme>)");
    c.ed.keys("");
    ASSERT_EQ(c.row(0, 3), runs({{3, TYPE}}));
    EXPECT_EQ(run_command_line("set $scheme other"), TRUE);
    c.ed.keys("");
    EXPECT_EQ(c.row(0, 3), runs({{3, CellAttr{Colour::rgb(0, 0, 255), {}, 0}}}));
}

TEST(SyntaxOnScreen, ATerminalWithoutTwentyFourBitColourGetsTheNearestItHas) {
    const struct {
        ColourDepth depth;
        Colour type;
    } cases[] = {
        {ColourDepth::RGB, GREEN},
        {ColourDepth::INDEXED, Colour::indexed(nearest_256({0, 255, 0}))},
        {ColourDepth::BASIC, Colour::basic(nearest_16({0, 255, 0}))},
    };
    for (const auto& k : cases) {
        ColourEditor c("int\n|");
        c.ed.terminal().colour_depth = k.depth;
        c.ed.keys("");
        EXPECT_EQ(c.ed.terminal().cell(0, 0).attr, (CellAttr{k.type, {}, STYLE_BOLD}))
            << static_cast<int>(k.depth);
    }
}

// A jump to the end of a long text shows it at once, uncoloured; the colours
// come between keys.
TEST(SyntaxOnScreen, TheEndOfALongTextIsShownAtOnceAndColouredBetweenKeys) {
    std::string text = "/*\n";
    while (text.size() < 4 * SYNTAX_REDISPLAY_BUDGET) text += "int inside a comment\n";
    ColourEditor c(text + "|");
    c.ed.keys("M->");
    EXPECT_EQ(c.ed.terminal().row_text(0).substr(0, 3), "int");
    EXPECT_EQ(c.row(0, 3), runs({{3, PLAIN_ATTR}}));
    EXPECT_TRUE(syntax_work_pending());

    // A key waiting stops the work where it is.
    EXPECT_FALSE(colour_between_keys(1024, [] { return true; }));
    EXPECT_TRUE(syntax_work_pending());

    EXPECT_TRUE(colour_between_keys(SYNTAX_REDISPLAY_BUDGET, nullptr));
    EXPECT_FALSE(syntax_work_pending());
    update(true);
    EXPECT_EQ(c.row(0, 3), runs({{3, COMMENT}}));
}

// Whatever the edits, the colours shown are those of the text coloured afresh.
TEST(SyntaxOnScreen, ColoursAfterRandomEditsEqualThoseOfTheTextColouredAfresh) {
    ColourEditor c("int a; /* b\nc */ int\nint\n|", 30);
    std::mt19937 random(29);
    // Single keys, and lines killed and yanked back many at a time, which
    // move the lines below them by more than one.
    const char* edits[] = {"/*", "*/", "int",         "RET", "DEL",      "^D",
                           "^K", "x",  "^@ ^N ^N ^W", "^Y",  "^@ M-< ^W"};
    for (int round = 0; round < 200; ++round) {
        std::string script = "M-<";
        for (int i = static_cast<int>(random() % 4); i > 0; --i) script += " ^N";
        for (int i = static_cast<int>(random() % 6); i > 0; --i) script += " ^F";
        script += " ";
        script += edits[random() % std::size(edits)];
        c.ed.keys(script);
        const std::vector<CellAttr> shown = c.screen(12);
        // Every state forgotten: the buffer is coloured from nothing.
        ASSERT_TRUE(set_buffer_language(current_buffer, "none"));
        c.ed.keys("");
        ASSERT_TRUE(set_buffer_language(current_buffer, "t"));
        redraw_all_windows();
        c.ed.keys("");
        ASSERT_EQ(c.screen(12), shown) << "round " << round << ": " << c.ed.text();
    }
}

}  // namespace
}  // namespace kelva
