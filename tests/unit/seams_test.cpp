// The seams through which the lower floors reach the higher ones: the editor
// fills in every entry, and an entry left at its default is harmless.
#include "text/seams.h"

#include <gtest/gtest.h>

#include <string>

#include "core/arguments.h"
#include "core/bindings.h"
#include "core/command_loop.h"
#include "core/runtime_seam.h"
#include "harness/editor.h"
#include "terminal/tty.h"
#include "text/buffers.h"
#include "text/records.h"
#include "text/report.h"

namespace kelva {
namespace {

// Taken before main, and so before any editor is built: the defaults.
const UserSeam default_user = user_seam;
const FileSeam default_file = file_seam;
const HostSeam default_host = host_seam;
const RuntimeSeam default_runtime = runtime_seam;

// Puts the seams back as the editor installed them when a test is done.
struct SeamsKept {
    UserSeam user = user_seam;
    FileSeam file = file_seam;
    HostSeam host = host_seam;
    RuntimeSeam runtime = runtime_seam;
    ~SeamsKept() {
        user_seam = user;
        file_seam = file;
        host_seam = host;
        runtime_seam = runtime;
    }
};

// Filled in by the editor: neither left out of the installation (null) nor
// left at its default.
template <typename F>
bool installed(F entry, F default_entry) {
    return entry != nullptr && entry != default_entry;
}

// An entry the editor leaves out or at its default would crash or silently
// switch a feature off (no locks released, no procedures run): building the
// editor replaces every one of them.
TEST(Seams, BuildingTheEditorInstallsEveryEntry) {
    TestEditor ed;
    EXPECT_TRUE(installed(user_seam.report, default_user.report));
    EXPECT_TRUE(installed(user_seam.ring_bell, default_user.ring_bell));
    EXPECT_TRUE(installed(user_seam.read_key, default_user.read_key));
    EXPECT_TRUE(installed(user_seam.unread_key, default_user.unread_key));
    EXPECT_TRUE(installed(user_seam.playing_macro, default_user.playing_macro));
    EXPECT_TRUE(installed(user_seam.redisplay, default_user.redisplay));
    EXPECT_TRUE(installed(file_seam.release_cipher_key, default_file.release_cipher_key));
    EXPECT_TRUE(installed(file_seam.release_locks, default_file.release_locks));
    EXPECT_TRUE(installed(host_seam.prepare_key_wait, default_host.prepare_key_wait));
    EXPECT_TRUE(installed(host_seam.take_signal, default_host.take_signal));
    EXPECT_TRUE(installed(host_seam.check_deferred_signal, default_host.check_deferred_signal));
    EXPECT_TRUE(installed(host_seam.resume_after_stop, default_host.resume_after_stop));
    EXPECT_TRUE(installed(host_seam.follow_resize, default_host.follow_resize));
    EXPECT_TRUE(installed(host_seam.fail_read, default_host.fail_read));
    EXPECT_TRUE(installed(runtime_seam.run_procedure, default_runtime.run_procedure));
    EXPECT_TRUE(installed(runtime_seam.self_insert, default_runtime.self_insert));
    EXPECT_TRUE(installed(runtime_seam.prepare_command, default_runtime.prepare_command));
    EXPECT_TRUE(installed(runtime_seam.types_line_break, default_runtime.types_line_break));
    EXPECT_TRUE(installed(runtime_seam.read_argument, default_runtime.read_argument));
}

// With nothing installed the lower floors still work and give nothing up:
// a typed character is refused, a procedure
// is refused with a message, a command line has no arguments.
TEST(Seams, TheDefaultsAreHarmless) {
    TestEditor ed("ab|c");
    SeamsKept kept;
    user_seam = default_user;
    file_seam = default_file;
    host_seam = default_host;
    runtime_seam = default_runtime;

    report("nowhere");
    EXPECT_EQ(refuse_in_view(), FALSE);
    EXPECT_EQ(ed.message(), "");

    EXPECT_EQ(execute_key('x', FALSE, 1), FALSE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab|c"));

    KeyBinding procedure;
    procedure.kind = BIND_PROCEDURE;
    procedure.procedure = find_buffer("[proc]", true, BUF_INVISIBLE);
    EXPECT_EQ(run_binding(procedure, FALSE, 2), FALSE);
    EXPECT_EQ(ed.message(), "%Procedures can not be run");

    std::string value = "old";
    EXPECT_EQ(next_command_line_argument(value, 16), FALSE);
    EXPECT_EQ(value, "");
    EXPECT_FALSE(host_seam.take_signal(15));
    EXPECT_EQ(file_seam.release_locks(), TRUE);
}

}  // namespace
}  // namespace kelva
