#include "commands/comments.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/editor.h"
#include "harness/languages.h"
#include "macro/command_lines.h"
#include "syntax/buffer_language.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

TEST(ToggleComment, CommentsAndUncommentsLinesInTheLanguagesMarkers) {
    struct {
        const char* language;
        const char* before;
        const char* keys;
        const char* after;
    } cases[] = {
        // The point and the mark stay by the text they were at.
        {"c", "int |x;\n", "M-;", "// int |x;\n"},
        {"c", "  // int |x;\n", "M-;", "  int |x;\n"},
        {"c", "  //int x;|\n", "M-;", "  int x;|\n"},
        {"python3", "    pri|nt(1)\n", "M-;", "    # pri|nt(1)\n"},
        // A region: every line it touches, at their least indentation, blank
        // lines left alone; a region ending at a line's start leaves it out.
        {"c", "^if (a) {\n    b();\n\n}\n|rest\n", "M-;",
         "// ^if (a) {\n//     b();\n\n// }\n|rest\n"},
        {"c", "|a\n  b^\nc\n", "M-;", "// |a\n//   b^\nc\n"},
        {"python3", "def f():\n    ^x = 1\n    y = 2|\n", "M-;",
         "def f():\n    # ^x = 1\n    # y = 2|\n"},
        // Uncommented only when every line holding text is commented.
        {"python3", "^# a\n#  b\n# c|\n", "M-;", "^a\n b\nc|\n"},
        {"python3", "^# a\nb\n# c|\n", "M-;", "# ^# a\n# b\n# # c|\n"},
        // Block markers where the language has no line marker.
        {"html", "  <p>a</p>|\n", "M-;", "  <!-- <p>a</p> -->|\n"},
        {"html", "  <!-- <p>a</p> -->|\n", "M-;", "  <p>a</p>|\n"},
        {"html", "<!--x-->|\n", "M-;", "x|\n"},
        // A count takes that many lines from the point's.
        {"c", "|a\nb\nc\n", "^U 2 M-;", "// |a\n// b\nc\n"},
        // A lone blank line is commented at its end.
        {"c", "  |\n", "M-;", "  // |\n"},
    };
    for (const auto& c : cases) {
        TestEditor ed(c.before);
        FixtureLanguages languages;
        ASSERT_TRUE(set_buffer_language(current_buffer, c.language));
        ed.keys(c.keys);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.before << " + " << c.keys;
    }
}

TEST(ToggleComment, OneUndoTakesItBack) {
    TestEditor ed("^int a;\n  int b;\nint c;|\n");
    FixtureLanguages languages;
    set_buffer_language(current_buffer, "c");
    ed.keys("M-;");
    ASSERT_EQ(buffer_text(current_buffer), "// int a;\n//   int b;\n// int c;\n");
    ed.keys("^_");
    EXPECT_EQ(buffer_text(current_buffer), "int a;\n  int b;\nint c;\n");
    // Toggling twice gives the text back as well.
    ed.keys("M-; M-;");
    EXPECT_EQ(buffer_text(current_buffer), "int a;\n  int b;\nint c;\n");
}

TEST(ToggleComment, RefusedWithoutMarkersOrInView) {
    TestEditor ed("a|\n");
    FixtureLanguages languages;
    ed.keys("M-;");
    EXPECT_EQ(ed.message(), "[No language for this buffer]");
    set_buffer_language(current_buffer, "plain");
    ed.keys("M-;");
    EXPECT_EQ(ed.message(), "[Language plain has no comment markers]");
    EXPECT_EQ(buffer_text(current_buffer), "a\n");
    EXPECT_EQ(current_buffer->flags & BUF_CHANGED, 0);
    set_buffer_language(current_buffer, "c");
    current_buffer->modes |= MODE_VIEW;
    ed.keys("M-;");
    EXPECT_EQ(buffer_text(current_buffer), "a\n");
}

}  // namespace
}  // namespace kelva
