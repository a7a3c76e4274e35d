#include "core/clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/editor.h"
#include "macro/command_lines.h"
#include "text/lines.h"

namespace kelva {
namespace {

using Texts = std::vector<std::string>;

TEST(Clipboard, EveryKillAndCopyReachesTheTerminalWhole) {
    struct Case {
        const char* before;
        const char* keys;
        Texts sent;  // what the terminal was given, in order
    } cases[] = {
        {"|one\ntwo\n", "^K", {"one"}},
        // A run of kills is one kill: each step sends all of it so far.
        {"|one\ntwo\n", "^K ^K ^K", {"one", "one\n", "one\ntwo"}},
        {"^one\ntwo|\n", "M-W", {"one\ntwo"}},
        {"^one\ntwo|\n", "^W", {"one\ntwo"}},
        {"one two|\n", "M-^H M-^H", {"two", "one two"}},
        // A kill, a move, a new kill: two texts; yanking sends nothing.
        {"|ab\ncd\n", "^K ^N ^K ^Y ^Y", {"ab", "cd"}},
        // Nothing killed, nothing sent.
        {"|", "^K", {}},
        {"^a|\n", "^F ^B", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " + " + c.keys);
        TestEditor ed(c.before);
        ed.keys(c.keys);
        EXPECT_EQ(ed.terminal().clipboard(), c.sent);
    }
}

TEST(Clipboard, SettingOffSendsNothing) {
    TestEditor ed("|one\n");
    EXPECT_TRUE(clipflag);
    run_command_line("set $clipflag FALSE");
    ed.keys("^K");
    EXPECT_TRUE(ed.terminal().clipboard().empty());
    // Turned on again, the next kill goes out; the one made meanwhile does not.
    run_command_line("set $clipflag TRUE");
    ed.keys("^Y ^A ^K");
    EXPECT_EQ(ed.terminal().clipboard(), Texts{"one"});
}

TEST(Clipboard, TextAboveTheLimitIsLeftOutWithAMessage) {
    // Four lines with their line breaks: exactly the limit, then one more.
    const std::string line(CLIPBOARD_LIMIT / 4 - 1, 'x');
    for (std::size_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        TestEditor ed("|");
        for (int i = 0; i < 4; ++i) append_line(current_buffer, line);
        append_line(current_buffer, std::string(extra, 'y'));
        ed.keys("M-< ^U 4 ^K" + std::string(extra ? " ^U 1 ^D" : ""));
        if (extra == 0) {
            ASSERT_EQ(ed.terminal().clipboard().size(), 1u);
            EXPECT_EQ(ed.terminal().clipboard()[0].size(), CLIPBOARD_LIMIT);
        } else {
            // The first part went; the kill that grew past the limit did not.
            EXPECT_EQ(ed.terminal().clipboard().size(), 1u);
            EXPECT_EQ(ed.message(), "[Kill too large for the clipboard: over 100000 bytes]");
        }
    }
}

}  // namespace
}  // namespace kelva
