// kelva --colour: files written in their language's colours, with the
// user's own definitions and schemes taking precedence, and exits.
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

void install_mini(const Session& s) {
    std::filesystem::path data = s.home() / ".local/share/gtksourceview-5";
    write(user_definitions(s.home()) / "mini.lang", R"(<language id="mini" version="2.0">
  <metadata><property name="globs">*.mini</property></metadata>
  <styles><style id="kw" name="kw" map-to="def:keyword"/></styles>
  <definitions><context id="mini"><include>
    <context style-ref="kw"><keyword>let</keyword></context>
    <context style-ref="def:comment" end-at-line-end="true"><start>--</start></context>
  </include></context></definitions>
</language>)");
    write(data / "styles/mine.xml", R"(<style-scheme id="mine" name="Mine" version="1.0">
  <style name="def:keyword" foreground="#102030" bold="true"/>
  <style name="def:comment" foreground="#aabbcc" italic="true"/>
</style-scheme>)");
}

TEST(Colour, WritesFilesInTheirColoursAndExits) {
    Session s;
    install_mini(s);
    write(s.cwd() / "a.mini", "let x -- note\n\x01\tlet\n");
    Launch l;
    l.args = {"--colour", "--scheme", "mine", "a.mini"};
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status()->value, 0);
    // The pseudo-terminal turns each line break into CR LF.
    EXPECT_EQ(s.output(),
              "\x1b[0;1;38;2;16;32;48mlet\x1b[0m x \x1b[0;3;38;2;170;187;204m-- note\x1b[0m\r\n"
              "^A\t\x1b[0;1;38;2;16;32;48mlet\x1b[0m\r\n");
}

TEST(Colour, LanguageNoneAndUnknownNames) {
    Session s;
    install_mini(s);
    write(s.cwd() / "a.mini", "let\n");
    Launch plain;
    plain.args = {"--colour", "--language", "none", "--scheme", "mine", "a.mini"};
    ASSERT_TRUE(s.start(plain));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.output(), "let\r\n");

    const struct {
        std::vector<std::string> args;
        int status;
        const char* said;
    } cases[] = {
        {{"--colour", "--scheme", "no-such", "a.mini"}, 2, "no colour scheme no-such"},
        {{"--colour", "--scheme", "mine", "--language", "no-such", "a.mini"},
         2,
         "no language no-such"},
        {{"--colour", "--scheme", "mine", "missing.mini"}, 1, "missing.mini"},
        {{"--colour", "--scheme"}, 2, "--scheme needs a value"},
    };
    for (const auto& c : cases) {
        Session t;
        install_mini(t);
        write(t.cwd() / "a.mini", "let\n");
        Launch l;
        l.args = c.args;
        ASSERT_TRUE(t.start(l));
        ASSERT_TRUE(t.wait_exit());
        EXPECT_EQ(t.exit_status()->value, c.status) << c.said;
        EXPECT_NE(t.plain_output().find(c.said), std::string::npos) << t.plain_output();
    }
}

TEST(Colour, ShippedDefinitionsInTheDefaultScheme) {
    if (!std::filesystem::exists(SYSTEM_DEFINITIONS / "c.lang"))
        GTEST_SKIP() << "no shipped definitions";
    Session s;
    write(s.cwd() / "a.c", "/* c */ x\n");
    Launch l;
    l.args = {"--colour", "a.c"};
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status()->value, 0);
    // The default scheme's comments are grey.
    EXPECT_EQ(s.output(), "\x1b[0;38;2;119;118;123m/* c */\x1b[0m x\r\n");
}

// The editor's own screen: a C file in the scheme's colours, in 24-bit colour
// where the terminal says it has it and in the nearest of 256 where not.
TEST(Colour, TheEditorShowsAFileInItsColoursAtTheTerminalsDepth) {
    if (!std::filesystem::exists(SYSTEM_DEFINITIONS / "c.lang"))
        GTEST_SKIP() << "no shipped definitions";
    const struct {
        std::vector<std::string> env;
        const char* type;     // how int is switched on
        const char* comment;  // and the comment
    } cases[] = {
        {{"COLORTERM=truecolor"}, "38;2;215;95;0m", "38;2;0;135;0m"},
        {{}, "38;5;166m", "38;5;28m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Session s;
        // The user's own scheme of the default's id takes its place.
        write(s.home() / ".local/share/gtksourceview-5/styles/mine.xml",
              R"(<style-scheme id="Adwaita-dark" name="Mine" version="1.0">
  <style name="def:type" foreground="#d75f00" bold="true"/>
  <style name="def:comment" foreground="#008700"/>
</style-scheme>)");
        write(s.cwd() / "a.c", "int x; /* note */\n");
        Launch l;
        l.args = {"a.c"};
        l.env = c.env;
        ASSERT_TRUE(s.start(l));
        ASSERT_TRUE(s.wait_idle());
        const std::string out = s.output();
        EXPECT_NE(out.find(c.type), std::string::npos);
        EXPECT_NE(out.find(c.comment), std::string::npos);
        EXPECT_NE(s.plain_output().find("[C]"), std::string::npos);
        s.send("\x18\x03");  // ^X^C
        ASSERT_TRUE(s.wait_exit());
    }
}

}  // namespace
}  // namespace kelva::e2e
