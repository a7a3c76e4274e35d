#include "commands/tags.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/command_loop.h"
#include "files/file_commands.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"
#include "text/records.h"

namespace kelva {
namespace {

TEST(TagsLines, EntriesAreParsedAndEverythingElseIsSkipped) {
    struct Case {
        const char* line;
        bool parsed;
        const char* name = "";
        const char* file = "";
        const char* address = "";
    };
    const std::string long_file(300, 'f');
    const Case cases[] = {
        {"main\tmain.c\t/^int main(void)$/;\"\tf", true, "main", "main.c", "/^int main(void)$/"},
        {"x\ta.c\t/^\tint x;\t\\/* ;\" *\\/$/;\"\tv\tfile:", true, "x", "a.c",
         "/^\tint x;\t\\/* ;\" *\\/$/"},
        {"N\tn.h\t12;\"\td", true, "N", "n.h", "12"},
        {"old\told.c\t/^old$/", true, "old", "old.c", "/^old$/"},
        {"crlf\tc.c\t42\r", true, "crlf", "c.c", "42"},
        {"back\tb.c\t?^back$?", true, "back", "b.c", "?^back$?"},
        {"!_TAG_FILE_SORTED\t1\t/0=unsorted, 1=sorted, 2=foldcase/", false},
        {"", false},
        {"name only", false},
        {"name\tfile.c", false},
        {"\tfile.c\t1", false},
        {"name\t\t1", false},
        {"name\tfile.c\t", false},
        {"open\to.c\t/^never closed", false},
    };
    for (const Case& c : cases) {
        auto entry = parse_tags_line(c.line);
        ASSERT_EQ(entry.has_value(), c.parsed) << c.line;
        if (!entry) continue;
        EXPECT_EQ(entry->name, c.name) << c.line;
        EXPECT_EQ(entry->file, c.file) << c.line;
        EXPECT_EQ(entry->address, c.address) << c.line;
    }
    EXPECT_FALSE(parse_tags_line("t\t" + long_file + "\t1").has_value());
}

TEST(TagsLines, AddressesBecomeLineNumbersOrPlainText) {
    struct Case {
        const char* address;
        bool parsed;
        int line = 0;
        const char* text = "";
        bool start = false;
        bool end = false;
    };
    const Case cases[] = {
        {"/^int f(void)$/", true, 0, "int f(void)", true, true},
        {"/^a\\/b/", true, 0, "a/b", true, false},
        {"/^a\\\\b$/", true, 0, "a\\b", true, true},
        {"/^cost \\$/", true, 0, "cost $", true, false},
        {"?^up$?", true, 0, "up", true, true},
        {"/middle/", true, 0, "middle", false, false},
        {"/^$/", true, 0, "", true, true},
        {"17", true, 17},
        {"0", false},
        {"12x", false},
        {"99999999999", false},
        {"/unclosed", false},
        {"s/a/b/", false},
        {"//", false},
    };
    for (const Case& c : cases) {
        auto a = parse_tag_address(c.address);
        ASSERT_EQ(a.has_value(), c.parsed) << c.address;
        if (!a) continue;
        EXPECT_EQ(a->line, c.line) << c.address;
        EXPECT_EQ(a->text, c.text) << c.address;
        EXPECT_EQ(a->at_line_start, c.start) << c.address;
        EXPECT_EQ(a->at_line_end, c.end) << c.address;
    }
    // A pattern longer than the limit is looked for as the start of its line.
    auto a = parse_tag_address("/^" + std::string(100, 'p') + "$/");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->text, std::string(MAX_TAG_PATTERN, 'p'));
    EXPECT_FALSE(a->at_line_end);
}

// A source file and a tags file beside it, the first made current.
struct TagsFixture {
    TempDir dir;
    TestEditor ed;
    TagsFixture(const std::string& tags, const std::string& main_text = "use beta here\n") {
        std::string plain;
        for (char c : main_text)
            if (c != '|' && c != '^') plain += c;
        dir.write("main.c", plain);
        dir.write("defs.c", "int alpha;\nint beta(void)\nint beta(int x)\n/* a/b */ int ab;\n");
        dir.write("sub/x.c", "");
        dir.write("tags", tags);
        EXPECT_EQ(get_file(dir.file("main.c"), true), TRUE);
        ed.set_text(main_text);
    }
    std::string where() const {
        std::string name = current_buffer->file_name.str();
        return name.substr(name.rfind('/') + 1) + ":" + ed.text();
    }
};

const char* const sorted_tags =
    "!_TAG_FILE_FORMAT\t2\t/extended format/\n"
    "!_TAG_FILE_SORTED\t1\t/0=unsorted, 1=sorted, 2=foldcase/\n"
    "ab\tdefs.c\t/^\\/* a\\/b *\\/ int ab;$/;\"\tv\n"
    "alpha\tdefs.c\t/^int alpha;$/;\"\tv\n"
    "beta\tdefs.c\t/^int beta(void)$/;\"\tf\n"
    "beta\tdefs.c\t3;\"\tf\n"
    "betamax\tdefs.c\t/^nowhere$/\n"
    "here\tmain.c\t/^use beta here$/\n"
    "zeta\tdefs.c\t99\n";

TEST(TagCommands, TagReTagAndBackAcrossFiles) {
    TagsFixture fx(sorted_tags, "use |beta here\n");
    EXPECT_EQ(tag_word(FALSE, 1), TRUE);
    EXPECT_EQ(fx.where(),
              "defs.c:" + TestEditor::canonical(
                              "int alpha;\nint |beta(void)\nint beta(int x)\n/* a/b */ int ab;\n"));
    EXPECT_EQ(re_tag_word(FALSE, 1), TRUE);
    EXPECT_EQ(fx.where(),
              "defs.c:" + TestEditor::canonical(
                              "int alpha;\nint beta(void)\nint |beta(int x)\n/* a/b */ int ab;\n"));
    EXPECT_EQ(re_tag_word(FALSE, 1), FALSE);
    EXPECT_EQ(fx.ed.message(), "[No additional tag entry for 'beta' found]");
    EXPECT_EQ(back_from_tag_word(FALSE, 1), TRUE);
    EXPECT_EQ(fx.where(), "main.c:" + TestEditor::canonical("use |beta here\n"));
}

TEST(TagCommands, LookupsThatFindNothing) {
    const struct {
        const char* word;
        const char* message;
    } cases[] = {
        {"bet", "[No tag entry for 'bet' found]"},       {"zzz", "[No tag entry for 'zzz' found]"},
        {"9lives", "[No tag entry for '9lives' found]"}, {"aaa", "[No tag entry for 'aaa' found]"},
        {"betamax", "[Failed to tag 'betamax']"},        {"zeta", "[Failed to tag 'zeta']"},
    };
    for (const auto& c : cases) {
        TagsFixture fx(sorted_tags, "|\n");
        fx.ed.terminal().type(std::string(c.word) + " RET");
        EXPECT_EQ(tag_word(FALSE, 1), FALSE) << c.word;
        EXPECT_EQ(fx.ed.message(), c.message) << c.word;
        EXPECT_EQ(fx.where(), "main.c:" + TestEditor::canonical("|\n")) << c.word;
    }
}

TEST(TagCommands, AJumpWithinTheFileSetsTheMarkAndBackSwapsToIt) {
    TagsFixture fx(sorted_tags, "use beta here\n\nhe|re\n");
    EXPECT_EQ(tag_word(FALSE, 1), TRUE);
    EXPECT_EQ(fx.ed.text(), TestEditor::canonical("use beta |here\n\nhe^re\n"));
    EXPECT_EQ(back_from_tag_word(FALSE, 1), TRUE);
    EXPECT_EQ(fx.ed.text(), TestEditor::canonical("use beta ^here\n\nhe|re\n"));
}

// The tag names the current buffer's file by another spelling: still a jump
// within the file, which sets the mark for the way back.
TEST(TagCommands, AnotherSpellingOfTheFileIsTheSameFile) {
    for (const char* spelling : {"./main.c", "sub/../main.c", "link.c"}) {
        SCOPED_TRACE(spelling);
        TagsFixture fx(std::string("here\t") + spelling + "\t/^use beta here$/\n",
                       "use beta here\n\nhe|re\n");
        std::filesystem::create_symlink("main.c", fx.dir.file("link.c"));
        EXPECT_EQ(tag_word(FALSE, 1), TRUE);
        EXPECT_EQ(fx.where(), "main.c:" + TestEditor::canonical("use beta |here\n\nhe^re\n"));
        EXPECT_EQ(back_from_tag_word(FALSE, 1), TRUE);
        EXPECT_EQ(fx.where(), "main.c:" + TestEditor::canonical("use beta ^here\n\nhe|re\n"));
    }
}

TEST(TagCommands, UnsortedFoldedAndMalformedFiles) {
    const char* const unsorted =
        "!_TAG_FILE_SORTED\t0\t/0=unsorted/\n"
        "zeta\tdefs.c\t99\n"
        "garbage line without tabs\n"
        "beta\tdefs.c\t3\r\n"
        "alpha\tdefs.c\t1\n";
    TagsFixture fx(unsorted, "|\n");
    fx.ed.terminal().type("alpha RET");
    EXPECT_EQ(tag_word(FALSE, 1), TRUE);
    fx.ed.keys("^E");  // off the word, so that the prompt asks
    fx.ed.terminal().type("beta RET");
    EXPECT_EQ(tag_word(FALSE, 1), TRUE);
    // The second jump stayed in the file, so the mark holds where it started.
    EXPECT_EQ(
        fx.where(),
        "defs.c:" + TestEditor::canonical(
                        "int alpha;^\nint beta(void)\nint |beta(int x)\n/* a/b */ int ab;\n"));

    const char* const folded =
        "!_TAG_FILE_SORTED\t2\t/2=foldcase/\n"
        "Alpha\tdefs.c\t2\n"
        "alpha\tdefs.c\t1\n"
        "BETA\tdefs.c\t4\n";
    TagsFixture fy(folded, "|\n");
    fy.ed.terminal().type("alpha RET");
    EXPECT_EQ(tag_word(FALSE, 1), TRUE);
    EXPECT_EQ(fy.where(),
              "defs.c:" + TestEditor::canonical(
                              "int |alpha;\nint beta(void)\nint beta(int x)\n/* a/b */ int ab;\n"));
}

TEST(TagCommands, RelativeNamesAreFoundFromTheTagsDirectoryAndMissingTagsSaySo) {
    TempDir dir;
    dir.write("src/deep.c", "void deep(void)\n");
    dir.write("tags", "deep\tsrc/deep.c\t/^void deep(void)$/\n");
    dir.write("other/file.c", "");
    dir.write("notes", "");
    TestEditor ed;
    ASSERT_EQ(get_file(dir.file("notes"), true), TRUE);
    ed.terminal().type("deep RET");
    EXPECT_EQ(tag_word(FALSE, 1), TRUE);
    EXPECT_EQ(current_buffer->file_name.str(), dir.file("src/deep.c"));

    ASSERT_EQ(get_file(dir.file("other/file.c"), true), TRUE);
    ed.terminal().type("deep RET");
    EXPECT_EQ(tag_word(FALSE, 1), FALSE);
    EXPECT_EQ(ed.message(), "[Sorry, can't find any 'tags']");
}

TEST(TagCommands, RefusedInRestrictedMode) {
    TestEditor ed;
    restricted_mode = true;
    for (auto command : {tag_word, re_tag_word, back_from_tag_word}) {
        EXPECT_EQ(command(FALSE, 1), FALSE);
        EXPECT_EQ(ed.message(), "[That command is RESTRICTED]");
    }
}

TEST(TagCommands, ATagsFileWrittenByTheTagsGenerator) {
    if (std::system("command -v ctags >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ctags";
    TempDir dir;
    dir.write("lib.c",
              "#include <stdio.h>\n"
              "struct point { int x; int y; };\n"
              "static int counter;\n"
              "int add(int a, int b)\n{\n    return a + b;\n}\n"
              "void show(struct point p)\n{\n    printf(\"%d\\n\", p.x);\n}\n");
    dir.write("main.c", "int main(void) { return add(1, 2); }\n");
    std::string command = "cd '" + dir.path.string() + "' && ctags lib.c main.c 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    dir.write("notes", "");
    TestEditor ed;
    ASSERT_EQ(get_file(dir.file("notes"), true), TRUE);
    for (const char* word : {"add", "show", "counter", "point", "main"}) {
        ASSERT_EQ(get_file(dir.file("notes"), true), TRUE);
        ed.terminal().type(std::string(word) + " RET");
        EXPECT_EQ(tag_word(FALSE, 1), TRUE) << word << ": " << ed.message();
        std::string line(current_window->point_line->text(),
                         static_cast<std::size_t>(current_window->point_line->used));
        EXPECT_EQ(line.substr(static_cast<std::size_t>(current_window->point_offset),
                              std::string(word).size()),
                  word);
    }
}

}  // namespace
}  // namespace kelva
