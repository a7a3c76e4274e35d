// A kill reaches the clipboard of the terminal the editor runs in: here tmux,
// which takes the clipboard sequence into a paste buffer of its own when its
// set-clipboard option is on, so the test reads what arrived with show-buffer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#ifndef KELVA_BINARY
#error "KELVA_BINARY must name the program under test"
#endif

namespace kelva::e2e {
namespace {

namespace fs = std::filesystem;

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Output {
    int status = -1;
    std::string text;
};

Output run(const std::string& command) {
    Output out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.text.append(buffer, n);
    int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

bool have_tmux() { return run("command -v tmux").status == 0; }

// A tmux server of the test's own, on a socket in a fresh directory, with one
// detached 80 x 24 session running the editor on a file.
class TmuxSession {
public:
    TmuxSession() {
        char pattern[] = "/tmp/kelva-tmux-XXXXXX";
        dir_ = mkdtemp(pattern);
        socket_ = (dir_ / "socket").string();
    }
    ~TmuxSession() {
        tmux("kill-server");
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    const fs::path& dir() const { return dir_; }

    Output tmux(const std::string& arguments) {
        return run("tmux -S " + shell_quoted(socket_) + " -f /dev/null " + arguments);
    }

    bool start(const std::string& file) {
        fs::create_directory(dir_ / "home");
        std::string editor = "cd " + shell_quoted(dir_.string()) +
                             " && exec env HOME=" + shell_quoted((dir_ / "home").string()) + " " +
                             shell_quoted(KELVA_BINARY) + " " + shell_quoted(file);
        return tmux("new-session -d -x 80 -y 24 " + shell_quoted(editor) +
                    " \\; set-option -g set-clipboard on")
                   .status == 0;
    }

    // Polls until the test holds or the deadline passes.
    template <typename Test>
    bool wait_until(Test test) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!test()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::string screen() { return tmux("capture-pane -p").text; }

private:
    fs::path dir_;
    std::string socket_;
};

TEST(Clipboard, AKillArrivesInTmuxsBuffer) {
    if (!have_tmux())
        GTEST_SKIP() << "tmux is not installed: the clipboard test through it is skipped";
    TmuxSession tmux;
    std::ofstream(tmux.dir() / "f.txt") << "first line\nsecond\n";
    ASSERT_TRUE(tmux.start("f.txt"));
    ASSERT_TRUE(tmux.wait_until([&] {
        return tmux.screen().find("first line") != std::string::npos;
    })) << tmux.screen();
    // Nothing on the clipboard until something is killed.
    EXPECT_NE(tmux.tmux("show-buffer").status, 0);

    // Two kills in a row are one text, its line break and all.
    tmux.tmux("send-keys C-k C-k");
    std::string got;
    EXPECT_TRUE(tmux.wait_until([&] {
        got = tmux.tmux("show-buffer").text;
        return got == "first line\n";
    })) << got;
    EXPECT_EQ(tmux.screen().rfind("second", 0), 0u) << tmux.screen();
}

}  // namespace
}  // namespace kelva::e2e
