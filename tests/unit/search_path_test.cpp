#include "files/search_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "harness/temp_dir.h"

namespace kelva {
namespace {

// Sets an environment variable for the test's duration.
struct ScopedEnv {
    std::string name;
    std::string old;
    bool had;
    ScopedEnv(const char* n, const std::string& value) : name(n) {
        const char* v = std::getenv(n);
        had = v != nullptr;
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
    TempDir home, bin, other;
    ScopedEnv h("HOME", home.path.string());
    ScopedEnv p("PATH", other.path.string() + "::" + bin.path.string() + "/");
    bin.write("tool.cmd", "");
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
    EXPECT_EQ(find_on_path("sub/x.cmd", true), std::nullopt);
    EXPECT_EQ(find_on_path(home.file("x.cmd"), true), home.file("x.cmd"));
}

}  // namespace
}  // namespace kelva
