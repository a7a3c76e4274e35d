#include "files/trust.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "harness/temp_dir.h"

namespace kelva {
namespace {

TEST(Trust, Sha256) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length
    // (56 + 1 + 8 = 65), so a second block is hashed.
    EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

class TrustStore : public testing::Test {
protected:
    TempDir home, work;
    // Without a value when HOME was not set; TearDown then unsets it again.
    std::optional<std::string> old_home;
    void SetUp() override {
        if (const char* h = std::getenv("HOME")) old_home = h;
        setenv("HOME", home.path.c_str(), 1);
    }
    void TearDown() override {
        if (old_home)
            setenv("HOME", old_home->c_str(), 1);
        else
            unsetenv("HOME");
    }
};

TEST_F(TrustStore, ContentIsRememberedUntilItChanges) {
    std::string rc = work.write(".kelvarc", "set %a 1\n");
    EXPECT_FALSE(content_trusted(rc));
    ASSERT_TRUE(trust_content(rc));
    EXPECT_TRUE(content_trusted(rc));
    work.write(".kelvarc", "set %a 2\n");
    EXPECT_FALSE(content_trusted(rc));
    // Another file of the same content elsewhere is another question.
    std::string copy = home.write("elsewhere", "set %a 2\n");
    // Trusts the same text that copy holds, so only its path can be why copy is refused.
    ASSERT_TRUE(trust_content(rc));
    EXPECT_FALSE(content_trusted(copy));
}

TEST_F(TrustStore, AStoreOthersCanReadOrWriteIsIgnored) {
    std::string rc = work.write(".kelvarc", "set %a 1\n");
    ASSERT_TRUE(trust_content(rc));
    std::filesystem::permissions(home.path / ".kelva-trusted", std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    EXPECT_FALSE(content_trusted(rc));
    EXPECT_FALSE(trust_content(rc));
}

// A directory's name can hold a line feed: trusting a file below it must not
// write a line that trusts another file.
TEST_F(TrustStore, NoPathCanForgeAnEntry) {
    const std::string evil_text = "shell-command \"touch owned\"\n";
    std::string evil = work.write("evil/.kelvarc", evil_text);
    std::string trusted =
        work.file("a\n" + sha256_hex(evil_text) + " " + work.file("evil") + "/.kelvarc");
    std::filesystem::create_directories(std::filesystem::path(trusted).parent_path());
    std::ofstream(trusted) << "set %a 1\n";
    ASSERT_TRUE(trust_content(trusted));
    EXPECT_TRUE(content_trusted(trusted));
    EXPECT_FALSE(content_trusted(evil));
    std::string store = TempDir::read_path(home.file(".kelva-trusted"));
    EXPECT_EQ(std::count(store.begin(), store.end(), '\n'), 1) << store;

    // Paths of awkward bytes each have an entry of their own.
    for (const std::string name : {"per%cent", "per%25cent", "tab\there", "cr\rhere", "sp ace",
                                   "\xc3\xa9t\xc3\xa9", "del\x7f"}) {
        SCOPED_TRACE(name);
        std::string rc = work.write(name + "/x.cmd", "set %b 2\n");
        EXPECT_FALSE(content_trusted(rc));
        ASSERT_TRUE(trust_content(rc));
        EXPECT_TRUE(content_trusted(rc));
    }
    EXPECT_FALSE(content_trusted(work.write("per%cent/../per%2525cent/x.cmd", "set %b 2\n")));

    // Directories named with any bytes: each trusted file is one line that
    // trusts it and no other.
    std::mt19937 random(7);
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) {
        std::string name;
        for (int k = 0; k < 6; ++k) {
            auto c = static_cast<char>(1 + random() % 255);
            name += c == '/' ? '%' : c;
        }
        if (name == "." || name == "..") continue;
        std::filesystem::path sub = work.path / "any" / name;
        std::filesystem::create_directories(sub);
        // One content for all: only the path tells them apart.
        std::ofstream(sub / "r.cmd") << "set %c 1\n";
        files.push_back((sub / "r.cmd").string());
    }
    std::filesystem::remove(home.file(".kelva-trusted"));
    for (std::size_t i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(trust_content(files[i]));
        for (std::size_t k = 0; k < files.size(); ++k)
            EXPECT_EQ(content_trusted(files[k]), k <= i) << i << " " << k;
    }
    std::string all = TempDir::read_path(home.file(".kelva-trusted"));
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), static_cast<long>(files.size()));
}

// A store written before paths were encoded is read where its lines can only
// mean what they say; any line not exactly of the store's form is ignored.
TEST_F(TrustStore, OnlyLinesOfExactlyTheStoresFormAreTaken) {
    std::string rc = work.write("sub/.kelvarc", "set %a 1\n");
    std::string digest = sha256_hex("set %a 1\n");
    std::string path = std::filesystem::path(rc).lexically_normal().string();
    std::string store = home.file(".kelva-trusted");
    struct Case {
        std::string line;
        bool taken;
    } cases[] = {
        {digest + " " + path + "\n", true},
        {digest + " " + path, false},  // cut short
        {digest + "  " + path + "\n", false},
        {digest + " " + path + " \n", false},
        {digest + " " + path + "\r\n", false},
        {" " + digest + " " + path + "\n", false},
        {digest.substr(1) + " " + path + "\n", false},
        {"E3" + digest.substr(2) + " " + path + "\n", false},
        {digest + " " + path.substr(1) + "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::ofstream(store, std::ios::trunc) << c.line;
        std::filesystem::permissions(
            store, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(content_trusted(rc), c.taken);
    }
    // An entry added after a line cut short is a line of its own.
    std::ofstream(store, std::ios::trunc) << digest.substr(0, 10);
    ASSERT_TRUE(trust_content(rc));
    EXPECT_TRUE(content_trusted(rc));
}

TEST_F(TrustStore, FilesOthersCanWriteAreUnsafe) {
    std::string rc = work.write("x.cmd", "");
    // Sets the mode exactly, so the umask cannot decide the first result.
    std::filesystem::permissions(
        rc, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(unsafe_to_run(rc), "");
    std::filesystem::permissions(rc, std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(unsafe_to_run(rc), "others may write to it");
}

}  // namespace
}  // namespace kelva
