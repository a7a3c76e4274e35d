#include "commands/paragraphs.h"

#include <gtest/gtest.h>

#include "harness/editor.h"

namespace kelva {
namespace {

TEST(ParagraphMoves, EndsAndStarts) {
    struct {
        const char* fmtlead;
        const char* before;
        const char* keys;
        const char* after;
    } cases[] = {
        {"", "|aaa\nbbb\n\nccc\n", "M-N", "aaa\nbbb|\n\nccc\n"},
        {"", "|aaa\nbbb\n\nccc\n", "M-N M-N", "aaa\nbbb\n\nccc|\n"},
        {"", "|aaa\nbbb\n\nccc\n", "^U 2 M-N", "aaa\nbbb\n\nccc|\n"},
        {"", "aaa\nbbb\n\ncc|c\n", "M-P", "aaa\nbbb\n\n|ccc\n"},
        {"", "aaa\nbbb\n\ncc|c\n", "M-P M-P", "|aaa\nbbb\n\nccc\n"},
        {"", "aaa\nbbb\n\ncc|c\n", "^U - 2 M-N", "|aaa\nbbb\n\nccc\n"},
        // Inside the first paragraph: its first word.
        {"", "  aaa\nb|bb\n", "M-P", "  |aaa\nbbb\n"},
        // In the last paragraph: the end of the last line holding a word character.
        {"", "aaa\n|bbb\n--\n\n", "M-N", "aaa\nbbb|\n--\n\n"},
        // A line starting with a $paralead character starts a paragraph.
        {"", "|aaa\n bbb\nccc\n", "M-N", "aaa|\n bbb\nccc\n"},
        {"", "aaa\n bbb\nc|cc\n", "M-P", "aaa\n |bbb\nccc\n"},
        // A line starting with a $fmtlead character stands alone.
        {"", "|aaa\n.br\nbbb\n", "M-N", "aaa\n.br\nbbb|\n"},
        {".", "|aaa\n.br\nbbb\n", "M-N", "aaa|\n.br\nbbb\n"},
        {".", "aaa\n.br\nbb|b\nccc\n", "M-P", "aaa\n.br\n|bbb\nccc\n"},
        // Without words there is nowhere to go but the ends.
        {"", "\n|\n\n", "M-N", "|\n\n\n"},
        {"", "\n\n|\n", "M-P", "\n\n\n|"},
    };
    for (const auto& c : cases) {
        TestEditor ed(c.before);
        fmtlead = c.fmtlead;
        ed.keys(c.keys);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.before << " + " << c.keys;
    }
}

TEST(ParagraphMoves, SettingsAreResetWithTheEditor) {
    {
        TestEditor ed;
        paralead = "#";
        fmtlead = ".";
    }
    TestEditor ed;
    EXPECT_EQ(paralead, " \t");
    EXPECT_EQ(fmtlead, "");
}

}  // namespace
}  // namespace kelva
