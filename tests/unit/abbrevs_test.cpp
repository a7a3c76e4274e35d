#include "commands/abbrevs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/editor.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

// One typing run. The defaults suit the common row, so only rows about quick mode or a missing
// mode fill in the last two fields.
struct ExpansionCase {
    const char* name;
    const char* before;
    const char* keys;
    const char* after;
    bool quick = false;
    std::uint32_t modes = MODE_ABBREV;
};

TEST(Abbreviations, ExpandAtTheEndOfATypedWord) {
    const ExpansionCase cases[] = {
        {"space ends the word", "|", "teh SPC", "the |"},
        {"punctuation ends the word", "|", "teh.", "the.|"},
        {"a bound command ends the word", "|", "teh ^A", "|the"},
        {"a longer word is not a name", "|", "xteh SPC", "xteh |"},
        {"a word typed onto an existing word", "x|", "teh SPC", "xteh |"},
        {"only the end of the pending word counts", "|", "tehteh SPC", "tehteh |"},
        {"quick mode expands on the last letter", "|", "teh", "the|", true},
        {"without quick mode nothing yet", "|", "teh", "teh|"},
        {"no ABBREV mode", "|", "teh SPC", "teh |", false, 0},
        {"a count breaks the match", "|", "te ^U 2 h SPC", "tehh |"},
        {"expansion inside a line", "a | b", "teh SPC", "a the | b"},
    };
    for (const ExpansionCase& c : cases) {
        TestEditor ed(c.before);
        add_abbreviation("teh", "the");
        abquick = c.quick;
        // A row with modes 0 adds no bit here, which is how the case without ABBREV mode is made.
        current_buffer->modes |= c.modes;
        ed.keys(c.keys);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.name;
    }
}

TEST(Abbreviations, NothingExpandsInAViewBuffer) {
    TestEditor ed("|");
    add_abbreviation("teh", "the");
    current_buffer->modes |= MODE_ABBREV;
    ed.keys("teh");
    // View mode comes on after the word is typed and before ^B ends it. The cursor still moves,
    // but the word stays teh.
    current_buffer->modes |= MODE_VIEW;
    ed.keys("^B");
    current_buffer->modes &= ~MODE_VIEW;
    EXPECT_EQ(ed.text(), TestEditor::canonical("te|h"));
}

TEST(Abbreviations, AnExpansionIsOneUndoStepAndTheBellRingsWhenAsked) {
    TestEditor ed("|");
    add_abbreviation("teh", "the");
    current_buffer->modes |= MODE_ABBREV;
    abbell = true;
    int beeps = ed.terminal().beeps();
    ed.keys("teh SPC");
    EXPECT_EQ(ed.terminal().beeps(), beeps + 1);
    EXPECT_EQ(ed.text(), TestEditor::canonical("the |"));
    // The first undo takes back the space, the second the expansion as a whole, which leaves the
    // word as it was typed.
    ed.keys("^_");
    EXPECT_EQ(ed.text(), TestEditor::canonical("the|"));
    ed.keys("^_");
    EXPECT_EQ(ed.text(), TestEditor::canonical("teh|"));
}

TEST(Abbreviations, ReplayOfAKeyboardMacroExpandsAsTheRecordingDid) {
    TestEditor ed("|");
    add_abbreviation("teh", "the");
    current_buffer->modes |= MODE_ABBREV;
    // "te" before the recording is not part of the word typed inside it.
    ed.keys("te ^X( h SPC teh SPC ^X) ^XE");
    // Recording leaves "teh the ": the first word began outside the macro, the second was typed in
    // full. Replaying the same keys adds "h the ".
    EXPECT_EQ(ed.text(), TestEditor::canonical("teh the h the |"));
}

// Keeps the table's own order, so a comparison checks the sorting as well as the pairs.
std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const Abbreviation& a : abbreviations()) out.push_back(a.name + "=" + a.expansion);
    return out;
}

TEST(Abbreviations, TheTableStaysSortedThroughChanges) {
    TestEditor ed;
    add_abbreviation("m", "1");
    add_abbreviation("b", "2");
    add_abbreviation("z", "3");
    add_abbreviation("m", "4");
    EXPECT_EQ(names(), (std::vector<std::string>{"b=2", "m=4", "z=3"}));
    EXPECT_EQ(remove_abbreviation("m"), TRUE);
    EXPECT_EQ(remove_abbreviation("m"), FALSE);
    EXPECT_EQ(names(), (std::vector<std::string>{"b=2", "z=3"}));
    add_abbreviation(std::string(40, 'q'), "long");
    // The 40-letter name is found by its first 32 letters.
    EXPECT_NE(find_abbreviation(std::string(32, 'q')), nullptr);
    EXPECT_EQ(kill_abbrevs(FALSE, 1), TRUE);
    EXPECT_TRUE(abbreviations().empty());
}

TEST(AbbreviationCommands, AddDeleteAndTheirPrompts) {
    TestEditor ed;
    ed.terminal().type("teh RET the RET");
    EXPECT_EQ(add_abbrev(FALSE, 1), TRUE);
    ed.terminal().type("num RET");
    // The numeric argument 42 becomes the expansion, so only the name is asked for.
    EXPECT_EQ(add_abbrev(TRUE, 42), TRUE);
    ed.terminal().type("e RET RET");
    EXPECT_EQ(add_abbrev(FALSE, 1), TRUE);
    EXPECT_EQ(names(), (std::vector<std::string>{"e=", "num=42", "teh=the"}));
    ed.terminal().type("^G");
    EXPECT_EQ(add_abbrev(FALSE, 1), ABORT);
    ed.terminal().type("nothere RET");
    EXPECT_EQ(delete_abbrev(FALSE, 1), FALSE);
    ed.terminal().type("num RET");
    EXPECT_EQ(delete_abbrev(FALSE, 1), TRUE);
    EXPECT_EQ(names(), (std::vector<std::string>{"e=", "teh=the"}));
}

TEST(AbbreviationCommands, ListingInsertingAndDefiningFromABuffer) {
    TestEditor ed("|");
    add_abbreviation("teh", "the");
    add_abbreviation("adn", std::string(200, 'x'));
    ed.terminal().type("SPC");  // past the pop-up
    EXPECT_EQ(describe_abbrevs(FALSE, 1), TRUE);
    std::vector<std::string> listing = buffer_lines("Abbreviation list");
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing[0], "adn                 " + std::string(107, 'x'));
    EXPECT_EQ(listing[1], "teh                 the");

    // Inserted as a change: the buffer is marked changed and one undo takes it back.
    EXPECT_EQ(insert_abbrevs(FALSE, 1), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("adn\n" + std::string(200, 'x') + "\nteh\nthe\n|"));
    EXPECT_NE(current_buffer->flags & BUF_CHANGED, 0);
    ed.keys("^_");
    EXPECT_EQ(ed.text(), "|");

    kill_abbrevs(FALSE, 1);
    Buffer* defs = find_buffer("defs", true, 0);
    append_line(defs, "one");
    append_line(defs, "1");
    append_line(defs, "orphan");
    ed.terminal().type("defs RET");
    EXPECT_EQ(define_abbrevs(FALSE, 1), TRUE);
    EXPECT_EQ(names(), (std::vector<std::string>{"one=1"}));
    ed.terminal().type("^G");
    EXPECT_EQ(define_abbrevs(FALSE, 1), ABORT);
}

}  // namespace
}  // namespace kelva
