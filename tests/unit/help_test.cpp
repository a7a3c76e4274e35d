#include "host/help.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/search_path.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"
#include "text/buffers.h"
#include "text/records.h"

namespace kelva {
namespace {

int window_count() {
    int count = 0;
    for (Window* w = window_list; w != nullptr; w = w->next) ++count;
    return count;
}

// The help file is looked for only in a directory of the test's own.
class Help : public testing::Test {
protected:
    void SetUp() override {
        saved_cwd_ = std::filesystem::current_path();
        std::filesystem::create_directory(dir.file("cwd"));
        std::filesystem::create_directory(dir.file("share"));
        std::filesystem::current_path(dir.file("cwd"));
        if (const char* path = getenv("PATH")) saved_path_ = path;
        unsetenv("PATH");
        set_support_directories(std::vector<std::string>{dir.file("share")});
    }
    void TearDown() override {
        set_support_directories(std::nullopt);
        // A PATH that was unset before the test stays unset.
        if (saved_path_) setenv("PATH", saved_path_->c_str(), 1);
        // TearDown runs before dir is destroyed, so the process has left the directory by the time
        // it is removed.
        std::filesystem::current_path(saved_cwd_);
    }

    TempDir dir;

private:
    std::filesystem::path saved_cwd_;
    std::optional<std::string> saved_path_;
};

TEST_F(Help, ShowsTheHelpFileInAWindowOfItsOwnAndKeepsIt) {
    dir.write("share/kelva.hlp", "How to use it\nsecond line\n");
    TestEditor ed("text\n");
    ed.keys("M-?");
    EXPECT_EQ(window_count(), 2);
    Buffer* b = current_window->buffer;
    EXPECT_EQ(b->name.view(), "kelva.hlp");
    EXPECT_TRUE(b->has_mode(MODE_VIEW));
    EXPECT_NE(b->flags & BUF_INVISIBLE, 0);
    // "How to use it" has 13 bytes; the newline is not counted in the line.
    EXPECT_EQ(b->first_line()->used, 13);

    // The second time the buffer already read is shown, even with the file gone.
    std::filesystem::remove(dir.file("share/kelva.hlp"));
    // The main buffer is brought back first, so M-? has to show the help again. An equal pointer
    // proves that no second buffer was made.
    ed.keys("^X1 ^XB main RET M-?");
    EXPECT_EQ(current_window->buffer, b);
    EXPECT_EQ(window_count(), 2);
}

TEST_F(Help, NoHelpFileAnywhere) {
    TestEditor ed("text\n");
    ed.keys("M-?");
    EXPECT_EQ(ed.message(), "[Help file is not online]");
    EXPECT_EQ(window_count(), 1);
    // A failed search must not leave an empty buffer behind; false makes find_buffer look without
    // creating.
    EXPECT_EQ(find_buffer("kelva.hlp", false, 0), nullptr);
}

// The help key pressed in the help closes it and goes back to the window it
// came from, whichever half of the split the help took, and with the help
// alone on the screen to the buffer shown before.
TEST_F(Help, TheHelpKeyAgainGoesBackToWhereItCameFrom) {
    dir.write("share/kelva.hlp", "How to use it\n");
    struct Case {
        const char* name;
        const char* before;  // keys that set the scene
        const char* during;  // keys typed in the help
        int windows;         // after closing
    } cases[] = {
        {"one window", "", "", 1},
        // The point on the last row: the split keeps the lower half current.
        {"point low", "^U 20 ^N", "", 1},
        {"lower of two", "^X2 ^XO", "", 2},
        {"lower of two, point low", "^X2 ^XO ^U 8 ^N", "", 2},
        {"upper of two", "^X2", "", 2},
        {"help left alone", "", "^X1", 1},
    };
    // q closes it as the help key does.
    for (const Case& c : cases)
        for (const char* close : {"M-?", "q"}) {
            SCOPED_TRACE(std::string(c.name) + ", closed with " + close);
            std::string text;
            for (int i = 0; i < 30; ++i) text += "line\n";
            TestEditor ed(text);
            Buffer* mine = current_buffer;
            ed.keys(c.before);
            const int top = current_window->top_row;
            const int rows = current_window->rows;
            const TextLine* point = current_window->point_line;
            ed.keys("M-?");
            ASSERT_EQ(current_buffer->name.view(), "kelva.hlp");
            ed.keys(c.during);
            ed.keys(close);
            EXPECT_EQ(ed.text().find('q'), std::string::npos);
            EXPECT_EQ(current_buffer, mine);
            EXPECT_EQ(window_count(), c.windows);
            EXPECT_EQ(current_window->point_line, point);
            if (c.during[0] == '\0') {
                EXPECT_EQ(current_window->top_row, top);
                EXPECT_EQ(current_window->rows, rows);
            }
            for (Window* w = window_list; w != nullptr; w = w->next)
                EXPECT_NE(w->buffer->name.view(), "kelva.hlp");
        }
}

// q closes only the help: in any other VIEW buffer it is refused as ever,
// and in the help's window showing another buffer it is typed.
TEST_F(Help, QClosesOnlyTheHelp) {
    dir.write("share/kelva.hlp", "How to use it\n");
    dir.write("cwd/viewed.txt", "viewed\n");
    TestEditor ed("text\n");
    ed.keys("^X^V viewed.txt RET q");
    EXPECT_EQ(ed.message(), "[Key illegal in VIEW mode]");
    EXPECT_EQ(current_buffer->name.view(), "viewed.txt");

    ed.keys("^XB main RET M-? ^XB main RET q");
    EXPECT_EQ(window_count(), 2);
    EXPECT_EQ(ed.text(), TestEditor::canonical("q|text\n"));
}

// F1 is the help key a newcomer reaches for; a binding of the user's own
// takes the key over, and the first screen keeps naming M-?.
TEST_F(Help, F1OpensAndClosesTheHelpUnlessTheUserBindsIt) {
    dir.write("share/kelva.hlp", "How to use it\n");
    {
        TestEditor ed("text\n");
        const std::vector<std::string> welcome = first_screen_text();
        EXPECT_NE(std::ranges::find(welcome, std::string("Help             M-?")), welcome.end());
        ed.keys("FN1");
        EXPECT_EQ(window_count(), 2);
        EXPECT_EQ(current_buffer->name.view(), "kelva.hlp");
        ed.keys("FN1");
        EXPECT_EQ(window_count(), 1);
        EXPECT_EQ(ed.text(), TestEditor::canonical("|text\n"));
    }
    TestEditor ed("text\n");
    ed.keys("M-K forward-character RET FN1 FN1");
    EXPECT_EQ(window_count(), 1);
    EXPECT_EQ(ed.text(), TestEditor::canonical("t|ext\n"));
    ed.keys("^X? FN1");
    EXPECT_EQ(ed.message(), ": describe-key FN1 forward-character");
}

}  // namespace
}  // namespace kelva
