#include "files/places.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/command_loop.h"
#include "files/file_commands.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

std::vector<std::string> paths_of(const std::vector<Place>& places) {
    std::vector<std::string> paths;
    for (const Place& p : places) paths.push_back(p.path);
    return paths;
}

TEST(Places, ListFileReadsBackWhatWasWrittenAndSkipsDamage) {
    const std::vector<Place> places = {
        {"/home/u/a b.txt", 12, 3, 4}, {"/x\ny", 1, 0, 1}, {"/p%q\t\x7f", 7, 9, 2}};
    const std::string text = format_places(places);
    // One line a place, whatever bytes the names hold.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    EXPECT_EQ(text.find('\t'), std::string::npos);
    std::vector<Place> back = parse_places(text);
    ASSERT_EQ(back.size(), places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(back[i].path, places[i].path);
        EXPECT_EQ(back[i].line, places[i].line);
        EXPECT_EQ(back[i].offset, places[i].offset);
        EXPECT_EQ(back[i].top, places[i].top);
    }

    const std::string header = "kelva places 1\n";
    const struct {
        std::string text;
        std::vector<std::string> paths;
    } cases[] = {
        {"", {}},
        {"kelva places 2\n3 0 1 /a\n", {}},
        {"3 0 1 /a\n", {}},
        {header + "3 0 1 /a\n" + "x 0 1 /b\n" + "3 -1 1 /c\n" + "0 0 1 /d\n" + "3 0 0 /d\n" +
             "3 0 1 relative\n" + "3 0 1 /e%zz\n" + "3 0 1 /f%4\n" + "99999999999 0 1 /g\n" +
             "3 0 1\n" + "3  0 1 /h\n" + "+3 0 1 /i\n" + "3 0 1 /a\n" + "3 0 1 /l\x1b[2J\n" +
             "3 0 1 /m\r\n" + "4 0 1 /j",
         {"/a"}},
        {header + std::string(3, '\0') + "\n2 0 1 /k\n", {"/k"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(paths_of(parse_places(c.text)), c.paths);
    }
}

// Each test has a state directory of its own; the editor keeps places only
// once installed, as the program run does.
class PlacesTest : public testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_STATE_HOME")) saved_ = old;
        ::setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    }
    void TearDown() override {
        reset_places_state();
        if (saved_.empty())
            ::unsetenv("XDG_STATE_HOME");
        else
            ::setenv("XDG_STATE_HOME", saved_.c_str(), 1);
    }
    static std::string lines(int count) {
        std::string text;
        for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
        return text;
    }
    // Opens the file in the current editor: its point's line and offset.
    static std::pair<std::int32_t, std::int32_t> open(const std::string& file) {
        EXPECT_EQ(get_file(file, true), TRUE);
        return {line_number(current_buffer, current_window->point_line),
                current_window->point_offset};
    }

    TempDir dir;

private:
    std::string saved_;
};

TEST_F(PlacesTest, AFileOpensAgainWhereItWasLeft) {
    const std::string file = dir.write("f.txt", lines(40));
    {
        TestEditor ed;
        places_install();
        open(file);
        ed.keys("^U 29 ^N ^F ^F");
        current_window->top_line = line_at_number(current_buffer, 25);
        remember_all_places();
    }
    TestEditor ed;
    places_install();
    EXPECT_EQ(open(file), std::make_pair(30, 2));
    EXPECT_EQ(line_number(current_buffer, current_window->top_line), 25);

    // The list is the user's alone, and holds the file once however often it is left.
    struct stat st {};
    ASSERT_EQ(::stat(places_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.file("state/kelva").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    remember_all_places();
    EXPECT_EQ(read_places().size(), 1u);
}

// A state directory left open to others is taken back only when nothing in
// it can have come from them, as the journal takes it: keeping the places
// must not make a planted directory look private to the journal.
TEST_F(PlacesTest, AStateDirectoryOpenToOthersIsNotTakenBackOverAStranger) {
    const std::string file = dir.write("f.txt", lines(5));
    const std::string state = dir.file("state/kelva");
    ASSERT_EQ(::mkdir(dir.file("state").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(state.c_str(), 0777), 0);
    ASSERT_EQ(::symlink("/etc/passwd", (state + "/planted.kj").c_str()), 0);
    {
        TestEditor ed;
        places_install();
        open(file);
        remember_all_places();
    }
    struct stat st {};
    ASSERT_EQ(::stat(state.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
    EXPECT_TRUE(read_places().empty());
}

TEST_F(PlacesTest, WhatIsNotPutBackOrNotKept) {
    struct Case {
        const char* what;
        std::string file_after;  // the file's text when it is opened again
        std::function<void()> before_leaving;
        std::pair<std::int32_t, std::int32_t> reopened;
    } cases[] = {
        {"the line has gone", lines(5), [] {}, {1, 0}},
        {"the line is shorter", lines(29) + "ab\n" + lines(10), [] {}, {30, 2}},
        {"the setting is off", lines(40), [] { placeflag = false; }, {1, 0}},
        {"an enciphered buffer", lines(40), [] { current_buffer->modes |= MODE_CRYPT; }, {1, 0}},
        {"restricted mode", lines(40), [] { restricted_mode = true; }, {1, 0}},
        // Gone when the editor left: nothing of it was ever on the disk then.
        {"a file not on the disk",
         lines(40),
         [] { std::filesystem::remove(std::string(current_buffer->file_name.view())); },
         {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir files;
        const std::string file = files.write("f.txt", lines(40));
        {
            TestEditor ed;
            places_install();
            open(file);
            // Line 30, offset 5.
            ed.keys("^U 29 ^N ^E ^B ^B");
            c.before_leaving();
            remember_all_places();
            restricted_mode = false;
        }
        files.write("f.txt", c.file_after);
        TestEditor ed;
        places_install();
        EXPECT_EQ(open(file), c.reopened);
    }
}

TEST_F(PlacesTest, KillingABufferKeepsItsPlaceAndTheListKeepsTheNewest) {
    std::vector<Place> full;
    for (std::size_t i = 0; i < MAX_PLACES; ++i)
        full.push_back({"/old/" + std::to_string(i), 2, 0, 1});
    ::mkdir(dir.file("state").c_str(), 0700);
    ::mkdir(dir.file("state/kelva").c_str(), 0700);
    dir.write("state/kelva/places", format_places(full));

    const std::string f = dir.write("f.txt", lines(10));
    const std::string g = dir.write("g.txt", lines(10));
    TestEditor ed;
    places_install();
    open(f);
    ed.keys("^N ^N ^N");
    open(g);
    ed.keys("^XK f.txt RET");
    ASSERT_EQ(find_buffer("f.txt", false, 0), nullptr);
    std::vector<Place> places = read_places();
    ASSERT_EQ(places.size(), MAX_PLACES);
    EXPECT_NE(places[0].path.find("/f.txt"), std::string::npos);
    EXPECT_EQ(places[0].line, 4);
    EXPECT_EQ(places[1].path, "/old/0");
    // The oldest went.
    EXPECT_EQ(places.back().path, "/old/" + std::to_string(MAX_PLACES - 2));
    EXPECT_EQ(open(f), std::make_pair(4, 0));
}

TEST_F(PlacesTest, RecentFilesListsTheFilesAndOpensOne) {
    TestEditor ed;
    places_install();
    ed.keys("^XL");
    EXPECT_EQ(ed.message(), "[No recent files]");

    const std::string f = dir.write("f.txt", lines(10));
    const std::string g = dir.write("g.txt", lines(10));
    const std::string odd = dir.write("a\x01name.txt", lines(3));
    open(odd);
    open(f);
    ed.keys("^U 5 ^N");
    open(g);
    remember_all_places();
    // The list is shown while the question waits, most recent first, a
    // control character in a name made visible.
    ed.terminal().clear_output();
    ed.keys("^XL");
    EXPECT_EQ(ed.terminal().row_text(0), dir.file("g.txt"));
    EXPECT_EQ(ed.terminal().row_text(1), dir.file("f.txt"));
    EXPECT_EQ(ed.terminal().row_text(2), dir.file("a^Aname.txt"));
    EXPECT_EQ(ed.terminal().output().find('\x01'), std::string::npos);

    // The current file is the most recent: the default is the next one.
    ed.keys("^XL RET");
    EXPECT_EQ(current_buffer->name.view(), "f.txt");
    EXPECT_EQ(line_number(current_buffer, current_window->point_line), 6);
    EXPECT_EQ(buffer_lines("[Recent files]").size(), 3u);

    // A name completes from the list.
    ed.terminal().type("^XL");
    for (char c : dir.file("g")) ed.terminal().type_raw(static_cast<unsigned char>(c));
    ed.keys("TAB");
    EXPECT_EQ(current_buffer->name.view(), "g.txt");

    restricted_mode = true;
    ed.keys("^XL");
    EXPECT_EQ(ed.message(), "[That command is RESTRICTED]");
    restricted_mode = false;
}

}  // namespace
}  // namespace kelva
