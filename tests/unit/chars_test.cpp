/*
 * Checks the case tables and the in-place string reversal. The tables are global and the setters
 * change them, so each table test starts with init_case_tables and depends on no test before it.
 * Expected values are character codes from 0 to 255, with Latin-1 letters above ASCII.
 */
#include "text/chars.h"

#include <gtest/gtest.h>

#include <string>

namespace kelva {
namespace {

// One character with its expected class and conversions. A character without case has both flags
// false and is its own upper and lower form.
struct CaseCase {
    int c;
    bool lower;
    bool upper;
    int upper_form;
    int lower_form;
};

TEST(CaseTables, StartWithAsciiAndLatin1Pairs) {
    init_case_tables();
    // Latin-1 pairs lie 32 apart, from 224 with 192 to 253 with 221, and 247 with 215 counts as
    // one. The codes 222, 223, 254 and 255 have no case.
    const CaseCase cases[] = {
        {'a', true, false, 'A', 'a'},  {'A', false, true, 'A', 'a'},  {'z', true, false, 'Z', 'z'},
        {'Z', false, true, 'Z', 'z'},  {'[', false, false, '[', '['}, {'{', false, false, '{', '{'},
        {'@', false, false, '@', '@'}, {'`', false, false, '`', '`'}, {'0', false, false, '0', '0'},
        {224, true, false, 192, 224},  {192, false, true, 192, 224},  {233, true, false, 201, 233},
        {201, false, true, 201, 233},  {253, true, false, 221, 253},  {221, false, true, 221, 253},
        {247, true, false, 215, 247},  {215, false, true, 215, 247},  {254, false, false, 254, 254},
        {255, false, false, 255, 255}, {222, false, false, 222, 222}, {223, false, false, 223, 223},
        {0, false, false, 0, 0},
    };
    for (const CaseCase& k : cases) {
        SCOPED_TRACE(k.c);
        EXPECT_EQ(is_lower(k.c), k.lower);
        EXPECT_EQ(is_upper(k.c), k.upper);
        EXPECT_EQ(is_letter(k.c), k.lower || k.upper);
        EXPECT_EQ(to_upper(k.c), k.upper_form);
        EXPECT_EQ(to_lower(k.c), k.lower_form);
        EXPECT_EQ(swap_case(k.c), k.lower ? k.upper_form : k.upper ? k.lower_form : k.c);
    }
    int letters = 0;
    for (int c = 0; c < 256; ++c) letters += is_letter(c);
    // 26 ASCII pairs and 30 Latin-1 pairs, 224 to 253, make 112 characters; a stray entry outside
    // the table above would change the sum.
    EXPECT_EQ(letters, 2 * (26 + 30));
}

TEST(CaseTables, PlainCharsAreTakenAsBytes) {
    init_case_tables();
    // Where char is signed this holds -23, which must still be looked up as 233.
    char e_acute = static_cast<char>(233);
    EXPECT_TRUE(is_lower(e_acute));
    EXPECT_EQ(to_upper(e_acute), 201);
    EXPECT_FALSE(is_letter(static_cast<char>(255)));
    EXPECT_TRUE(equal_ignoring_case(e_acute, 201));
}

TEST(CaseTables, ConvertInPlace) {
    init_case_tables();
    std::string text = "aZ\xe9\xc9!~";
    for (char& c : text) upper_in_place(&c);
    EXPECT_EQ(text, "AZ\xc9\xc9!~");
    for (char& c : text) lower_in_place(&c);
    EXPECT_EQ(text, "az\xe9\xe9!~");
}

TEST(CaseTables, CompareIgnoringCase) {
    init_case_tables();
    EXPECT_TRUE(equal_ignoring_case('a', 'A'));
    EXPECT_TRUE(equal_ignoring_case('A', 'a'));
    EXPECT_TRUE(equal_ignoring_case('q', 'q'));
    EXPECT_TRUE(equal_ignoring_case(247, 215));
    // '[' is 91 and '{' is 123, 32 apart like a letter pair, yet they must differ.
    EXPECT_FALSE(equal_ignoring_case('[', '{'));
    EXPECT_FALSE(equal_ignoring_case('a', 'b'));
    EXPECT_FALSE(equal_ignoring_case(254, 222));
}

// The setters change one direction each; a pair needs both calls.
TEST(CaseTables, SettersAddAndRemoveCase) {
    init_case_tables();
    set_upper_partner(254, 222);
    EXPECT_TRUE(is_lower(254));
    EXPECT_EQ(to_upper(254), 222);
    EXPECT_FALSE(is_upper(222));
    EXPECT_EQ(to_lower(222), 222);
    set_lower_partner(222, 254);
    EXPECT_TRUE(is_upper(222));
    EXPECT_EQ(to_lower(222), 254);
    EXPECT_TRUE(equal_ignoring_case(254, 222));

    // A partner of 0 takes the case away: 'a' then converts to itself, not to 0.
    set_upper_partner('a', 0);
    EXPECT_FALSE(is_letter('a'));
    EXPECT_EQ(to_upper('a'), 'a');
    EXPECT_EQ(to_lower('A'), 'a');  // the other direction is untouched

    // A second initialisation drops the added pair and brings back the removed one.
    init_case_tables();
    EXPECT_FALSE(is_letter(254));
    EXPECT_TRUE(is_lower('a'));
}

TEST(ReverseInPlace, ReversesAndReturnsItsArgument) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"x", "x"}, {"ab", "ba"}, {"abcd", "dcba"}, {"hello", "olleh"},
    };
    for (const auto& [in, out] : cases) {
        std::string s = in;
        char* p = s.data();
        EXPECT_EQ(reverse_in_place(p), p);
        EXPECT_EQ(s, out);
    }
}

}  // namespace
}  // namespace kelva
