/*
 * Checks SHA-256 hashing against known digests, then the store of trusted files and the check for
 * files others may write to. Each store test gets fresh directories, with HOME pointing at one of
 * them, so the user's own store is not touched. A file counts as trusted only by its path and
 * content together.
 */
#include "files/trust.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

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
