#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "syntax/regex.h"

namespace kelva {
namespace {

TEST(SyntaxRegex, FindsFromAnOffsetWithGroupsByNumberAndName) {
    Regex re("(?<key>[a-z]+)=([0-9]+)");
    ASSERT_TRUE(re.valid()) << re.error();
    std::string text = "ab=1 cd=22";
    RegexMatch m = re.search(text, 1);
    ASSERT_TRUE(m.matched());
    EXPECT_EQ(m.text(text), "b=1");
    m = re.search(text, 4);
    EXPECT_EQ(m.text(text, re.group_number("key")), "cd");
    EXPECT_EQ(m.text(text, 2), "22");
    EXPECT_EQ(re.group_number("nothing"), -1);
    // Anchored: only at the offset itself; lookbehind sees the text before it.
    EXPECT_FALSE(re.search(text, 4, true).matched());
    Regex after("(?<=b)=");
    EXPECT_EQ(after.search(text, 2).start(), 2);
    EXPECT_FALSE(re.search(text, text.size() + 1).matched());
}

TEST(SyntaxRegex, OptionsAndErrors) {
    RegexOptions caseless;
    caseless.caseless = true;
    EXPECT_TRUE(Regex("select", caseless).search("SELECT", 0).matched());
    RegexOptions extended;
    extended.extended = true;
    EXPECT_TRUE(Regex("a b # a comment", extended).search("ab", 0).matched());
    Regex bad("(unclosed");
    EXPECT_FALSE(bad.valid());
    EXPECT_NE(bad.error().find("offset"), std::string::npos);
    EXPECT_FALSE(bad.search("(unclosed", 0).matched());
}

TEST(SyntaxRegex, InvalidUtf8IsMatchedAroundAndNeverCrashes) {
    Regex word("\\w+");
    std::string text = "\xff\xfe caf\xc3\xa9 \xc3";
    RegexMatch m = word.search(text, 0);
    ASSERT_TRUE(m.matched());
    EXPECT_EQ(m.text(text), "caf\xc3\xa9");
    // An offset inside a character is accepted.
    for (std::size_t at = 0; at <= text.size(); ++at) word.search(text, at);
    RegexOptions bytes;
    bytes.utf = false;
    EXPECT_EQ(Regex(".", bytes).search("\xff", 0).end(), 1);
}

TEST(SyntaxRegex, AsciiSubjectsMatchAlikeInTheFormForAscii) {
    // Unicode classes hide where a match can start; the form for ASCII text
    // knows it and must find the same matches.
    Regex digits("\\d+");
    EXPECT_FALSE(digits.needs(false).first_known);
    EXPECT_TRUE(digits.needs(true).first_known);
    EXPECT_TRUE(digits.needs(true).first_bytes.test('7'));
    EXPECT_FALSE(digits.needs(true).first_bytes.test('a'));
    const char* const patterns[] = {
        "(?<![\\w\\.])\\d+(\\.\\d+)?(?![\\w\\.])",
        "\\w+\\b",
        "[[:alpha:]]+[[:punct:]]",
        "\\s+\\S",
        "(?i)k\\d|\\bZ",
        "\\W\\D",
    };
    const char* const subjects[] = {"x1 1.5 .2 3. a_b9", "Kk9 z9 Z", "\t a-b\x01 _;", ""};
    for (const char* p : patterns) {
        Regex re(p);
        ASSERT_TRUE(re.valid()) << p;
        for (std::string_view subject : subjects)
            for (std::size_t at = 0; at <= subject.size(); ++at) {
                RegexMatch plain, ascii;
                RegexOutcome a = re.find(subject, at, plain);
                RegexOutcome b = re.find(subject, at, ascii, Regex::FIND_ASCII);
                EXPECT_EQ(a, b) << p << " in " << subject << " at " << at;
                for (int g = 0; g <= re.capture_count(); ++g) {
                    EXPECT_EQ(plain.start(g), ascii.start(g))
                        << p << " in " << subject << " at " << at;
                    EXPECT_EQ(plain.end(g), ascii.end(g)) << p << " in " << subject << " at " << at;
                }
            }
    }
}

TEST(SyntaxRegex, RunawayBacktrackingStopsAtTheLimit) {
    Regex re("(a+)+$");
    std::string text(40, 'a');
    text += 'b';
    EXPECT_FALSE(re.search(text, 0).matched());
}

TEST(SyntaxRegex, QuotedTextMatchesItself) {
    for (std::string text : {"a.b*c", "(x)[y]{z}", "\\E\\Q", "tab\there", "$^|?+"}) {
        Regex re(regex_quote(text));
        ASSERT_TRUE(re.valid()) << text;
        RegexMatch m = re.search(text, 0, true);
        EXPECT_EQ(m.text(text), text);
    }
}

}  // namespace
}  // namespace kelva
