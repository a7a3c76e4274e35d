#include "files/support_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "harness/temp_dir.h"
#include "text/clock.h"

namespace kelva {
namespace {

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class SupportFiles : public testing::Test {
protected:
    void SetUp() override {
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        for (const char* d : {"home", "bin", "opt", "own", "cwd"})
            std::filesystem::create_directory(dir.file(d));
        std::filesystem::current_path(dir.file("cwd"));
        set_support_directories(std::vector<std::string>{dir.file("own")});
    }
    void TearDown() override {
        set_support_directories(std::nullopt);
        std::filesystem::current_path(saved_);
    }

    TempDir dir;
    ScopedEnv home{"HOME", std::nullopt};
    ScopedEnv path{"PATH", std::nullopt};

private:
    std::filesystem::path saved_;
};

TEST_F(SupportFiles, PlacesAreTriedInOrder) {
    setenv("HOME", dir.file("home").c_str(), 1);
    // An empty element stands for the current directory.
    setenv("PATH", (dir.file("bin") + "::" + dir.file("opt") + "/").c_str(), 1);
    struct Case {
        const char* where;  // the only place that holds the file
        bool use_home;
        std::string found;  // empty: not found
    } cases[] = {
        {"home/kelva-probe", true, dir.file("home") + "/kelva-probe"},
        {"home/kelva-probe", false, ""},
        {"cwd/kelva-probe", false, "kelva-probe"},
        {"bin/kelva-probe", false, dir.file("bin") + "/kelva-probe"},
        {"opt/kelva-probe", false, dir.file("opt") + "/kelva-probe"},
        {"own/kelva-probe", false, dir.file("own") + "/kelva-probe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        dir.write(c.where, "text");
        std::optional<std::string> found = find_on_path("kelva-probe", c.use_home);
        EXPECT_EQ(found.value_or(""), c.found);
        std::filesystem::remove(dir.file(c.where));
    }
}

TEST_F(SupportFiles, EarlierPlacesWinAndOnlyReadableFilesCount) {
    setenv("HOME", dir.file("home").c_str(), 1);
    dir.write("home/kelva-probe", "a");
    dir.write("own/kelva-probe", "b");
    EXPECT_EQ(find_on_path("kelva-probe", true).value_or(""), dir.file("home") + "/kelva-probe");
    // A directory of that name, or a file that cannot be read, is passed over.
    std::filesystem::remove(dir.file("home/kelva-probe"));
    std::filesystem::create_directory(dir.file("home/kelva-probe"));
    EXPECT_EQ(find_on_path("kelva-probe", true).value_or(""), dir.file("own") + "/kelva-probe");
    if (geteuid() != 0) {
        dir.write("cwd/kelva-probe2", "c");
        chmod(dir.file("cwd/kelva-probe2").c_str(), 0);
        EXPECT_EQ(find_on_path("kelva-probe2", false), std::nullopt);
    }
}

TEST_F(SupportFiles, NameWithADirectoryIsOnlyTriedAsItStands) {
    setenv("HOME", dir.file("home").c_str(), 1);
    for (const char* d : {"home/sub", "own/sub", "cwd/sub"})
        std::filesystem::create_directory(dir.file(d));
    dir.write("home/sub/kelva-probe", "a");
    dir.write("own/sub/kelva-probe", "a");
    EXPECT_EQ(find_on_path("sub/kelva-probe", true), std::nullopt);
    dir.write("cwd/sub/kelva-probe", "a");
    EXPECT_EQ(find_on_path("sub/kelva-probe", true).value_or(""), "sub/kelva-probe");
}

TEST_F(SupportFiles, EditorsOwnDirectoriesIncludeTheProgramsAndTheInstalledTree) {
    set_support_directories(std::nullopt);
    std::vector<std::string> places = support_directories();
    ASSERT_GE(places.size(), 2u);
    // The test program lives in the build tree, beside the help file.
    EXPECT_TRUE(std::filesystem::exists(places[0] + "/kelva.hlp")) << places[0];
    EXPECT_EQ(places[1], places[0] + "/../share/kelva");
}

TEST(Clock, TimeTextHasTheFixedLayout) {
    std::string t = time_text();
    ASSERT_EQ(t.size(), 24u) << t;
    EXPECT_EQ(t[3], ' ');
    EXPECT_EQ(t[13], ':');
    EXPECT_EQ(t[16], ':');
    EXPECT_EQ(clock_hours_minutes(t), t.substr(11, 5));
    EXPECT_EQ(clock_hours_minutes("Thu Dec  4 09:05:00 2026"), "09:05");
    EXPECT_EQ(clock_hours_minutes(""), "");
}

}  // namespace
}  // namespace kelva
