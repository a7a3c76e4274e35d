// Comment toggling as a user types it, on files read, saved and read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "harness.h"

namespace kelva::e2e {
namespace {

void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void install_languages(const Session& s) {
    std::filesystem::path definitions = user_definitions(s.home());
    write(definitions / "c.lang", R"(<language id="c" version="2.0">
  <metadata>
    <property name="globs">*.c</property>
    <property name="line-comment-start">//</property>
    <property name="block-comment-start">/*</property>
    <property name="block-comment-end">*/</property>
  </metadata>
  <definitions><context id="c"/></definitions>
</language>)");
    write(definitions / "python3.lang", R"(<language id="python3" version="2.0">
  <metadata>
    <property name="globs">*.py</property>
    <property name="line-comment-start">#</property>
  </metadata>
  <definitions><context id="python3"/></definitions>
</language>)");
}

TEST(Comments, ARegionCommentedSavedAndUncommented) {
    Session s;
    install_languages(s);
    write(s.cwd() / "a.c", "int main(void) {\n    return 0;\n}\n");
    write(s.cwd() / "b.py", "def f():\n    return 1\n\nprint(f())\n");
    Launch l;
    l.args = {"a.c", "b.py"};
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());

    // The whole file as the region: mark at its start, point at its end.
    s.send(keys("\x1b<\x1b.\x1b>\x1b;^X^S"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.read_file("a.c"), "// int main(void) {\n//     return 0;\n// }\n") << s.screen();

    // The next file, a different language; then back to its text.
    s.send(keys("^XX\x1b<\x1b.^N^N\x1b;^X^S"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.read_file("b.py"), "# def f():\n#     return 1\n\nprint(f())\n") << s.screen();
    s.send(keys("\x1b;^X^S"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.read_file("b.py"), "def f():\n    return 1\n\nprint(f())\n") << s.screen();

    // One line of the first file, taken back by one undo.
    s.send(keys("^XX\x1b<\x1b;^_^X^S"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.read_file("a.c"), "// int main(void) {\n//     return 0;\n// }\n") << s.screen();
    s.send(keys("\x1b;^X^S^X^C"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.read_file("a.c"), "int main(void) {\n//     return 0;\n// }\n");
}

}  // namespace
}  // namespace kelva::e2e
