#include "macro/command_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/arguments.h"
#include "core/command_loop.h"
#include "core/runtime_seam.h"
#include "harness/editor.h"
#include "macro/values.h"
#include "macro/variables.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

// The tokens of a text, each with the rest left after it.
std::vector<std::string> tokens_of(std::string_view text, std::size_t size = 128) {
    std::vector<std::string> out;
    // Empty text gives no tokens, yet text ending in blanks gives a last empty one, since after
    // "b" in "b  " some blank is still left for another call. The loop ends because each call
    // consumes something, even when the token it returns is empty.
    while (!text.empty()) {
        std::string token;
        text = next_token(text, token, size);
        out.push_back(token);
    }
    return out;
}

using Tokens = std::vector<std::string>;

TEST(CommandLineTokens, QuotingAndEscapes) {
    struct Case {
        const char* text;
        Tokens tokens;
    };
    // An opening quote stays as the mark of a string, while the closing one is dropped and ends
    // the token, so ab"c d"e splits before the e. An escaped quote or percent sign at the start
    // gets such a mark put before it: ~%x becomes "%x, which evaluates to the text %x and not to a
    // variable. In the middle of a token no mark is added. Note that ~n gives a carriage return
    // and ~l the newline, and that a lone ~ at the end vanishes.
    const Case cases[] = {
        {"insert-string abc", {"insert-string", "abc"}},
        {"  a \t b  ", {"a", "b", ""}},
        {"\"a b\" c", {"\"a b", "c"}},
        {"ab\"c d\"e", {"ab\"c d", "e"}},
        {"\"unclosed text", {"\"unclosed text"}},
        {"~\"a~\" b", {"\"\"a\"", "b"}},
        {"~%x ~~%x", {"\"%x", "~%x"}},
        {"\"in ~\"quotes~\" too\"", {"\"in \"quotes\" too"}},
        {"a~tb", {"a\tb"}},
        {"~b~e~f~l~n~r~t~x~~", {"\b\x1b\f\n\r\r\tx~"}},
        {"a~ b", {"a b"}},
        {"abc~", {"abc"}},
        {"~", {""}},
        {"\"\"", {"\""}},
    };
    for (const Case& c : cases) EXPECT_EQ(tokens_of(c.text), c.tokens) << c.text;
}

// A line kept with its tokens gives, read from any place and at any size,
// what splitting its text there gives: the same token and the same rest.
TEST(CommandLineTokens, AKeptLineReadsAsItsTextSplits) {
    const char* texts[] = {
        "set %i &add %i 1",        "  a \t b  ",         "\"a b\" c  d",  "ab\"c d\"e f",
        "\"unclosed  text",        "~\"a~\" b",          "~%x ~~%x\t~ y", "a~  b ~",
        "\"in ~\"quotes~\" too\"", "!while &less %i 10", "\"\"  \"",      "x",
    };
    const std::size_t sizes[] = {0, 1, 4, ARGUMENT_SIZE, std::string::npos};
    for (const char* text : texts) {
        TokenizedLine line;
        line.assign(text);
        const std::string_view kept = line.text();
        for (std::size_t at = 0; at <= kept.size(); ++at) {
            for (std::size_t size : sizes) {
                SCOPED_TRACE(testing::Message()
                             << "'" << text << "' from " << at << " size " << size);
                std::string split;
                std::string_view split_rest = next_token(kept.substr(at), split, size);
                std::string read;
                std::string_view read_rest;
                {
                    TokensInUse use(&line);
                    read_rest = next_token(kept.substr(at), read, size);
                }
                EXPECT_EQ(read, split);
                EXPECT_EQ(read_rest.data(), split_rest.data());
                EXPECT_EQ(read_rest.size(), split_rest.size());
            }
        }
    }
}

// The size includes one place beyond the characters kept: 4 leaves "abc" of "abcdef", and 1 leaves
// nothing. The cut part "def" must be skipped too, or it would turn up as the next argument.
TEST(CommandLineTokens, LongTokensAreCutButConsumedWhole) {
    EXPECT_EQ(tokens_of("abcdef gh", 4), (Tokens{"abc", "gh"}));
    EXPECT_EQ(tokens_of("abc", 1), (Tokens{""}));
}

struct TokenCase {
    const char* token;
    const char* value;  // nullptr: none
};

TEST(CommandLineTokens, Values) {
    TestEditor ed;
    run_command_line("set %x 5");
    // An undeclared variable still evaluates successfully, to the text ERROR, whereas directives,
    // labels and missing buffers give no value and make evaluate_token return false. Text such as
    // 12abc passes through unchanged, as evaluation does not test for numbers.
    const TokenCase cases[] = {
        {"", ""},
        {"word", "word"},
        {"-5", "-5"},
        {"12abc", "12abc"},
        {"\"quoted", "quoted"},
        {"%x", "5"},
        {"%undeclared", "ERROR"},
        {"$fillcol", "72"},
        {"$nosuch", "ERROR"},
        {"!if", nullptr},
        {"*label", nullptr},
        {"#nosuchbuffer", nullptr},
    };
    for (const TokenCase& c : cases) {
        std::string value;
        bool found = evaluate_token(c.token, value);
        if (c.value == nullptr) {
            EXPECT_FALSE(found) << c.token;
        } else {
            EXPECT_TRUE(found) << c.token;
            EXPECT_EQ(value, c.value) << c.token;
        }
    }
}

TEST(CommandLineTokens, BufferLinesAreReadFromThePoint) {
    TestEditor ed("main text|\n");
    Buffer* data = find_buffer("data", true, 0);
    append_line(data, "first");
    append_line(data, "second");
    data->point_line = data->first_line();
    // Offset 2 skips "fi", so the first read gives "rst" and moves the point to the start of the
    // next line. Past the last line the read still succeeds and gives <END>, which a macro can
    // test for.
    data->point_offset = 2;
    std::string value;
    ASSERT_TRUE(evaluate_token("#data", value));
    EXPECT_EQ(value, "rst");
    ASSERT_TRUE(evaluate_token("#data", value));
    EXPECT_EQ(value, "second");
    ASSERT_TRUE(evaluate_token("#data", value));
    EXPECT_EQ(value, "<END>");
    // The current buffer is read from the window's point, which moves on.
    current_window->point_offset = 5;
    ASSERT_TRUE(evaluate_token("#main", value));
    EXPECT_EQ(value, "text");
    // Reading the last line leaves the point on the header, the position after all the lines.
    EXPECT_EQ(current_window->point_line, current_buffer->header);
}

TEST(CommandLineTokens, PromptTokensAskTheUser) {
    TestEditor ed;
    ed.terminal().type("hello RET");
    std::string value;
    // The part after @ is a token of its own, here a quoted string, and its value becomes the
    // prompt.
    ASSERT_TRUE(evaluate_token("@\"Say\x1b[2J: ", value));
    EXPECT_EQ(value, "hello");
    // The prompt's escape character was shown, not sent.
    EXPECT_EQ(ed.message().substr(0, 10), "Say^[[2J: ");
    ed.terminal().type("^G");
    EXPECT_FALSE(evaluate_token("@x", value));
}

TEST(CommandLines, ArgumentsComeFromTheLine) {
    // A number in front is the count, and each function takes its own arguments from the same
    // line: &cat takes ab, then evaluates &upper cd for its second argument, giving abCD. Tokens
    // the command does not need are ignored, so an unquoted "a b" inserts just a.
    const KeyCase cases[] = {
        {"|", "M-^X insert-string SPC \"a SPC b\" RET", "a b|"},
        {"|", "M-^X insert-string SPC a SPC b RET", "a|"},
        {"|abcdef", "M-^X 3 SPC forward-character RET", "abc|def"},
        {"|abcdef", "M-^X set SPC %n SPC 3 RET M-^X %n SPC forward-character RET", "abc|def"},
        {"|", "M-^X insert-string SPC ~\"q~\" RET", "\"q\"|"},
        {"|", "M-^X insert-string SPC a~tb RET", "a\tb|"},
        {"|", "M-^X insert-string SPC &cat SPC ab SPC &upper SPC cd RET", "abCD|"},
        {"|", "M-^X 2 SPC insert-string SPC x RET", "xx|"},
        {"|", "M-^X RET", "|", "[No such function]"},
        {"|", "M-^X no-such-command RET", "|", "[No such function]"},
        {"|", "M-^X set SPC %x SPC 2 RET M-^X insert-string SPC &add SPC %x SPC %x RET", "4|"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));
}

TEST(CommandLines, CountsAndStatus) {
    TestEditor ed("|abc");
    EXPECT_EQ(run_command_line("forward-character"), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("a|bc"));
    EXPECT_EQ(run_command_line("5 forward-character"), FALSE);
    EXPECT_EQ(command_status, FALSE);
    EXPECT_EQ(run_command_line("-1 forward-character"), FALSE);  // "-1" is a word
    EXPECT_EQ(ed.message(), "[No such function]");
    // A computed -1 is no count either. The point is past the first character, so one step back
    // would have been possible and would have returned TRUE.
    EXPECT_EQ(run_command_line("&negate 1 forward-character"), FALSE);
    EXPECT_EQ(run_command_line("&add 0 -1 forward-character"), FALSE);
    ed.set_text("ab|c");
    // The first token is evaluated before it is tested for being a count, so a quoted 2 works like
    // a plain one.
    EXPECT_EQ(run_command_line("\"2\" backward-character"), TRUE);
    EXPECT_EQ(command_status, TRUE);
}

TEST(CommandLines, ProceduresRunTheirCount) {
    TestEditor ed;
    find_buffer("[proc]", true, BUF_INVISIBLE);
    int runs = 0;
    auto saved = runtime_seam.run_procedure;
    static int* counter = nullptr;
    counter = &runs;
    runtime_seam.run_procedure = [](Buffer*) {
        ++*counter;
        return TRUE;
    };
    EXPECT_EQ(run_command_line("0 proc"), TRUE);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(run_command_line("3 proc"), TRUE);
    EXPECT_EQ(runs, 3);
    runtime_seam.run_procedure = saved;
}

TEST(CommandLines, SkippedLinesDoNothing) {
    TestEditor ed("|abc");
    skip_level = 1;
    EXPECT_EQ(run_command_line("forward-character"), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("|abc"));
    // execute-command-line starts afresh.
    ed.keys("M-^X forward-character RET");
    EXPECT_EQ(skip_level, 0);
    EXPECT_EQ(ed.text(), TestEditor::canonical("a|bc"));
}

TEST(CommandLines, NestedExecutionsRestoreTheirState) {
    TestEditor ed("|");
    line_cursor = "outer rest";
    // The unclosed quote makes the rest of the line one argument, which is then executed as a line
    // of its own. That inner run moves line_cursor, so the outer position has to be saved and
    // restored around it.
    EXPECT_EQ(run_command_line("execute-command-line \"insert-string inner"), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("inner|"));
    EXPECT_EQ(line_cursor, "outer rest");
    EXPECT_FALSE(from_command_line);
}

TEST(CommandLines, NamedCommands) {
    // From the keyboard, with completion; the command gets the caller's argument.
    const KeyCase cases[] = {
        {"|abcdef", "^U 3 M-X forward-character RET", "abc|def"},
        {"|abcdef", "M-X forw SPC", "a|bcdef"},
        {"|abc", "M-X no-such RET", "|abc", "[No such function]"},
        {"|", "M-X insert-string RET xy ESC", "xy|"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));

    // From a command line: the name is evaluated, the command asks for its
    // own arguments, and the count is execute-named-command's.
    TestEditor ed("|abcdef");
    EXPECT_EQ(run_command_line("2 execute-named-command forward-character"), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab|cdef"));
    EXPECT_EQ(run_command_line("execute-named-command &cat forward- character"), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("abc|def"));
    // The variable evaluates to ERROR, which names no command.
    EXPECT_EQ(run_command_line("execute-named-command %undefined"), FALSE);
    ed.terminal().type("typed ESC");
    EXPECT_EQ(run_command_line("execute-named-command insert-string ignored"), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("abctyped|def"));
}

TEST(CommandLines, DeepNestingIsRefused) {
    TestEditor ed;
    std::string line = "set %x";
    // Each &add has the next one as its second argument, so evaluating the line would recurse 5000
    // levels deep. The depth limit turns that into an ordinary failure with a message.
    for (int i = 0; i < 5000; ++i) line += " &add 1";
    EXPECT_EQ(run_command_line(line), FALSE);
    EXPECT_EQ(ed.message(), "%Command line nested too deeply");
}

}  // namespace
}  // namespace kelva
