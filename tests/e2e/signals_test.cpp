// A signal that ends the editor is acted on whatever runs: a macro that never
// ends gives way to it, with the changed buffers copied and the lock gone.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace kelva::e2e {
namespace {

// A termination signal or a hangup during a macro that never ends is acted
// on: the changed buffer is copied, the lock goes, the signal ends the editor.
TEST(Signals, AreActedOnDuringAMacroThatNeverEnds) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        Session s;
        std::ofstream(s.cwd() / "f.txt") << "text\n";
        std::ofstream(s.cwd() / "loop.cmd")
            << "write-message \"[looping]\"\n!while TRUE\nset %n 1\n!endwhile\n";
        ASSERT_TRUE(s.start(with_args({"f.txt"})));
        ASSERT_TRUE(s.wait_idle());
        s.send("changed ");
        ASSERT_TRUE(s.wait_idle());
        const std::size_t from = s.output().size();
        s.send(keys("^[^Sloop.cmd^M"));
        ASSERT_TRUE(s.wait_for_output("[looping]", from));
        s.kill(sig);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_status(), ExitStatus::killed_by(sig));
        EXPECT_EQ(s.read_file("f.txt.save"), "changed text\n");
        EXPECT_FALSE(std::filesystem::exists(s.cwd() / "_xlk" / "f.txt"));
        EXPECT_TRUE(s.modes_restored());
    }
}

}  // namespace
}  // namespace kelva::e2e
