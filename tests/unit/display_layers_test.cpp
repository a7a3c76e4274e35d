// The stages of a window row as the terminal shows them: layers painting
// attributes over the cells in their fixed order, only what the terminal can
// show being sent, and a gutter beside the text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "display/decorations.h"
#include "display/display.h"
#include "display/layers.h"
#include "display/message.h"
#include "display/video.h"
#include "harness/editor.h"
#include "text/records.h"

namespace kelva {
namespace {

constexpr Colour RED = Colour::indexed(1);
constexpr Colour GREEN = Colour::rgb(0, 200, 0);
constexpr Colour BLUE = Colour::basic(4);

// Paints one span over the first line of every window.
class SpanLayer : public AttributeLayer {
public:
    SpanLayer(int from, int to, CellAttr attr) : from_(from), to_(to), attr_(attr) {}
    bool begin(Window&) override { return true; }
    void paint(LayerRow& row) override {
        if (row.index == 0) row.paint(from_, to_, attr_);
    }

private:
    int from_;
    int to_;
    CellAttr attr_;
};

// Installs layers for one test and empties their slots afterwards.
struct Installed {
    explicit Installed(std::initializer_list<std::pair<LayerSlot, AttributeLayer*>> layers) {
        for (auto [slot, layer] : layers) {
            install_layer(slot, layer);
            slots.push_back(slot);
        }
    }
    ~Installed() {
        for (LayerSlot slot : slots) install_layer(slot, nullptr);
    }
    std::vector<LayerSlot> slots;
};

// A terminal with every style and 24-bit colour.
void full_colour(TestEditor& ed) {
    ed.terminal().styles_available = STYLE_ALL;
    ed.terminal().colour_depth = ColourDepth::RGB;
}

TEST(DisplayLayers, PaintInTheirFixedOrder) {
    TestEditor ed("abcdefgh|\n");
    full_colour(ed);
    // Installed in another order than they paint in.
    SpanLayer point(5, 6, {{}, BLUE, 0});
    SpanLayer matches(4, 6, {GREEN, {}, STYLE_UNDERLINE});
    SpanLayer syntax(0, 6, {RED, {}, STYLE_BOLD});
    Installed installed{
        {LAYER_POINT_MATCH, &point}, {LAYER_SEARCH_MATCHES, &matches}, {LAYER_SYNTAX, &syntax}};
    ed.keys("");
    const TestTerminal& t = ed.terminal();
    const CellAttr expected[] = {
        {RED, {}, STYLE_BOLD},
        {RED, {}, STYLE_BOLD},
        {RED, {}, STYLE_BOLD},
        {RED, {}, STYLE_BOLD},
        {GREEN, {}, STYLE_BOLD | STYLE_UNDERLINE},
        {GREEN, BLUE, STYLE_BOLD | STYLE_UNDERLINE},
        PLAIN_ATTR,
        PLAIN_ATTR,
    };
    for (int col = 0; col < 8; ++col) EXPECT_EQ(t.cell(0, col).attr, expected[col]) << col;
    EXPECT_EQ(t.row_text(0), "abcdefgh");
    message_erase();
    EXPECT_TRUE(t.attributes().plain()) << "attributes left on for the message line";
}

TEST(DisplayLayers, AttributesAreSentOnlyWhereTheyChangeAndOnlyWhatTheTerminalShows) {
    struct Case {
        const char* name;
        std::uint8_t styles;
        ColourDepth depth;
        CellAttr paint;
        CellAttr shown;
        int switches;  // for the row: on at the span, in force after it
    };
    const Case cases[] = {
        {"all shown",
         STYLE_ALL,
         ColourDepth::RGB,
         {GREEN, {}, STYLE_ITALIC},
         {GREEN, {}, STYLE_ITALIC},
         1},
        {"no 24-bit colour: the nearest of 256",
         STYLE_ALL,
         ColourDepth::INDEXED,
         {GREEN, {}, STYLE_ITALIC},
         {Colour::indexed(40), {}, STYLE_ITALIC},
         1},
        {"16 colours: the nearest of them, for 24-bit and 256 alike",
         STYLE_ALL,
         ColourDepth::BASIC,
         {GREEN, Colour::indexed(196), 0},
         {Colour::basic(2), Colour::basic(9), 0},
         1},
        {"no italic", STYLE_BOLD, ColourDepth::INDEXED, {RED, {}, STYLE_ITALIC}, {RED, {}, 0}, 1},
        {"nothing shown", 0, ColourDepth::NONE, {GREEN, BLUE, STYLE_BOLD}, PLAIN_ATTR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEditor ed("plain words|\n");
        ed.terminal().styles_available = c.styles;
        ed.terminal().colour_depth = c.depth;
        ed.keys("");
        TestTerminal& t = ed.terminal();
        t.clear_output();
        const int before = t.attribute_switches();

        SpanLayer layer(2, 5, c.paint);
        {
            Installed installed{{LAYER_SYNTAX, &layer}};
            redraw_all_windows();
            update(true);
            for (int col = 0; col < 8; ++col)
                EXPECT_EQ(t.cell(0, col).attr, col >= 2 && col < 5 ? c.shown : PLAIN_ATTR) << col;
            EXPECT_EQ(t.attribute_switches() - before, c.switches);
            // What the terminal could not show costs nothing.
            EXPECT_EQ(t.output(), c.switches > 0 ? "ain" : "");

            // Painted again the same, the row costs nothing more.
            t.clear_output();
            redraw_all_windows();
            update(true);
            EXPECT_EQ(t.output(), "");
        }
        // A layer taken away leaves its rows plain again, whether or not
        // their text is drawn again.
        t.clear_output();
        update(true);
        for (int col = 0; col < 8; ++col) EXPECT_EQ(t.cell(0, col).attr, PLAIN_ATTR) << col;
        EXPECT_EQ(t.output(), c.switches > 0 ? "ain" : "");
    }
}

TEST(DisplayLayers, TheRegionIsPaintedUnderThePointsMatch) {
    TestEditor ed("one two three|\n");
    full_colour(ed);
    SpanLayer point(4, 7, {RED, {}, STYLE_BOLD});
    Installed installed{{LAYER_POINT_MATCH, &point}};
    Window* w = current_window;
    w->mark_line[10] = w->mark_line[11] = current_buffer->first_line();
    w->mark_offset[10] = 0;
    w->mark_offset[11] = 5;
    w->flags |= REDRAW_ALL;
    ed.keys("");
    const TestTerminal& t = ed.terminal();
    std::string cells;
    for (int col = 0; col < 9; ++col) {
        const CellAttr& a = t.cell(0, col).attr;
        cells += a.reverse() ? (a.fg == RED ? 'R' : '#') : (a.fg == RED ? 'r' : '.');
    }
    EXPECT_EQ(cells, "####Rrr..");
}

// A gutter of two cells that marks the rows showing a line.
class MarkGutter : public Gutter {
public:
    int width(const Window&) override { return 2; }
    void draw(const Window&, const TextLine* line, bool, VideoRow& row) override {
        row.text[0] = line != nullptr ? '>' : ' ';
        row.text[1] = ' ';
    }
};

TEST(DisplayLayers, AGutterTakesTheCellsLeftOfTheText) {
    TestEditor ed("first\n\tsecond|\n");
    MarkGutter gutter;
    install_gutter(&gutter);
    redraw_all_windows();
    ed.keys("");
    install_gutter(nullptr);
    const TestTerminal& t = ed.terminal();
    EXPECT_EQ(t.row_text(0), "> first");
    // Tab stops count from the text's first cell, not the row's.
    EXPECT_EQ(t.row_text(1), ">         second");
    EXPECT_EQ(t.row_text(2), "");
}

}  // namespace
}  // namespace kelva
