#include "macro/debugger.h"

#include "core/arguments.h"
#include "core/bindings.h"
#include "core/command_loop.h"
#include "core/input.h"
#include "core/prompts.h"
#include "display/display.h"
#include "display/message.h"
#include "macro/command_lines.h"
#include "macro/values.h"
#include "macro/variables.h"
#include "terminal/terminal.h"
#include "text/records.h"
#include "text/state.h"

namespace kelva {

// Holds a complete command line, such as set %track %i for the expression %i; empty means nothing
// is watched. It outlasts a call of debug_line, so the watch carries over to later lines.
std::string watch_command;

namespace {

constexpr KeyCode KEY_RETURN = KEY_CTRL | 'M';
constexpr const char* HELP =
    "(e)val exp, (c/x)ommand, (t)rack exp, (^G)abort, <SP>exec, <META> stop debug";

// Runs a command line without letting it change $status.
void run_keeping_status(const std::string& line) {
    int saved = command_status;
    run_command_line(line);
    command_status = saved;
}

// Runs fn with the message line's switches forced on, then puts them back.
template <typename Fn>
void with_echo(bool commands, Fn fn) {
    bool saved_discmd = discmd;
    bool saved_disinp = disinp;
    if (commands) discmd = true;
    disinp = true;
    fn();
    discmd = saved_discmd;
    disinp = saved_disinp;
}

std::string build_prompt(Buffer* buffer, std::string_view line) {
    std::string prompt = "<<<";
    if (!watch_command.empty()) {
        // Must run before %track is read, as an evaluation may have left another value there. With
        // the result 3, buffer [m] and line beep, the prompt is <<<[=3][m]:beep>>>.
        run_keeping_status(watch_command);
        prompt += "[=" + user_value("track") + "]";
    }
    prompt += buffer->name.view();
    prompt += ':';
    prompt += line;
    prompt += ">>>";
    return prompt;
}

void show(const std::string& text) {
    std::string shown = visible_text(text);
    // An 80-column terminal leaves 79 characters; with no terminal the text is cut to nothing.
    const std::size_t width = term != nullptr && term->cols > 1 ? term->cols - 1 : 0;
    if (shown.size() > width) shown.resize(width);
    message_forced(shown);
}

// Reads an expression after the prompt text.
bool read_expression(const char* prompt, std::string& expression) {
    bool ok = false;
    with_echo(false, [&] {
        message_forced(prompt);
        ok = read_reply(expression, ARGUMENT_SIZE, KEY_RETURN) != ABORT;
    });
    return ok;
}

// The first binding of meta_prefix wins, with control-[ as the fallback. Looking it up for each
// key makes a rebinding count at once.
KeyCode meta_key() {
    for (const KeyBinding& b : binding_table) {
        if (b.kind == BIND_NONE) break;
        if (b.kind == BIND_COMMAND && b.command == meta_prefix) return b.code;
    }
    return KEY_CTRL | '[';
}

}  // namespace

int debug_line(Buffer* buffer, std::string_view line, bool& resume) {
    for (;;) {
        std::string prompt = build_prompt(buffer, line);
        for (bool again = true; again;) {
            again = false;
            show(prompt);
            update(true);
            KeyCode c;
            do c = read_key();
            while (c & KEY_MOUSE);

            if (c == meta_key()) {
                debug = false;
                return TRUE;
            }
            if (c == abort_key) return FALSE;
            switch (key_to_char(c)) {
                case ' ':
                    return TRUE;
                case 's':
                    resume = true;
                    debug = false;
                    return TRUE;
                case '?':
                    prompt = HELP;
                    again = true;
                    break;
                case 'c':
                case 'x': {
                    const bool named = key_to_char(c) == 'x';
                    int status = TRUE;
                    with_echo(true, [&] {
                        int saved = command_status;
                        bool saved_flag = from_command_line;
                        from_command_line = false;
                        status = named ? execute_named_command(FALSE, 1)
                                       : execute_command_line(FALSE, 1);
                        from_command_line = saved_flag;
                        if (named) command_status = saved;
                    });
                    // Why the command failed is read before the stop's prompt
                    // takes the line again.
                    if (status == FALSE) {
                        update(true);
                        read_key();
                    }
                    break;
                }
                case 'e': {
                    std::string expression;
                    if (read_expression("Exp:", expression)) {
                        run_keeping_status("set %track " + expression);
                        show(" = [" + user_value("track") + "]");
                        read_key();
                    }
                    again = true;
                    break;
                }
                case 't': {
                    std::string expression;
                    if (read_expression("Exp: ", expression))
                        watch_command = "set %track " + expression;
                    break;
                }
                default:
                    if (term != nullptr) term->beep();
                    break;
            }
        }
    }
}

void reset_debugger_state() { watch_command.clear(); }

const StateReset debugger_state_reset{Floor::MACRO, "debugger", reset_debugger_state};

}  // namespace kelva
