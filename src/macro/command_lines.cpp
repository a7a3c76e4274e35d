// The line being executed is never copied: line_cursor is a view into the
// caller's text, narrowed as tokens are taken, and saved and restored around
// every nested execution, so a command line may run one that runs another.
// Evaluation recurses through nested functions and prompt tokens; a depth
// limit keeps a pathological line from exhausting the stack.
//
// Splitting a token is a function of the text from where it starts to the
// end of the line alone, so a line that runs many times (a loop's body) is
// split once: its TokenizedLine hands out the tokens it found, and remembers
// for each what evaluating it looked up (a variable's entry, a function, a
// command), which is then looked up again only when what it was found among
// has changed.
#include "macro/command_lines.h"

#include <algorithm>
#include <functional>

#include "core/arguments.h"
#include "core/bindings.h"
#include "core/command_loop.h"
#include "core/prompts.h"
#include "display/message.h"
#include "macro/functions.h"
#include "macro/procedures.h"
#include "macro/values.h"
#include "macro/variables.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/state.h"

namespace kelva {

std::string_view line_cursor;
int skip_level = 0;
int command_status = TRUE;
TokenizedLine* current_tokens = nullptr;

namespace {

constexpr KeyCode KEY_RETURN = KEY_CTRL | 'M';
// Room for a command line typed at the ": " prompt.
constexpr std::size_t COMMAND_LINE_SIZE = 256;
// Nested evaluations (functions within functions, prompt and buffer-line
// tokens within each other) allowed before a line is refused.
constexpr int MAX_EVALUATION_DEPTH = 200;
int evaluation_depth = 0;
// The longest line whose tokens are kept.
constexpr std::size_t MAX_KEPT_LENGTH = 4096;
// Set when the limit was reached: every evaluation then fails until the
// outermost one has unwound, so that no partial result survives.
bool nested_too_deeply = false;

// First characters that give a token a kind of its own.
bool special_first(char c) {
    switch (c) {
        case '@':
        case '#':
        case '$':
        case '%':
        case '&':
        case '"':
        case '!':
        case '*':
            return true;
        default:
            return false;
    }
}

int char_value(char c) {
    switch (c) {
        case 'b':
            return 8;
        case 'e':
            return 27;
        case 'f':
            return 12;
        case 'l':
            return 10;
        case 'n':
        case 'r':
            return 13;
        case 't':
            return 9;
        default:
            return static_cast<unsigned char>(c);
    }
}

// A value that names a command or procedure rather than standing for a count.
bool looks_like_word(std::string_view value) {
    if (value.empty()) return false;
    switch (value[0]) {
        case '@':
        case '#':
        case '$':
        case '%':
        case '&':
        case '"':
        case '!':
        case '*':
            return false;
        default:
            return !(value[0] >= '0' && value[0] <= '9');
    }
}

// The next line of a buffer from its point, moving the point past it. A
// buffer shown in a window is read from that window's point (the current
// window's first), since a shown buffer's own point is not kept up to date.
void next_buffer_line(Buffer* b, std::string& value) {
    Window* shown = nullptr;
    if (b == current_buffer) {
        shown = current_window;
    } else if (b->window_count > 0) {
        for_each_window([&](Window* w) {
            if (shown == nullptr && w->buffer == b) shown = w;
        });
    }
    TextLine*& line = shown ? shown->point_line : b->point_line;
    std::int32_t& offset = shown ? shown->point_offset : b->point_offset;
    if (line == nullptr) {
        line = b->first_line();
        offset = 0;
    }
    if (line == b->header) {
        value = "<END>";
        return;
    }
    std::int32_t start = std::min<std::int32_t>(offset, line->used);
    std::int32_t length = std::min<std::int32_t>(line->used - start, MAX_VALUE);
    value.assign(line->text() + start, static_cast<std::size_t>(length));
    line = line->next;
    offset = 0;
    if (shown != nullptr) shown->flags |= REDRAW_CURSOR;
}

void run_restoring(std::string_view saved_cursor) { line_cursor = saved_cursor; }

// Splits a token of at most limit characters off the source.
std::string_view split_token(std::string_view source, std::string& token, std::size_t limit) {
    token.clear();
    std::size_t i = 0;
    while (i < source.size() && (source[i] == ' ' || source[i] == '\t')) ++i;
    bool quoted = false;
    auto store = [&](int c) {
        if (token.size() < limit) token.push_back(static_cast<char>(c));
    };
    while (i < source.size()) {
        char c = source[i];
        if (!quoted && (c == ' ' || c == '\t')) break;
        if (quoted && c == '"') break;
        if (c == '~') {
            // A tilde at the very end ends the token.
            if (++i == source.size()) return source.substr(i);
            int escaped = char_value(source[i++]);
            // An escaped first character stands for itself, so the token
            // becomes a string: ~"q~" is the text "q", ~%x the text %x.
            if (token.empty() && special_first(static_cast<char>(escaped))) store('"');
            store(escaped);
            continue;
        }
        if (c == '"') quoted = true;
        store(static_cast<unsigned char>(c));
        ++i;
    }
    // The space, tab or closing quote that ended the token.
    if (i < source.size()) ++i;
    return source.substr(i);
}

// A function's result (fn is the function the name after "&" calls), a
// prompt's reply or a buffer's line: evaluations that may nest.
bool evaluate_nested(std::string_view token, const MacroFunction* fn, std::string& value) {
    if (nested_too_deeply) return false;
    if (evaluation_depth >= MAX_EVALUATION_DEPTH) {
        message("%%Command line nested too deeply");
        nested_too_deeply = true;
        return false;
    }
    ++evaluation_depth;
    bool found = true;
    if (token[0] == '&') {
        value = call_function(fn, token.substr(1));
    } else {
        std::string rest;
        found = evaluate_token(token.substr(1), rest);
        if (found && token[0] == '@') {
            message("%s", visible_text(rest));
            found = read_reply(value, ARGUMENT_SIZE, KEY_RETURN) != ABORT;
        } else if (found) {
            Buffer* b = find_buffer(rest, false, 0);
            found = b != nullptr;
            if (found) next_buffer_line(b, value);
        }
    }
    if (--evaluation_depth == 0) {
        if (nested_too_deeply) found = false;
        nested_too_deeply = false;
    }
    return found && !nested_too_deeply;
}

}  // namespace

void TokenizedLine::assign(std::string_view text) {
    text_.assign(text);
    tokens_.clear();
    token_from_.clear();
    split_ = false;
}

// Every token from the start, whole: a reader that starts at one of them, or
// at any of the blanks just before it, finds the same token and the same rest
// as splitting the text there would.
void TokenizedLine::split() {
    token_from_.assign(text_.size(), 0);
    auto blank = [this](std::size_t at) { return text_[at] == ' ' || text_[at] == '\t'; };
    std::string token;
    for (std::size_t from = 0;;) {
        std::size_t start = from;
        while (start < text_.size() && blank(start)) ++start;
        if (start == text_.size()) break;
        std::string_view rest =
            split_token(std::string_view(text_).substr(start), token, std::string::npos);
        LineToken& t = tokens_.emplace_back();
        t.start = static_cast<std::uint32_t>(start);
        t.rest = static_cast<std::uint32_t>(rest.data() - text_.data());
        t.text = token;
        std::size_t first = start;
        while (first > 0 && blank(first - 1)) --first;
        std::fill(token_from_.begin() + static_cast<std::ptrdiff_t>(first),
                  token_from_.begin() + static_cast<std::ptrdiff_t>(start) + 1,
                  static_cast<std::uint32_t>(tokens_.size()));
        from = t.rest;
    }
    split_ = true;
}

LineToken* TokenizedLine::token_at(std::string_view source) {
    // A line longer than command lines are is split as it is read, rather
    // than kept a few times over in tokens.
    if (text_.size() > MAX_KEPT_LENGTH) return nullptr;
    // The rest of this line ends where the line does.
    if (source.empty() || source.size() > text_.size() ||
        source.data() + source.size() != text_.data() + text_.size())
        return nullptr;
    if (!split_) split();
    const std::uint32_t index = token_from_[text_.size() - source.size()];
    return index != 0 ? &tokens_[index - 1] : nullptr;
}

namespace {

// A token's value, through what it found when evaluated before.
bool evaluate_line_token(LineToken& t, std::string& value) {
    // A token may be empty (a "~" that ends the line).
    if (t.text.empty()) return evaluate_token(t.text, value);
    const std::string_view name = std::string_view(t.text).substr(1);
    switch (t.text[0]) {
        case '%':
            if (!t.found || t.found_in != user_variable_layout) {
                t.user = find_user_variable(name);
                t.found = true;
                t.found_in = user_variable_layout;
            }
            if (t.user != nullptr && t.user->has_value)
                value = t.user->value;
            else
                value = ERROR_VALUE;
            return true;
        case '$':
            if (!t.found) {
                t.env = find_env_variable(name);
                t.found = true;
            }
            if (t.env != nullptr)
                value = t.env->get();
            else
                value = ERROR_VALUE;
            return true;
        case '&':
            if (!t.found) {
                t.function = find_function(name);
                t.found = true;
            }
            return evaluate_nested(t.text, t.function, value);
        default:
            return evaluate_token(t.text, value);
    }
}

// The token the executing command line reads next, when it is one of a
// tokenized line's.
LineToken* next_line_token() {
    return current_tokens != nullptr ? current_tokens->token_at(line_cursor) : nullptr;
}

// The command a word read from the token names, looked up again only when
// another table has been installed since.
CommandFunction command_named(LineToken* t, const std::string& word) {
    // Only a plain word stands for itself: a variable or a function (whose
    // token keeps what it found for its evaluation) names whatever it
    // evaluates to this time.
    if (t == nullptr || t->text.empty() || special_first(t->text[0]) || t->text != word)
        return find_command(word);
    const std::span<const NamedCommand> table = named_commands();
    if (!t->found || t->command_table != table.data() || t->command_table_size != table.size()) {
        t->command = find_command(word);
        t->found = true;
        t->command_table = table.data();
        t->command_table_size = table.size();
    }
    return t->command;
}

}  // namespace

int command_line_reader(std::string& value, std::size_t /*size*/) {
    if (LineToken* t = next_line_token()) {
        line_cursor = std::string_view(current_tokens->text()).substr(t->rest);
        bool ok =
            t->text.size() < ARGUMENT_SIZE
                ? evaluate_line_token(*t, value)
                : evaluate_token(std::string_view(t->text).substr(0, ARGUMENT_SIZE - 1), value);
        if (!ok) value.clear();
        return ok ? TRUE : FALSE;
    }
    std::string token;
    line_cursor = next_token(line_cursor, token, ARGUMENT_SIZE);
    if (!evaluate_token(token, value)) {
        value.clear();
        return FALSE;
    }
    return TRUE;
}

std::string_view next_token(std::string_view source, std::string& token, std::size_t size) {
    const std::size_t limit = size == 0 ? 0 : size - 1;
    if (current_tokens != nullptr)
        if (const LineToken* t = current_tokens->token_at(source)) {
            token.assign(t->text, 0, std::min(limit, t->text.size()));
            return std::string_view(current_tokens->text()).substr(t->rest);
        }
    return split_token(source, token, limit);
}

bool evaluate_token(std::string_view token, std::string& value) {
    if (token.empty()) {
        value.clear();
        return true;
    }
    switch (token[0]) {
        case '$':
            value = env_value(token.substr(1));
            return true;
        case '%':
            value = user_value(token.substr(1));
            return true;
        case '"':
            value.assign(token.substr(1));
            return true;
        case '!':
        case '*':
            return false;
        case '&':
            return evaluate_nested(token, find_function(token.substr(1)), value);
        case '@':
        case '#':
            return evaluate_nested(token, nullptr, value);
        default:
            value.assign(token);
            return true;
    }
}

int read_macro_argument(std::string& destination) {
    return next_command_line_argument(destination, ARGUMENT_SIZE);
}

int read_variable_name(std::string_view prompt, std::string& name, std::size_t size) {
    if (!from_command_line) return ask_reply(prompt, name, size);
    line_cursor = next_token(line_cursor, name, size);
    return TRUE;
}

int run_command_line(std::string_view text) {
    if (skip_level != 0) return TRUE;
    const std::string_view saved_cursor = line_cursor;
    line_cursor = text;
    last_command_flags = this_command_flags;
    this_command_flags = 0;

    std::string word;
    LineToken* word_token = next_line_token();
    int status = read_macro_argument(word);
    if (status != TRUE) {
        run_restoring(saved_cursor);
        return status;
    }
    int f = FALSE;
    int n = 1;
    if (!looks_like_word(word)) {
        std::string count;
        if (!evaluate_token(word, count)) {
            run_restoring(saved_cursor);
            return FALSE;
        }
        f = TRUE;
        n = to_int(count);
        word_token = next_line_token();
        status = read_macro_argument(word);
        if (status != TRUE) {
            run_restoring(saved_cursor);
            return status;
        }
    }

    KeyBinding binding;
    if (CommandFunction fn = command_named(word_token, word)) {
        binding.kind = BIND_COMMAND;
        binding.command = fn;
    } else if (Buffer* procedure = find_buffer("[" + word + "]", false, 0)) {
        binding.kind = BIND_PROCEDURE;
        binding.procedure = procedure;
    } else {
        message("[No such function]");
        run_restoring(saved_cursor);
        return FALSE;
    }
    const bool saved_flag = from_command_line;
    from_command_line = true;
    // A line typed at the prompt is one step of undo; the lines of a
    // procedure join the step of whatever ran the procedure.
    status = run_binding(binding, f, n, !saved_flag && procedure_depth() == 0);
    command_status = status;
    from_command_line = saved_flag;
    run_restoring(saved_cursor);
    return status;
}

int execute_command_line(int /*f*/, int /*n*/) {
    std::string line;
    // An empty line runs too, and names no command.
    if (ask_reply(": ", line, COMMAND_LINE_SIZE) == ABORT) return ABORT;
    skip_level = 0;
    return run_command_line(line);
}

int execute_named_command(int f, int n) {
    if (!from_command_line) {
        CommandFunction fn = ask_command_name(": ");
        if (fn == nullptr) {
            message("[No such function]");
            return FALSE;
        }
        return fn(f, n);
    }
    std::string name;
    if (read_macro_argument(name) != TRUE || is_error(name)) return FALSE;
    CommandFunction fn = find_command(name);
    if (fn == nullptr) {
        message("[No such function]");
        return FALSE;
    }
    // The command asks for its own arguments.
    from_command_line = false;
    int status = fn(f, n);
    from_command_line = true;
    return status;
}

void reset_command_line_state() {
    line_cursor = {};
    skip_level = 0;
    command_status = TRUE;
    evaluation_depth = 0;
    nested_too_deeply = false;
    current_tokens = nullptr;
}

const StateReset command_lines_state_reset{Floor::MACRO, "command lines", reset_command_line_state};

}  // namespace kelva
