// File locks between real editor processes, and enciphered files from the
// command line.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace kelva::e2e {
namespace {

// Two editors on one file: the second is asked, and a no lets it only view;
// the first one's lock goes when it exits.
TEST(Locks, ASecondEditorIsWarned) {
    Session first;
    std::string file = (first.cwd() / "shared.txt").string();
    std::ofstream(file) << "shared text\n";
    ASSERT_TRUE(first.start(with_args({file})));
    ASSERT_TRUE(first.wait_idle());
    ASSERT_TRUE(first.read_file("_xlk/shared.txt").has_value()) << first.screen();

    Session second;
    ASSERT_TRUE(second.start(with_args({file})));
    ASSERT_TRUE(second.wait_idle());
    EXPECT_EQ(second.row(23).rfind("File in use by ", 0), 0u) << second.screen();
    EXPECT_NE(second.row(23).find(", overide? [y/n]? "), std::string::npos) << second.screen();
    second.send("n");
    ASSERT_TRUE(second.wait_idle());
    EXPECT_EQ(second.row(0).rfind("shared text", 0), 0u) << second.screen();
    second.send("x");
    ASSERT_TRUE(second.wait_idle());
    EXPECT_EQ(second.row(23).rfind("[Key illegal in VIEW mode]", 0), 0u) << second.screen();

    first.send(keys("^X^C"));
    ASSERT_TRUE(first.wait_exit());
    EXPECT_FALSE(std::filesystem::exists(first.cwd() / "_xlk")) << first.screen();
    // The second never held the lock, so it leaves nothing behind either.
    second.send(keys("^X^C"));
    ASSERT_TRUE(second.wait_exit());
    EXPECT_EQ(first.files(), std::vector<std::string>{"shared.txt"});
}

TEST(Locks, ATerminationSignalRemovesTheLocks) {
    Session s;
    std::ofstream(s.cwd() / "a") << "a\n";
    std::ofstream(s.cwd() / "b") << "b\n";
    ASSERT_TRUE(s.start(with_args({"a", "b"})));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^XX"));  // the second file is read, and locked, when shown
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.files(), (std::vector<std::string>{"_xlk/", "_xlk/a", "_xlk/b", "a", "b"}));
    s.kill(SIGTERM);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.files(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(s.modes_restored());
}

// An editor killed outright leaves its lock; the next editor on the file
// finds its process gone and takes the lock over without a question.
TEST(Locks, AStaleLockIsTakenOver) {
    Session crashed;
    std::string file = (crashed.cwd() / "f").string();
    std::ofstream(file) << "text\n";
    ASSERT_TRUE(crashed.start(with_args({file})));
    ASSERT_TRUE(crashed.wait_idle());
    crashed.kill(SIGKILL);
    ASSERT_TRUE(crashed.wait_exit());
    std::optional<std::string> left = crashed.read_file("_xlk/f");
    ASSERT_TRUE(left.has_value());

    Session next;
    ASSERT_TRUE(next.start(with_args({file})));
    ASSERT_TRUE(next.wait_idle());
    EXPECT_EQ(next.row(0).rfind("text", 0), 0u) << next.screen();
    EXPECT_EQ(next.row(23).find("File in use"), std::string::npos) << next.screen();
    std::optional<std::string> now = crashed.read_file("_xlk/f");
    ASSERT_TRUE(now.has_value());
    EXPECT_NE(*now, *left);
    next.send(keys("^X^C"));
    ASSERT_TRUE(next.wait_exit());
    EXPECT_FALSE(std::filesystem::exists(crashed.cwd() / "_xlk"));
}

// Two editors on one file, the second told to go on: the first one's save
// is not lost silently, the second is asked before saving over it.
TEST(Locks, TheSecondSaveIsAskedAbout) {
    Session first;
    std::string file = (first.cwd() / "f").string();
    std::ofstream(file) << "text\n";
    ASSERT_TRUE(first.start(with_args({file})));
    ASSERT_TRUE(first.wait_idle());
    Session second;
    ASSERT_TRUE(second.start(with_args({file})));
    ASSERT_TRUE(second.wait_idle());
    second.send("y");
    ASSERT_TRUE(second.wait_idle());

    first.send("1" + keys("^X^S"));
    ASSERT_TRUE(first.wait_idle());
    EXPECT_EQ(first.read_file("f"), "1text\n");
    second.send("2" + keys("^X^S"));
    ASSERT_TRUE(second.wait_idle());
    EXPECT_EQ(
        second.row(23).rfind("File changed on disk since it was read; save anyway [y/n]? ", 0), 0u)
        << second.screen();
    second.send("n");
    ASSERT_TRUE(second.wait_idle());
    EXPECT_EQ(first.read_file("f"), "1text\n");
    second.send(keys("^X^S") + "y");
    ASSERT_TRUE(second.wait_idle());
    EXPECT_EQ(first.read_file("f"), "2text\n");
}

// A file written with -k is enciphered, and read back with the same key.
TEST(Crypt, TheCommandLineKeyEnciphersTheFiles) {
    Session writer;
    ASSERT_TRUE(writer.start(with_args({"-kopen sesame", "vault"})));
    ASSERT_TRUE(writer.wait_idle());
    writer.send("the secret words" + keys("^X^S"));
    ASSERT_TRUE(writer.wait_idle());
    EXPECT_EQ(writer.row(23).rfind("[Wrote 1 line]", 0), 0u) << writer.screen();
    writer.send(keys("^X^C"));
    ASSERT_TRUE(writer.wait_exit());
    std::optional<std::string> stored = writer.read_file("vault");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->find("secret"), std::string::npos);

    Session reader;
    std::filesystem::copy_file(writer.cwd() / "vault", reader.cwd() / "vault");
    ASSERT_TRUE(reader.start(with_args({"-kopen sesame", "vault"})));
    ASSERT_TRUE(reader.wait_idle());
    EXPECT_EQ(reader.row(0).rfind("the secret words", 0), 0u) << reader.screen();

    Session wrong;
    std::filesystem::copy_file(writer.cwd() / "vault", wrong.cwd() / "vault");
    ASSERT_TRUE(wrong.start(with_args({"-kguess", "vault"})));
    ASSERT_TRUE(wrong.wait_idle());
    EXPECT_EQ(wrong.row(23).rfind("[Wrong key or damaged file]", 0), 0u) << wrong.screen();
    EXPECT_EQ(wrong.row(0), std::string(80, ' ')) << wrong.screen();
}

}  // namespace
}  // namespace kelva::e2e
