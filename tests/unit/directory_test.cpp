/*
 * Lists real directories through first_directory_entry and next_directory_entry, which share one
 * scan kept between the calls. The first call starts the scan, the following ones advance it, and
 * nullopt marks its end. Directory names come back with a slash, and each entry keeps the
 * directory part of the pattern.
 */
#include "core/directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelva {
namespace {

// A temporary directory holding "sub/" (with "a" in it), the file "f" and a
// pipe "p"; the scan's stream is closed afterwards.
class DirectoryScan : public ::testing::Test {
protected:
    DirectoryScan() {
        // mkdtemp replaces the X characters in place, so it needs a writable string. The slash
        // added below lets names be appended directly.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelva-dir-XXXXXX").string();
        dir_ = std::string(mkdtemp(pattern.data())) + "/";
        std::filesystem::create_directory(dir_ + "sub");
        std::ofstream(dir_ + "sub/a") << "";
        std::ofstream(dir_ + "f") << "";
        mkfifo((dir_ + "p").c_str(), 0600);
    }
    ~DirectoryScan() override {
        // Closes a scan a test may have left half read before its directory is deleted.
        reset_directory_state();
        std::filesystem::remove_all(dir_);
    }

    static std::vector<std::string> scan(const std::string& pattern) {
        std::vector<std::string> entries;
        for (auto e = first_directory_entry(pattern); e; e = next_directory_entry())
            entries.push_back(*e);
        // The system returns entries in no fixed order, so they are sorted before comparing.
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    std::string dir_;
};

TEST_F(DirectoryScan, ListsFilesAndDirectoriesAfterTheDirectoryPart) {
    const std::string d = dir_;
    // The rest of the pattern does not filter; pipes are left out.
    for (const std::string& pattern : {d, d + "zzz"})
        EXPECT_EQ(scan(pattern),
                  (std::vector<std::string>{d + "../", d + "./", d + "f", d + "sub/"}))
            << pattern;
    EXPECT_EQ(scan(d + "sub/"),
              (std::vector<std::string>{d + "sub/../", d + "sub/./", d + "sub/a"}));
    EXPECT_TRUE(scan(d + "missing/").empty());
    // After the failed scan there is nothing to continue.
    EXPECT_EQ(next_directory_entry(), std::nullopt);
}

TEST_F(DirectoryScan, WithoutADirectoryPartScansTheCurrentDirectory) {
    std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir_ + "sub");
    std::vector<std::string> entries = scan("x");
    // The working directory belongs to the whole process. It is put back before the check and
    // before the destructor deletes the directory.
    std::filesystem::current_path(saved);
    EXPECT_EQ(entries, (std::vector<std::string>{"../", "./", "a"}));
}

TEST_F(DirectoryScan, ANewScanStartsOver) {
    // Leaves a scan open after one entry; the next one must still return all three: "../", "./"
    // and "a".
    ASSERT_TRUE(first_directory_entry(dir_ + "sub/"));
    std::vector<std::string> entries = scan(dir_ + "sub/");
    EXPECT_EQ(entries.size(), 3u);
}

}  // namespace
}  // namespace kelva
