/*
 * Looks up small probe files with find_on_path and checks which place answers: the home directory
 * if asked for, then the elements of PATH, then the editor's support directories. The tests point
 * HOME, PATH and, in the fixture, the working directory at temporary directories, so the expected
 * path is known to the letter. All of these belong to the whole process, so guard objects and
 * TearDown put them back for the tests that follow.
 */
#include "files/search_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/temp_dir.h"

namespace kelva {
namespace {

// Sets an environment variable for the test's duration.
struct ScopedEnv {
    std::string name;
    std::string old;
    // Tells a variable that was unset from one that was set but empty; the destructor needs the
    // difference.
    bool had;
    ScopedEnv(const char* n, const std::string& value) : name(n) {
        const char* v = std::getenv(n);
        had = v != nullptr;
        // The value is copied before setenv runs, since that call may invalidate the pointer from
        // getenv.
        if (had) old = v;
        setenv(n, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST(SearchPath, OrderOfPlaces) {
    // Declared before the guards and so destroyed after them: the variables are restored while the
    // directories still exist.
    TempDir home, bin, other;
    ScopedEnv h("HOME", home.path.string());
    // PATH has three elements: one directory, an empty one, and one with a trailing slash, which
    // must not be doubled in the path found.
    ScopedEnv p("PATH", other.path.string() + "::" + bin.path.string() + "/");
    bin.write("tool.cmd", "");
    // The file is in the last PATH element alone, so the search has to pass the home directory and
    // the earlier elements first.
    EXPECT_EQ(find_on_path("tool.cmd", true), bin.file("tool.cmd"));
    home.write("tool.cmd", "");
    EXPECT_EQ(find_on_path("tool.cmd", true), home.file("tool.cmd"));
    // Without the home directory, PATH's elements in order.
    EXPECT_EQ(find_on_path("tool.cmd", false), bin.file("tool.cmd"));
    other.write("tool.cmd", "");
    EXPECT_EQ(find_on_path("tool.cmd", false), other.file("tool.cmd"));
    EXPECT_EQ(find_on_path("no-such-file-anywhere.cmd", true), std::nullopt);
}

TEST(SearchPath, NamesWithADirectoryAreTakenAsTheyStand) {
    TempDir home;
    ScopedEnv h("HOME", home.path.string());
    home.write("x.cmd", "");
    // The home directory holds x.cmd, but the "sub/" is not dropped to make it match.
    EXPECT_EQ(find_on_path("sub/x.cmd", true), std::nullopt);
    EXPECT_EQ(find_on_path(home.file("x.cmd"), true), home.file("x.cmd"));
}

// Sets or unsets an environment variable for the test's lifetime.
class EnvOverride {
public:
    EnvOverride(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        // An empty optional asks for the variable to be unset, which is not the same as setting it
        // to an empty string.
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvOverride() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // The pointer is kept, not a copy, so the name must outlive the object, as a string literal
    // does.
    const char* name_;
    std::optional<std::string> old_;
};

class SupportFiles : public testing::Test {
protected:
    void SetUp() override {
        // Must be read before the first change of directory, or TearDown would have nowhere to
        // return to.
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        for (const char* d : {"home", "bin", "opt", "own", "cwd"})
            std::filesystem::create_directory(dir.file(d));
        std::filesystem::current_path(dir.file("cwd"));
        // Replaces the editor's own list with one directory, so that no real support file can
        // answer a lookup.
        set_support_directories(std::vector<std::string>{dir.file("own")});
    }
    // Runs before the members are destroyed, so the process has left the temporary directory by
    // the time that is removed.
    void TearDown() override {
        set_support_directories(std::nullopt);
        std::filesystem::current_path(saved_);
    }

    TempDir dir;
    // Both variables are unset when the fixture is built, before SetUp. A test may then call
    // setenv freely, because these members restore the earlier values at the end.
    EnvOverride home{"HOME", std::nullopt};
    EnvOverride path{"PATH", std::nullopt};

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
    // The probe is removed after each case, or a file left in an earlier place would answer for
    // the next one. In the current directory the result is the bare name, with no directory in
    // front.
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

TEST_F(SupportFiles, EditorsOwnDirectoriesIncludeTheProgramsAndTheInstalledTree) {
    set_support_directories(std::nullopt);
    std::vector<std::string> places = support_directories();
    // An assertion that ends the test, since the next checks index the first two elements.
    ASSERT_GE(places.size(), 2u);
    // The test program lives in the build tree, beside the help file.
    EXPECT_TRUE(std::filesystem::exists(places[0] + "/kelva.hlp")) << places[0];
    // Compared as text: the ".." stays in the path and is not resolved.
    EXPECT_EQ(places[1], places[0] + "/../share/kelva");
}

}  // namespace
}  // namespace kelva
