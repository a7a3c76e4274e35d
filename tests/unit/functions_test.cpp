/*
 * Checks the macro language's & functions by evaluating expressions as a macro line would and
 * comparing the resulting text. Most cases are rows of one table, each run in its own TestEditor;
 * value_of gives the result, and the message line is compared where a row names one. The other
 * tests need something set up first, such as variables, modes, marks, typed keys, files or the
 * random seed. Several of them depend on call order, because evaluating an argument can advance
 * line_cursor, consume keys or move the seed.
 */
#include "macro/functions.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "commands/abbrevs.h"
#include "harness/editor.h"
#include "harness/macro_value.h"
#include "harness/temp_dir.h"
#include "macro/command_lines.h"
#include "macro/variables.h"
#include "text/chars.h"
#include "text/records.h"

namespace kelva {
namespace {

struct FunctionCase {
    const char* expression;
    const char* result;
    // Null means the message is not compared, which is different from expecting an empty one.
    const char* message = nullptr;
};

TEST(Functions, TableOfResults) {
    // Some rows fix edge rules. Division truncates toward zero, so -7 by 2 gives -3 with remainder
    // -1. A number too large to read stops at 2147483647, while arithmetic wraps: 65536 times
    // 65536 is 2^32, hence 0. Reading a number stops at the first letter, so "12abc" is 12 and
    // "abc" is 0, which makes it a zero divisor. &mid on "abc" gives the last character for a
    // start of 10 or -1, but begins at the first for 0.
    const FunctionCase cases[] = {
        // Arithmetic, nested left to right, wrapping at 32 bits.
        {"&add 1 &times 2 3", "7"},
        {"&ADD 1 2", "3"},
        {"&additional 1 2", "3"},
        {"&add 2147483647 1", "-2147483648"},
        {"&subtract -2147483648 1", "2147483647"},
        {"&times 65536 65536", "0"},
        {"&times -3 7", "-21"},
        {"&negate -2147483648", "-2147483648"},
        {"&abs -2147483648", "-2147483648"},
        {"&abs -5", "5"},
        {"&negate 0", "0"},
        {"&divide -7 2", "-3"},
        {"&modulo -7 2", "-1"},
        {"&modulo 7 -2", "1"},
        {"&divide -2147483648 -1", "-2147483648"},
        {"&modulo -2147483648 -1", "0"},
        {"&divide 7 0", "ERROR", "%Division by Zero is illegal"},
        {"&modulo 7 abc", "ERROR", "%Division by Zero is illegal"},
        {"&add 99999999999 0", "2147483647"},
        {"&add 12abc -+5", "7"},
        // Bits.
        {"&band 12 10", "8"},
        {"&bor 12 10", "14"},
        {"&bxor 12 10", "6"},
        {"&bnot 0", "-1"},
        // Comparisons and truth.
        {"&equal 3 03", "TRUE"},
        {"&less -1 0", "TRUE"},
        {"&greater -1 0", "FALSE"},
        {"&and TRUE 7", "TRUE"},
        {"&and true 7", "FALSE"},
        {"&or FALSE 0", "FALSE"},
        {"&not F", "TRUE"},
        {"&true 42", "TRUE"},
        {"&true 1", "FALSE"},
        {"&sequal abc abc", "TRUE"},
        {"&sless abc abd", "TRUE"},
        {"&sgreater ~e a", "FALSE"},
        {"&sgreater b abc", "TRUE"},
        // Texts.
        {"&cat ab &upper cd", "abCD"},
        {"&cat \"\" \"\"", ""},
        {"&mid abcdef 3 2", "cd"},
        {"&mid abc 10 2", "c"},
        {"&mid abc -1 5", "c"},
        {"&mid abc 0 2", "ab"},
        {"&mid abc 2 -1", ""},
        {"&mid \"\" 1 1", ""},
        {"&left abc 5", "abc"},
        {"&left abc 0", ""},
        {"&left abc -3", ""},
        {"&right abc -1", "abc"},
        {"&right abc 2", "bc"},
        {"&right abc 0", ""},
        {"&length \"a b\"", "3"},
        {"&length \"\"", "0"},
        {"&lower \"AbC 1\"", "abc 1"},
        {"&reverse abc", "cba"},
        {"&reverse \"\"", ""},
        {"&trim \"ab ~t \"", "ab"},
        {"&trim \" \"", ""},
        {"&xlate hello lo 01", "he001"},
        {"&xlate hello lol 01", "he001"},
        {"&xlate hello xyzo 12", "hello"},
        {"&sindex Hello LL", "3"},
        {"&sindex Hello z", "0"},
        {"&sindex abc \"\"", "1"},
        {"&sindex \"\" \"\"", "0"},
        {"&ascii A", "65"},
        {"&ascii \"\"", "0"},
        {"&ascii &chr 200", "-56"},
        {"&chr 65", "A"},
        {"&chr 321", "A"},
        {"&chr 0", ""},
        {"&isnum \"\"", "TRUE"},
        {"&isnum -", "TRUE"},
        {"&isnum \" +1.5 \"", "TRUE"},
        {"&isnum 1.2.3", "FALSE"},
        {"&isnum 12a", "FALSE"},
        // Indirection, groups, marks.
        // A value evaluated once more as a token: the function it names reads
        // its own arguments from the rest of the line.
        {"&indirect \"&add 1 2", "0"},
        {"&group 0", ""},
        {"&group 10", "ERROR"},
        {"&group -1", "ERROR"},
        {"&mkcol 3", "-1", "No mark 3 in this window"},
        {"&mkline 16", "0", "No mark 16 in this window"},
        {"&mkline -1", "0", "No mark -1 in this window"},
        // Arguments that cannot be read, and names that are not functions.
        {"&add 1 !x", "ERROR"},
        {"&add *label 1", "ERROR"},
        {"&abs", "0"},
        {"&nosuch 1", "ERROR", "%No such function as 'nosuch'"},
        {"&", "ERROR", "%No such function as ''"},
        {"&o 1 2", "ERROR", "%No such function as 'o'"},
        {"&call nothing", "ERROR"},
        {"&bind FN9", "ERROR"},
        {"&bind ^F", "forward-character"},
        {"&abbrev nosuch", ""},
    };
    // A new editor for each row keeps messages, variables and modes left by one expression out of
    // the next.
    for (const FunctionCase& c : cases) {
        TestEditor ed;
        EXPECT_EQ(value_of(c.expression), c.result) << c.expression;
        if (c.message != nullptr) {
            EXPECT_EQ(ed.message(), c.message) << c.expression;
        }
    }
}

TEST(Functions, ArgumentsAreEvaluatedInOrderAndAllOfThem) {
    TestEditor ed;
    run_command_line("set %n 0");
    // The two arguments are 0 + 1 and 0 - 1, so the joined text is "1" followed by "-1". Swapped
    // evaluation or a changed %n would show up here.
    EXPECT_EQ(value_of("&cat &add %n 1 &subtract %n 1"), "1-1");
    // The second argument of &or is read even though the first decides, so
    // the rest of the line stays for whoever reads next.
    line_cursor = "&or TRUE &add 1 2 rest";
    std::string value;
    // The TRUE returned here means that the argument could be read; its value comes back through
    // the string, and the cursor is left at the start of the next token.
    ASSERT_EQ(read_macro_argument(value), TRUE);
    EXPECT_EQ(value, "TRUE");
    EXPECT_EQ(line_cursor, "rest");
}

TEST(Functions, IndirectReadsTheVariableNamedByAValue) {
    TestEditor ed;
    // The leading quote makes "%count" plain text, so %name holds the name and not a value.
    // &indirect then evaluates that text as a token and gets 17.
    run_command_line("set %name \"%count");
    run_command_line("set %count 17");
    EXPECT_EQ(value_of("&indirect %name"), "17");
    EXPECT_EQ(value_of("&ind %name"), "17");
}

TEST(Functions, SindexFoldsCaseOutsideExactMode) {
    TestEditor ed;
    // The same search for "LL" finds position 3 in the table above; with this mode on, only "ll"
    // matches.
    current_buffer->modes |= MODE_EXACT;
    EXPECT_EQ(value_of("&sindex Hello LL"), "0");
    EXPECT_EQ(value_of("&sindex Hello ll"), "3");
}

TEST(Functions, RandomNumbersFollowTheSeed) {
    TestEditor ed;
    // Nothing has set the seed yet, so this also fixes the starting value of a fresh editor.
    EXPECT_EQ(value_of("&rnd 100"), "8");
    EXPECT_EQ(run_command_line("set $seed 1"), TRUE);
    // One step from seed 1 gives 16807, and 16807 modulo 100 plus 1 is 8: results run from 1 to
    // the range, and a negative range counts by its size. The seed is read afterwards because the
    // draw is what moves it.
    EXPECT_EQ(value_of("&rnd -100"), "8");
    EXPECT_EQ(value_of("$seed"), "16807");
    // Range 0 has no number in it; the most negative one has a range too.
    EXPECT_EQ(value_of("&rnd 0"), "0");
    // This range has no positive counterpart in 32 bits, so plain negation would leave it
    // negative. Just the lower bound is checked.
    int n = std::stoi(value_of("&rnd -2147483648"));
    EXPECT_GE(n, 1);
    // The seed stays positive whatever it is given.
    run_command_line("set $seed -2147483648");
    EXPECT_EQ(value_of("$seed"), "2147483647");
    run_command_line("set $seed 0");
    // Zero is the seed to watch: multiplying it would give zero for ever.
    EXPECT_GT(std::stoi(value_of("&rnd 1000")), 0);
}

TEST(Functions, CaseTablesCanBeExtended) {
    TestEditor ed;
    // Both functions return empty text; their effect is on the case tables, which the next checks
    // read through to_upper and to_lower.
    EXPECT_EQ(value_of("&slower &chr 230 &chr 198"), "");
    EXPECT_EQ(value_of("&supper &chr 198 &chr 230"), "");
    EXPECT_EQ(to_upper(230), 198);
    EXPECT_EQ(to_lower(198), 230);
    // An empty argument changes nothing.
    EXPECT_EQ(value_of("&slower \"\" A"), "");
    // If the empty text were taken as character 0, that character would now be paired with 'A'.
    EXPECT_EQ(to_upper(0), 0);
}

TEST(Functions, MarksOfTheCurrentWindow) {
    // The mark is on the second line after one character. Lines count from 1 and columns from 0,
    // hence 2 and 1.
    TestEditor ed("one\nt^wo\n|");
    EXPECT_EQ(value_of("&mkline 0"), "2");
    EXPECT_EQ(value_of("&mkcol 0"), "1");
}

TEST(Functions, EnvironmentAndFiles) {
    TestEditor ed;
    TempDir dir;
    std::string file = dir.write("x.cmd", "");
    setenv("KELVA_TEST_VALUE", "some value", 1);
    EXPECT_EQ(value_of("&env KELVA_TEST_VALUE"), "some value");
    unsetenv("KELVA_TEST_VALUE");
    EXPECT_EQ(value_of("&env KELVA_TEST_VALUE"), "");
    EXPECT_EQ(value_of("&exist " + file), "TRUE");
    EXPECT_EQ(value_of("&exist " + dir.file("none")), "FALSE");
    // &find answers with the path where &exist answers TRUE, and with empty text where it answers
    // FALSE.
    EXPECT_EQ(value_of("&find " + file), file);
    EXPECT_EQ(value_of("&find " + dir.file("none")), "");
}

TEST(Functions, KeysAreRead) {
    TestEditor ed;
    ed.terminal().type("^X ^F q");
    // &gtc reads a whole key sequence, so ^X takes ^F with it and leaves 'q' for &gtk, which reads
    // one key.
    EXPECT_EQ(value_of("&gtc"), "^X^F");
    EXPECT_EQ(value_of("&gtk"), "q");
}

TEST(Functions, AbbreviationsExpand) {
    TestEditor ed;
    add_abbreviation("kp", "Kelvaprose");
    EXPECT_EQ(value_of("&abbrev kp"), "Kelvaprose");
    // The function's name may be shortened, but the abbreviation must match in case.
    EXPECT_EQ(value_of("&abb KP"), "");
}

TEST(Functions, CatCutsAt127Characters) {
    TestEditor ed;
    std::string long_text(100, 'a');
    // The arguments total 200 characters, so 27 of the second survive.
    EXPECT_EQ(value_of("&cat " + long_text + " " + long_text), std::string(127, 'a'));
}

TEST(Functions, DescribeFunctionsListsTheTable) {
    TestEditor ed;
    ed.keys("M-X describe-functions RET");
    std::vector<std::string> lines = buffer_lines("Function list");
    // One line for each function plus an empty one at the end. This has to stop the test on a
    // mismatch, since the indexing below relies on the size.
    ASSERT_EQ(lines.size(), NUM_FUNCTIONS + 1);
    EXPECT_EQ(lines.front(), "&abbrev");
    EXPECT_EQ(lines[NUM_FUNCTIONS - 1], "&xlate");
    EXPECT_EQ(lines.back(), "");
}

}  // namespace
}  // namespace kelva
