// Running a child program with the terminal handed over to it, its standard
// input fed from the editor and its output taken in, through pipes only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

// Bytes moved per read or write of a pipe.
constexpr std::size_t PIPE_CHUNK = 64 * 1024;

// Gives the next bytes for a child's standard input; empty at the end.
using InputSource = std::function<std::string_view()>;
// Takes bytes of a child's standard output; false stops the reading.
using OutputSink = std::function<bool(std::string_view)>;

struct ChildRun {
    std::vector<std::string> argv;
    InputSource input;            // none: the child reads the terminal
    OutputSink output;            // none: the child writes to the terminal
    bool capture_errors = false;  // standard error into errors
    bool pause = false;           // "[End]" and a key before the screen comes back

    // How it went.
    bool started = false;
    std::string failure;  // why it did not start
    int wait_status = 0;
    bool output_refused = false;  // the sink stopped the reading
    std::string errors;
};

// Starts the child with the terminal handed over and waits for it.
void run_child(ChildRun& run);
// Whether the child ran, exited with status 0 and had all its output taken.
bool succeeded(const ChildRun& run);
// Why a child did not succeed, for the message line.
std::string failure_reason(const ChildRun& run);
// "[Execution failed]", with the reason when there is one.
void show_failure(const ChildRun& run);
// The arguments that run the command with /bin/sh.
std::vector<std::string> shell_argv(std::string_view command);

}  // namespace kelva
