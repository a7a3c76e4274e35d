#include "syntax/buffer_language.h"

#include <gtest/gtest.h>

#include <string>

#include "files/file_commands.h"
#include "harness/editor.h"
#include "harness/languages.h"
#include "harness/macro_value.h"
#include "macro/command_lines.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

TEST(BufferLanguage, DetectedFromTheNameThenTheFirstLine) {
    TestEditor ed;
    FixtureLanguages languages;
    struct {
        const char* name;
        const char* text;
        const char* language;
    } cases[] = {
        {"main.c", "int main(void) { return 0; }\n", "c"},
        {"tool.py", "print(1)\n", "python3"},
        // The name wins over the first line.
        {"run.py", "#!/bin/sh\necho\n", "python3"},
        {"build", "#!/usr/bin/env bash\necho hi\n", "sh"},
        {"script", "#!/usr/bin/python3 -u\nprint(1)\n", "python3"},
        {"notes", "just words\n", ""},
        {"empty", "", ""},
        {"missing.c", nullptr, "c"},
    };
    for (const auto& c : cases) {
        std::string path =
            c.text != nullptr ? languages.dir.write(c.name, c.text) : languages.dir.file(c.name);
        read_in(path, false);
        EXPECT_EQ(buffer_language(current_buffer), c.language) << c.name;
    }
}

TEST(BufferLanguage, DetectionLooksAtTheFirstLineAlone) {
    TestEditor ed;
    FixtureLanguages languages;
    read_in(languages.dir.write("later", "plain text\n#!/bin/sh\n"), false);
    EXPECT_EQ(buffer_language(current_buffer), "");
}

TEST(BufferLanguage, FollowsAChangedFileName) {
    TestEditor ed;
    FixtureLanguages languages;
    read_in(languages.dir.write("a.c", "x\n"), false);
    ASSERT_EQ(buffer_language(current_buffer), "c");
    ed.keys("^XN b.py RET");
    EXPECT_EQ(buffer_language(current_buffer), "python3");
    run_command_line("set $cfname \"c.sh\"");
    EXPECT_EQ(buffer_language(current_buffer), "sh");
}

TEST(BufferLanguage, TheVariablesShowAndSetIt) {
    TestEditor ed("int x;\n");  // a buffer without a file
    FixtureLanguages languages;
    EXPECT_EQ(value_of("$clanguage"), "none");
    EXPECT_EQ(run_command_line("set $clanguage c"), TRUE);
    EXPECT_EQ(value_of("$clanguage"), "c");
    EXPECT_EQ(buffer_language(current_buffer), "c");

    EXPECT_EQ(run_command_line("set $clanguage nosuch"), FALSE);
    EXPECT_EQ(ed.message(), "[No such language]");
    EXPECT_EQ(value_of("$clanguage"), "c");

    EXPECT_EQ(run_command_line("set $clanguage none"), TRUE);
    EXPECT_EQ(value_of("$clanguage"), "none");
    EXPECT_EQ(current_buffer->language, NO_LANGUAGE);

    // The language of one buffer is not that of another.
    run_command_line("set $clanguage python3");
    ed.keys("^XB other RET");
    EXPECT_EQ(value_of("$clanguage"), "none");
    ed.keys("^XB main RET");
    EXPECT_EQ(value_of("$clanguage"), "python3");
}

TEST(BufferLanguage, ColouringAndSchemeSettings) {
    TestEditor ed;
    FixtureLanguages languages;
    languages.dir.write("data/styles/dark.xml",
                        "<style-scheme id=\"dark\" name=\"Dark\" version=\"1.0\">"
                        "<style name=\"def:comment\" foreground=\"#888888\"/></style-scheme>");
    EXPECT_EQ(value_of("$syntaxflag"), "TRUE");
    EXPECT_EQ(value_of("$scheme"), "Adwaita-dark");
    run_command_line("set $syntaxflag FALSE");
    EXPECT_FALSE(syntax_enabled);
    EXPECT_EQ(run_command_line("set $scheme dark"), TRUE);
    EXPECT_EQ(syntax_scheme, "dark");
    EXPECT_EQ(run_command_line("set $scheme nosuch"), FALSE);
    EXPECT_EQ(ed.message(), "[No such scheme]");
    EXPECT_EQ(syntax_scheme, "dark");
}

}  // namespace
}  // namespace kelva
