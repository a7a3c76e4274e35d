#include "host/shell.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/regions.h"
#include "core/arguments.h"
#include "core/command_loop.h"
#include "core/prompts.h"
#include "display/display.h"
#include "display/message.h"
#include "display/screens.h"
#include "display/windows.h"
#include "files/buffer_switch.h"
#include "files/journal.h"
#include "host/child_process.h"
#include "host/child_text.h"
#include "host/handover.h"
#include "terminal/terminal.h"
#include "terminal/tty.h"
#include "text/buffers.h"
#include "text/records.h"
#include "text/undo.h"

namespace kelva {

namespace {

// Replies hold at most 255 characters.
constexpr std::size_t COMMAND_REPLY_SIZE = 256;

constexpr const char* COMMAND_BUFFER = "command";

bool shown_on_current_screen(const Buffer* b) {
    for (Window* w = window_list; w != nullptr; w = w->next)
        if (w->buffer == b) return true;
    return false;
}

std::string lines_summary(const char* done, std::size_t count) {
    return std::string("[") + done + " " + std::to_string(count) +
           (count == 1 ? " line]" : " lines]");
}

// The shell an interactive session runs: $SHELL when it names a program that
// can be run, else /bin/sh.
std::string interactive_shell() {
    const char* shell = std::getenv("SHELL");
    if (shell != nullptr && shell[0] == '/' && access(shell, X_OK) == 0) return shell;
    return "/bin/sh";
}

}  // namespace

int run_shell_command(std::string_view command) {
    ChildRun run;
    run.argv = shell_argv(command);
    run_child(run);
    if (!run.started) message("[Execution failed: %s]", failure_reason(run));
    return succeeded(run) ? TRUE : FALSE;
}

int i_shell(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    ChildRun run;
    run.argv = {interactive_shell()};
    run_child(run);
    if (!run.started) message("[Execution failed: %s]", failure_reason(run));
    return succeeded(run) ? TRUE : FALSE;
}

int shell_command(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    std::string command;
    int status = ask_reply("!", command, COMMAND_REPLY_SIZE);
    if (status != TRUE) return status;
    ChildRun run;
    run.argv = shell_argv(command);
    run.pause = !from_command_line;
    run_child(run);
    if (!run.started) message("[Execution failed: %s]", failure_reason(run));
    return succeeded(run) ? TRUE : FALSE;
}

int execute_program(int f, int n) { return shell_command(f, n); }

int pipe_command(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    std::string command;
    int status = ask_reply("@", command, COMMAND_REPLY_SIZE);
    if (status != TRUE) return status;

    if (Buffer* old = find_buffer(COMMAND_BUFFER, false, 0); old != nullptr) {
        if (shown_on_current_screen(old)) delete_other_windows(FALSE, 1);
        // Run again from its own window: that window shows another buffer
        // while the old output goes.
        if (current_window->buffer == old) {
            if (Buffer* other = next_visible_buffer(); other != nullptr) switch_buffer(other);
        }
        if (destroy_buffer(old) != TRUE) return FALSE;
    }

    LineCollector collected;
    ChildRun run;
    run.argv = shell_argv(command);
    run.output = [&collected](std::string_view bytes) { return collected.take(bytes); };
    run.capture_errors = true;
    run_child(run);
    if (run.started && !run.output_refused && !collected.finish()) run.output_refused = true;

    // A command that ran and wrote something is shown even when it failed:
    // its output is often the reason.
    bool ran = run.started && WIFEXITED(run.wait_status) && !run.output_refused;
    bool show = ran && (succeeded(run) || !collected.lines().empty());
    if (!show) {
        show_failure(run);
        return FALSE;
    }

    if (split_current_window(FALSE, 1) != TRUE) return FALSE;
    Buffer* b = find_buffer(COMMAND_BUFFER, true, 0);
    if (b == nullptr) {
        message("Cannot create buffer");
        return FALSE;
    }
    std::size_t count = collected.lines().size();
    append_lines(b, collected.lines());
    b->point_line = b->first_line();
    b->point_offset = 0;
    switch_buffer(b);
    b->modes |= MODE_VIEW;
    redraw_mode_lines();
    if (!succeeded(run)) {
        show_failure(run);
        return FALSE;
    }
    message("%s", lines_summary("Read", count));
    return TRUE;
}

int filter_buffer(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    std::string command;
    int status = ask_reply("#", command, COMMAND_REPLY_SIZE);
    if (status != TRUE) return status;

    Buffer* b = current_buffer;
    BufferSource source(b);
    LineCollector collected;
    ChildRun run;
    run.argv = shell_argv(command);
    run.input = [&source] { return source.next(); };
    run.output = [&collected](std::string_view bytes) { return collected.take(bytes); };
    run.capture_errors = true;
    run_child(run);
    if (run.started && !run.output_refused && !collected.finish()) run.output_refused = true;
    if (!succeeded(run)) {
        show_failure(run);
        return FALSE;
    }

    std::size_t count = collected.lines().size();
    if (replace_buffer_text(collected) != TRUE) return FALSE;
    if (count == 0)
        message("[The filter wrote nothing: undo brings the text back]");
    else
        message("%s", lines_summary("Filtered into", count));
    return TRUE;
}
int filter_region(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    Region region;
    int status = get_region(region);
    if (status != TRUE) return status;
    std::string command;
    status = ask_reply("|", command, COMMAND_REPLY_SIZE);
    if (status != TRUE) return status;

    std::string input = region_for_child(region);
    bool fed = false;
    std::string output;
    ChildRun run;
    run.argv = shell_argv(command);
    run.input = [&input, &fed] {
        std::string_view next = fed ? std::string_view() : std::string_view(input);
        fed = true;
        return next;
    };
    run.output = [&output](std::string_view bytes) {
        output.append(bytes);
        return true;
    };
    run.capture_errors = true;
    run_child(run);
    if (!succeeded(run)) {
        show_failure(run);
        return FALSE;
    }

    std::string text = output_as_text(output);
    // A region that stops inside a line keeps the rest of that line on it:
    // the line end a filter adds after its last line is not the region's.
    const bool ends_in_break = !input.empty() && input.back() == '\n';
    if (!ends_in_break && !text.empty() && text.back() == '\r') text.pop_back();

    // The old text goes and the output comes in its place, one change for undo.
    Window* w = current_window;
    Buffer* b = current_buffer;
    undo_record(UNDO_CPOS, 0);
    w->point_line = region.start_line;
    w->point_offset = region.start_offset;
    for (std::int64_t left = region.size; left > 0;) {
        auto step = static_cast<std::int32_t>(std::min<std::int64_t>(left, INT32_MAX));
        if ((status = delete_chars(step, false)) != TRUE) return status;
        left -= step;
    }
    const std::int32_t start_line = line_number(b, w->point_line);
    const std::int32_t start_offset = w->point_offset;
    if (!text.empty() && (status = insert_string(text)) != TRUE) return status;
    // The output is the region now.
    w->mark_line[0] = line_at_number(b, start_line);
    w->mark_offset[0] = start_offset;
    w->flags |= REDRAW_CURSOR;

    std::size_t count = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
    if (!text.empty() && text.back() != '\r') ++count;
    if (text.empty())
        message("[The filter wrote nothing: undo brings the text back]");
    else
        message("%s", lines_summary("Filtered into", count));
    return TRUE;
}

int suspend_kelva(int /*f*/, int /*n*/) {
    Handover h;
    if (term != nullptr) {
        h.line_was_raw = raw_mode_active();
        h.geometry = geometry_of(*term);
    }
    journal_flush(false);
    vt_tidy();
    kill(getpid(), SIGTSTP);
    take_terminal_back(h);
    current_window->flags = REDRAW_ALL;
    return FALSE;
}

}  // namespace kelva
