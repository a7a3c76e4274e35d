// The end-to-end harness: the real program on a pseudo-terminal, with an
// emulated terminal (libvterm) of the same size reading everything it writes.
//
// Each Session has a fresh home directory and a fresh working directory,
// removed when it ends, and starts the program with an environment that holds
// only PATH, HOME, the sanitizer settings and the TERM, LINES, COLUMNS and
// TERMINFO chosen for the test. Tests send bytes, then wait until the editor
// is idle: blocked reading its terminal with every byte sent consumed and no
// unread input. The three facts come from /proc/<pid>/syscall (the call it is
// blocked in and its descriptor), FIONREAD on the pty, and the child's count
// of bytes read in /proc/<pid>/io, which covers the moment when bytes written
// to the pty have not yet reached the other side. Waiting never sleeps for a
// fixed time; every wait has a deadline after which it fails with what it
// saw. The child is killed and reaped when the session ends, whatever the
// test did.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kelva::e2e {

// Where the editor reads a user's own language definitions (the folder of the
// data directory under the name the definitions' package gives it), and where
// the system's are installed.
inline std::filesystem::path user_definitions(const std::filesystem::path& home) {
    return home / ".local/share/gtksourceview-5/language-specs";
}
inline const std::filesystem::path SYSTEM_DEFINITIONS = "/usr/share/gtksourceview-5/language-specs";

// A file's whole text; nothing when it cannot be read (a process of /proc
// that went meanwhile, for one), never an exception.
std::optional<std::string> slurp(const std::filesystem::path& path);

struct Launch {
    std::vector<std::string> args;                       // after the program name
    std::optional<std::string> term = "xterm-256color";  // nullopt: TERM unset
    std::optional<std::string> lines;                    // LINES, unset by default
    std::optional<std::string> columns;                  // COLUMNS, unset by default
    // Size of the emulated terminal.
    int rows = 24;
    int cols = 80;
    // The pty's window size is rows x cols; false leaves it 0 x 0, as on a
    // line that cannot tell its size, so only LINES, COLUMNS and the entry count.
    bool report_size = true;
    // A UTF-8 locale for the program (LC_ALL=C.UTF-8) and an emulated
    // terminal that reads UTF-8; otherwise no locale and an 8-bit terminal.
    bool utf8 = false;
    // The program to run instead of the one just built (an installed copy).
    std::optional<std::string> program;
    // Run the program as a job of a parent that acts like a shell with job
    // control: the program has its own process group in the foreground, a
    // stop signal really stops it, the parent then takes the terminal, and
    // continue_job() gives it back and continues the program ("fg").
    bool job_control = false;
    // The largest file the program may write (RLIMIT_FSIZE), in bytes.
    std::optional<long> file_size_limit;
    // More of the program's environment, each "NAME=value".
    std::vector<std::string> env;
};

// The usual launch with these arguments.
inline Launch with_args(std::vector<std::string> args) {
    Launch l;
    l.args = std::move(args);
    return l;
}

// A screen row without the blanks that end it.
inline std::string trimmed(std::string row) {
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

// How the child ended.
struct ExitStatus {
    bool signaled = false;
    int value = 0;  // the exit code, or the signal number when signaled

    static ExitStatus exited(int code) { return {false, code}; }
    static ExitStatus killed_by(int signal) { return {true, signal}; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
void PrintTo(const ExitStatus& status, std::ostream* os);

struct CursorPos {
    int row = 0;
    int col = 0;
    friend bool operator==(const CursorPos&, const CursorPos&) = default;
};
void PrintTo(const CursorPos& pos, std::ostream* os);

// The bytes of keys written with "^" before a character for its control
// character: "^X^C" is the two bytes 24 and 3, "^?" is DEL, "^[" is ESC.
std::string keys(std::string_view text);

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& cwd() const { return cwd_; }

    // Compiles a terminfo source into home()/.terminfo and points TERMINFO
    // at it for the program; call before start.
    testing::AssertionResult install_terminfo(std::string_view source);

    // Starts the program; it does not wait for anything.
    testing::AssertionResult start(const Launch& launch);

    // Sends bytes to the program as typed on the keyboard.
    void send(std::string_view bytes);
    // What the emulated terminal's key sends in its current modes: the cursor
    // keys follow the keypad-transmit mode the program chose.
    std::string key_bytes(VTermKey key);
    // Sends those bytes and returns them.
    std::string send_key(VTermKey key);
    // The same for a key with modifiers.
    std::string key_bytes(VTermKey key, VTermModifier mod);
    // What the emulated terminal sends for pasted text in its current modes
    // (with the paste brackets only when the program asked for them).
    std::string paste_bytes(std::string_view text);
    // What it sends for a mouse button pressed or released at a cell (row and
    // column from 0) in its current mouse mode; "" while reporting is off.
    std::string mouse_bytes(int button, bool pressed, int row, int col,
                            VTermModifier mod = VTERM_MOD_NONE);
    // Shows bytes on the emulated terminal before the program starts, as a
    // shell would have left its screen.
    void preload(std::string_view bytes);

    // Waits until the program is idle: blocked reading descriptor 0, every
    // byte sent read, nothing unread, and its output drained into the screen.
    testing::AssertionResult wait_idle();
    // Waits until the program has read every byte sent and waits, with a time
    // limit, for the next byte of a possible key sequence.
    testing::AssertionResult wait_sequence_wait();
    // Waits until the program ends and records how.
    testing::AssertionResult wait_exit();
    // Waits until the file exists (relative names are in cwd()), with the
    // program's output reaching the screen meanwhile: the sign that a child
    // the program runs has got so far.
    testing::AssertionResult wait_for_file(const std::filesystem::path& path);
    // Waits until the program has written the text at or after the offset of
    // output(): for what a signal makes it do, which no key shows.
    testing::AssertionResult wait_for_output(std::string_view text, std::size_t from);
    bool running() const { return pid_ > 0 && !exit_; }
    void kill(int signal);
    // For a job_control session: waits until the program has stopped and the
    // parent holds the terminal, with the output reaching the screen meanwhile.
    testing::AssertionResult wait_stopped();
    // The parent's "fg": the terminal back to the program, which continues.
    void continue_job();
    // Changes the size of the emulated terminal and of the pty, which
    // signals the program; returns once the program has taken the signal.
    testing::AssertionResult resize(int rows, int cols);
    std::optional<ExitStatus> exit_status() const { return exit_; }

    // The screen: a row's text (every column, blanks as spaces), the whole
    // screen for failure messages, reverse video of a cell, the cursor.
    std::string row(int r) const;
    std::string screen() const;
    bool reverse(int r, int c) const;
    bool underline(int r, int c) const;
    CursorPos cursor() const;
    int bells() const { return bells_; }
    // A cell's colour index, or -1 for the terminal's default colour.
    int foreground(int r, int c) const;
    int background(int r, int c) const;
    // The terminal's alternate screen is in use; mouse reporting is on.
    bool alternate_screen() const { return altscreen_; }
    bool mouse_reporting() const { return mouse_mode_ != 0; }

    // Everything the program wrote; start-up failures write nothing else.
    const std::string& output() const { return output_; }
    // The same with the terminal's line ends ("\r\n") back as "\n".
    std::string plain_output() const;

    // The pty's terminal modes now, as the program left them or set them.
    termios modes() const;
    // Checks that the modes raw mode changes are back as they were before the start.
    testing::AssertionResult modes_restored() const;
    // Checks that the keyboard is raw: no line editing, echo, key signals,
    // flow control or carriage-return translation.
    testing::AssertionResult modes_raw() const;

    // A file's contents (relative names are in cwd()), or nullopt.
    std::optional<std::string> read_file(const std::filesystem::path& path) const;
    // Everything under a directory (cwd() by default), as sorted relative
    // paths, directories with a trailing "/".
    std::vector<std::string> files(const std::filesystem::path& dir = {}) const;

private:
    struct Idleness {
        bool reading_terminal = false;  // blocked waiting for a key
        bool timed_wait = false;        // blocked waiting, with a time limit, for one descriptor
        int unread = 0;                 // bytes waiting in the pty's input queue
        long read_count = -1;           // the child's bytes read, -1 if unknown
        bool consumed = false;          // every byte sent has been read
        bool idle() const { return reading_terminal && unread == 0 && consumed; }
    };
    Idleness idleness() const;
    bool signal_pending(int signal) const;
    // Still idle in an untimed read a moment later.
    bool settled();
    std::string describe(const Idleness& now) const;
    void drain();
    void forward_terminal_answers();
    void write_master(std::string_view bytes);
    bool reap(int flags);
    std::string describe() const;
    long child_rchar() const;

    std::filesystem::path root_, home_, cwd_;
    std::optional<std::string> terminfo_;
    pid_t pid_ = -1;
    pid_t job_parent_ = -1;  // the shell-like parent of a job_control session
    int master_ = -1;
    int slave_ = -1;
    termios initial_modes_{};
    VTerm* vt_ = nullptr;
    VTermScreen* vscreen_ = nullptr;
    std::string output_;
    std::string answers_;   // bytes the emulated terminal sends back
    long read_target_ = 0;  // the child's read count once it has read everything sent
    int bells_ = 0;
    std::string preloaded_;
    bool altscreen_ = false;
    int mouse_mode_ = 0;
    std::optional<ExitStatus> exit_;
    std::chrono::steady_clock::duration deadline_ = std::chrono::seconds(20);
};

// Gives the second session the first one's state directory (journals, undo
// histories, places), private as the editor keeps it: the same user's next
// editor.
void share_state(const Session& from, const Session& to);

}  // namespace kelva::e2e
