// The in-process harness: a fresh editor on a test terminal, driven through
// the real command loop by key scripts.
//
// Buffer texts are written as the file would hold them, one "\n" after each
// line, with "|" where the point is and "^" where mark 0 is. A text whose end
// holds nothing but markers puts them at the end of the buffer: "ab\n|" is one
// line with the point after it; "ab|" is the same line with the point at its
// end (a missing last "\n" is implied). Key scripts are those of TestTerminal.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "harness/test_terminal.h"
#include "text/records.h"

namespace kelva {

class TestEditor {
public:
    explicit TestEditor(std::string_view text = "", int rows = 24, int cols = 80);
    ~TestEditor();
    TestEditor(const TestEditor&) = delete;
    TestEditor& operator=(const TestEditor&) = delete;

    // Replaces the current buffer's text, point and mark 0; the buffer is left
    // unchanged-looking, with an empty undo stack.
    void set_text(std::string_view text);
    // Types the script and runs the command loop until the keys are used up
    // or the editor leaves. Each call enters the loop afresh, which forgets
    // what the previous command was: keep a sequence that depends on it in one script.
    TestEditor& keys(std::string_view script);

    // The current buffer's text with the point (and mark 0 when set).
    std::string text() const;
    // A text written in the notation above, in the form text() gives.
    static std::string canonical(std::string_view text);
    std::string message() const;
    // The current buffer's undo stack from the top, as "TYPE line/offset count".
    std::vector<std::string> undo_stack() const;

    TestTerminal& terminal() { return terminal_; }
    bool exited() const { return exited_; }
    int exit_status() const { return exit_status_; }

private:
    TestTerminal terminal_;
    bool exited_ = false;
    int exit_status_ = 0;
};

// One row of a table of key-driven cases: the text before, the keys, the text
// after and, when given, the message line afterwards.
struct KeyCase {
    const char* before;
    const char* keys;
    const char* after;
    const char* message = nullptr;
};
// Runs the case on a fresh editor; the failure names the case and every mismatch.
testing::AssertionResult run_key_case(const KeyCase& c);

// The lines of the buffer of that name (none when there is no such buffer).
std::vector<std::string> buffer_lines(std::string_view name);

// A parsed text in the notation above.
struct MarkedText {
    std::vector<std::string> lines;
    int point_line = -1;  // index into lines; lines.size() is the end of the buffer
    int point_offset = 0;
    int mark_line = -1;  // -1: not set
    int mark_offset = 0;
};
MarkedText parse_marked_text(std::string_view text);
std::string render_marked_text(const MarkedText& text);

}  // namespace kelva
