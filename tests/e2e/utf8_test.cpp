// UTF-8 text in a UTF-8 locale, as a terminal that reads UTF-8 shows it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "harness.h"

namespace kelva::e2e {
namespace {

void write(const Session& s, const std::string& name, const std::string& text) {
    std::ofstream(s.cwd() / name, std::ios::binary) << text;
}

Launch utf8_launch(std::string file) {
    Launch l;
    l.args = {std::move(file)};
    l.utf8 = true;
    return l;
}

const std::string MIXED =
    "na\xC3\xAFve caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x99\x82 jump";

TEST(Utf8, MixedWidthLineAndTheCursorOverIt) {
    Session s;
    write(s, "mixed.txt", MIXED + "\n");
    ASSERT_TRUE(s.start(utf8_launch("mixed.txt")));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, MIXED.size()), MIXED) << s.screen();
    // Seventeen characters before "jump": naïve (5 columns), café (4), 日本語 (6),
    // 🙂 (2) and four spaces, so it starts at column 21.
    std::string steps;
    for (int i = 0; i < 17; ++i) steps += keys("^F");
    s.send(steps);
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.cursor(), (CursorPos{0, 21})) << s.screen();
    s.send(keys("^E"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.cursor(), (CursorPos{0, 25})) << s.screen();
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
}

TEST(Utf8, TypingACharacterOfSeveralBytesInsertsItWhole) {
    Session s;
    write(s, "t.txt", "na\xC3\xAFve\n");
    ASSERT_TRUE(s.start(utf8_launch("t.txt")));
    ASSERT_TRUE(s.wait_idle());
    // Three steps put the point after the ï, then an emoji and a wide character.
    s.send(keys("^F^F^F") + "\xF0\x9F\x99\x82\xE6\x97\xA5");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 13), "na\xC3\xAF\xF0\x9F\x99\x82\xE6\x97\xA5ve") << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{0, 7})) << s.screen();
    s.send(keys("^X^S"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.read_file("t.txt"), "na\xC3\xAF\xF0\x9F\x99\x82\xE6\x97\xA5ve\n");
    // Undo takes the typing back as a whole, leaving valid text.
    s.send(keys("^_^X^S"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.read_file("t.txt"), "na\xC3\xAFve\n");
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
}

TEST(Utf8, AFileWithInvalidBytesComesBackByteForByte) {
    Session s;
    const std::string text =
        "ok \xC3( \xFF\xFE \x9B[6n \xE6\x97 \xED\xA0\x80 \xC0\xAF end\n\xF0\x9F\x99\x82\n";
    write(s, "bad.txt", text);
    ASSERT_TRUE(s.start(utf8_launch("bad.txt")));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 10), "ok \\xC3( \\") << s.screen();
    // Moving over it changes nothing; writing it elsewhere writes what was read.
    s.send(keys("^F^F^F^F^F^F^F^F^F^F^E^N^E^X^Wcopy.txt\r"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.read_file("copy.txt"), text);
    // The C1 byte never reached the terminal.
    EXPECT_EQ(s.output().find('\x9B'), std::string::npos);
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
}

}  // namespace
}  // namespace kelva::e2e
