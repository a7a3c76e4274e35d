// The help as a user leaves it: the key that shows it closes it again and
// gives the window back, and no default on the way costs a buffer.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "harness.h"

namespace kelva::e2e {
namespace {

bool shows(const Session& s, const std::string& text) {
    return s.screen().find(text) != std::string::npos;
}

TEST(Help, TheHelpKeyClosesItAndNothingOnTheWayCostsABuffer) {
    Session s;
    std::ofstream(s.cwd() / "notes.txt") << "my notes\n";
    Launch l;
    l.args = {"notes.txt"};
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());

    // The help says how to leave it, and that key does it.
    s.send(keys("^[?"));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_TRUE(shows(s, "Kelvaprose help")) << s.screen();
    EXPECT_TRUE(shows(s, "press q (or M-? or F1 again) to")) << s.screen();
    s.send(keys("^[?"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_FALSE(shows(s, "Kelvaprose help")) << s.screen();
    EXPECT_EQ(s.row(0).substr(0, 9), "my notes ") << s.screen();
    EXPECT_NE(s.row(22).find("notes.txt"), std::string::npos) << s.screen();

    // Left alone on the screen, the help is what a kill offers; taking the
    // offer kills nothing, and the help key still brings the notes back.
    s.send(keys("^[?^X1^XK"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).find("notes.txt"), std::string::npos) << s.screen();
    s.send(keys("^M"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).rfind("Buffer is being displayed", 0), 0u) << s.screen();
    s.send(keys("^[?"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_FALSE(shows(s, "Kelvaprose help")) << s.screen();
    EXPECT_EQ(s.row(0).substr(0, 9), "my notes ") << s.screen();

    s.send(keys("x^X^S^X^C"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.read_file("notes.txt"), "xmy notes\n");
}

// A file of the help's own name that the user is editing stays the user's:
// the help is read into a buffer of its own, and the changes are still asked
// about on leaving.
TEST(Help, AUsersFileOfTheHelpsNameStaysTheirs) {
    Session s;
    std::ofstream(s.cwd() / "kelva.hlp") << "my own notes\n";
    Launch l;
    l.args = {"kelva.hlp"};
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("X^[?"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 13), "my own notes ") << s.screen();
    EXPECT_NE(s.row(10).find("(VIEW) == kelva.hlp0 =="), std::string::npos) << s.screen();
    EXPECT_EQ(s.row(11).substr(0, 14), "Xmy own notes ") << s.screen();
    EXPECT_NE(s.row(22).find(" kelva.hlp "), std::string::npos) << s.screen();
    EXPECT_EQ(s.row(22).find("VIEW"), std::string::npos) << s.screen();
    s.send(keys("^[?"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 14), "Xmy own notes ") << s.screen();
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).rfind("Modified buffers exist. Leave anyway", 0), 0u) << s.screen();
    s.send("n");
    s.send(keys("^X^S^X^C"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.read_file("kelva.hlp"), "Xmy own notes\n");
}

}  // namespace
}  // namespace kelva::e2e
