// Everything a prompt echoes goes through message_putc, which also keeps the
// text in last_message; term_col is kept in step here, so that the redisplay
// and the next message know where the cursor really is. A backspace moves the
// cursor back, which is how typed characters are erased again.
//
// Name prompts share one reply. Its storage is sized for the longest file
// name, and every way text enters it (typing, completion, the "~" and "$"
// expansions, a default, a command-line argument) stops at the caller's limit,
// which is never above that size.
#include "core/prompts.h"

#include <pwd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/arguments.h"
#include "core/bindings.h"
#include "core/buffer_clear.h"
#include "core/command_loop.h"
#include "core/directory.h"
#include "core/input.h"
#include "display/display.h"
#include "display/hint_line.h"
#include "display/message.h"
#include "display/windows.h"
#include "terminal/terminal.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/state.h"
#include "text/utf8.h"

namespace kelva {

KeyCode sterm = KEY_CTRL | '[';
KeyCode isterm = KEY_CTRL | '[';
const std::vector<std::string>* completion_names = nullptr;

namespace {

constexpr int BACKSPACE = 8;
constexpr int TAB = 9;
constexpr int LINE_FEED = 10;
constexpr int CARRIAGE_RETURN = 13;
constexpr int CTRL_U = 21;
constexpr int DELETE = 127;
constexpr KeyCode KEY_BACKSPACE = KEY_CTRL | 'H';
constexpr KeyCode KEY_DELETE = KEY_CTRL | '?';
constexpr KeyCode KEY_KILL_REPLY = KEY_CTRL | 'K';
constexpr KeyCode KEY_ERASE_REPLY = KEY_CTRL | 'U';
constexpr KeyCode KEY_RETURN = KEY_CTRL | 'M';
constexpr KeyCode KEY_ESCAPE = KEY_CTRL | '[';
constexpr int TERMINATOR_ECHO_LIMIT = 64;
constexpr const char* COMPLETION_LIST = "[Completion list]";

std::string completion_reply;

void put_echo(int c) { term_col = std::max(0, term_col + message_putc(c)); }

// The prompt's own output ("\b \b", "<NL>"), sent as it is.
void put_echo(std::string_view text) {
    for (char c : text) put_echo(static_cast<unsigned char>(c));
}

// Text from data or typed by the user, in its visible form.
int put_data(std::string_view text) { return message_put_text(text); }

// The columns a character of a reply is echoed with.
int echo_width(std::string_view ch) {
    if (ch.size() == 1 && ch[0] == CARRIAGE_RETURN) return 4;
    return char_columns(ch);
}

// Takes the last character off a reply, and off the screen when it was shown.
void unput_reply_char(std::string& reply, bool shown) {
    std::size_t start = previous_char(reply, reply.size());
    int width = echo_width(std::string_view(reply).substr(start));
    reply.erase(start);
    if (shown) message_unput(width);
}

void flush_terminal() {
    if (term != nullptr) term->flush();
}

void beep() {
    if (term != nullptr) term->beep();
}

int message_row() { return term != nullptr ? term->last_row : 0; }

std::size_t reply_limit(std::size_t size) { return size == 0 ? 0 : size - 1; }

// read_reply's erasing of its last character, over as many columns as the
// character was shown with.
void erase_reply_char(std::string& reply) {
    // Nothing was shown for the character when input is not echoed.
    unput_reply_char(reply, disinp);
    if (disinp) flush_terminal();
}

// A character of several bytes fits whole or not at all.
void store_reply_char(std::string& reply, std::size_t limit, std::string_view ch) {
    if (ch.empty() || reply.size() + ch.size() > limit) return;
    reply += ch;
    if (ch.size() == 1 && ch[0] == CARRIAGE_RETURN) {
        echo_input("<NL>");
    } else if (disinp) {
        put_data(ch);
    }
    flush_terminal();
}

void store_reply_key(std::string& reply, std::size_t limit, KeyCode c) {
    if (c & (KEY_MOUSE | KEY_FN)) {
        // A quoted function or mouse key stands for its name, all or nothing.
        std::string name = key_to_text(c);
        if (reply.size() + name.size() > limit) return;
        reply += name;
        echo_input(name);
        flush_terminal();
        return;
    }
    store_reply_char(reply, limit, read_char_tail(key_to_char(c) & 0xFF));
}

// The prompt of a name prompt, with the text typed so far after it.
void show_name_prompt(std::string_view prompt, std::string_view default_name, CompletionKind kind,
                      std::string_view typed) {
    if (!discmd) move_cursor(message_row(), 0);
    if (kind == COMPLETE_COMMAND)
        message("%s%s", prompt, typed);
    else if (!default_name.empty())
        message("%s[%s]: %s", prompt, default_name, typed);
    else
        message("%s: %s", prompt, typed);
}

template <typename Fn>
void for_each_name(CompletionKind kind, std::string_view typed, Fn fn) {
    switch (kind) {
        case COMPLETE_COMMAND:
            for (const NamedCommand& entry : named_commands()) fn(std::string_view(entry.name));
            break;
        case COMPLETE_BUFFER:
            for (Buffer* b = buffer_list; b != nullptr; b = b->next) fn(b->name.view());
            break;
        case COMPLETE_FILE:
            for (auto entry = first_directory_entry(typed); entry; entry = next_directory_entry())
                fn(std::string_view(*entry));
            break;
        case COMPLETE_LIST:
            if (completion_names != nullptr)
                for (const std::string& name : *completion_names) fn(std::string_view(name));
            break;
    }
}

void append_reply(std::string& reply, std::string_view text) {
    reply += text;
    put_data(text);
}

void erase_reply(std::string& reply) {
    while (!reply.empty()) unput_reply_char(reply, true);
}

void replace_reply(std::string& reply, std::string_view text) {
    erase_reply(reply);
    append_reply(reply, text);
    flush_terminal();
}

// The longest start of text, no longer than limit, that ends on a character boundary.
std::size_t whole_chars(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = next_char(text, i);
        if (next > limit) break;
        end = i = next;
    }
    return end;
}

// Command and buffer names: extends the reply while all the names it begins
// agree on the next character. True when it is now one whole name.
bool complete_listed_name(std::string& reply, CompletionKind kind, std::size_t limit) {
    // The names agree byte by byte; what they added is shown once it is
    // known, so that a character of several bytes is shown whole.
    const std::size_t shown = reply.size();
    struct ShowAdded {
        std::string& reply;
        std::size_t from;
        ~ShowAdded() {
            if (reply.size() > from) {
                put_data(std::string_view(reply).substr(from));
                flush_terminal();
            }
        }
    } show_added{reply, shown};
    for (bool first = true;; first = false) {
        const std::size_t at = reply.size();
        bool matched = false;
        bool agree = true;
        int next = 0;
        for_each_name(kind, reply, [&](std::string_view name) {
            if (!name.starts_with(reply)) return;
            int c = at < name.size() ? static_cast<unsigned char>(name[at]) : 0;
            if (!matched)
                next = c;
            else if (c != next)
                agree = false;
            matched = true;
        });
        if (!matched) {
            if (first) beep();
            return false;
        }
        // Names are unique, so agreeing on the end means one name is left.
        if (!agree) return false;
        if (next == 0) return true;
        if (reply.size() >= limit) return false;
        reply.push_back(static_cast<char>(next));
    }
}

enum class FileCompletion { NONE, WHOLE_NAME, DIRECTORY };

// File names: extends the reply to what all the entries it begins have in
// common, when they agree on the character after it.
FileCompletion complete_file_name(std::string& reply, std::size_t limit) {
    const std::size_t at = reply.size();
    std::string proposal;
    int matches = 0;
    for (auto entry = first_directory_entry(reply); entry; entry = next_directory_entry()) {
        if (!entry->starts_with(reply)) continue;
        if (++matches == 1) {
            proposal = *entry;
            continue;
        }
        auto char_at = [at](const std::string& s) { return at < s.size() ? s[at] : '\0'; };
        if (char_at(proposal) != char_at(*entry)) return FileCompletion::NONE;
        auto mismatch =
            std::mismatch(proposal.begin(), proposal.end(), entry->begin(), entry->end());
        proposal.erase(mismatch.first, proposal.end());
    }
    if (matches == 0) {
        beep();
        return FileCompletion::NONE;
    }
    const std::size_t end = std::max(at, whole_chars(proposal, limit));
    append_reply(reply, std::string_view(proposal).substr(at, end - at));
    flush_terminal();
    // A name cut by the limit is not the name of the entry.
    if (matches != 1 || reply != proposal) return FileCompletion::NONE;
    return reply.ends_with('/') ? FileCompletion::DIRECTORY : FileCompletion::WHOLE_NAME;
}

// HOME with its last component replaced by the name.
std::string beside_home(std::string home, std::string_view name) {
    while (home.size() > 1 && home.ends_with('/')) home.pop_back();
    std::size_t slash = home.rfind('/');
    home.erase(slash == std::string::npos ? 0 : slash + 1);
    return home + std::string(name);
}

// The directory a "/" typed after the reply names, when the reply is "~",
// "~user" or "$VARIABLE"; false when the "/" is an ordinary character.
bool expansion_of(const std::string& reply, std::string& directory) {
    if (reply.starts_with('~')) {
        const char* home = std::getenv("HOME");
        if (home == nullptr) return false;
        std::string user = reply.substr(1);
        directory.clear();
        if (!user.empty()) {
            if (const passwd* pw = getpwnam(user.c_str()); pw != nullptr && pw->pw_dir != nullptr)
                directory = pw->pw_dir;
            else
                directory = beside_home(home, user);
        } else {
            directory = home;
        }
    } else if (reply.size() >= 2 && reply.starts_with('$')) {
        const char* value = std::getenv(reply.c_str() + 1);
        directory = value != nullptr ? value : "";
    } else {
        return false;
    }
    if (!directory.ends_with('/')) directory += '/';
    return true;
}

void show_completion_list(std::string_view prompt, std::string_view default_name,
                          CompletionKind kind, const std::string& reply) {
    Buffer* list = find_buffer(COMPLETION_LIST, true, BUF_INVISIBLE);
    if (list == nullptr || clear_buffer(list) != TRUE) {
        abort_command(FALSE, 1);
        return;
    }
    // Listed by name in byte order, whatever order the names come in.
    std::vector<std::string> names;
    for_each_name(kind, reply, [&](std::string_view name) {
        if (name.starts_with(reply)) names.emplace_back(name);
    });
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (append_line(list, name) != TRUE) break;
    popup_buffer(list);
    update(true);
    show_name_prompt(prompt, default_name, kind, reply);
}

}  // namespace

void echo_input(std::string_view text) {
    if (disinp) put_data(text);
}

void echo_text(std::string_view text) {
    if (discmd) put_data(text);
}

int echo_char(int c) {
    const char byte = static_cast<char>(c);
    return echo_character(std::string_view(&byte, 1));
}

int echo_character(std::string_view ch) {
    int columns;
    if (ch.size() == 1 && ch[0] == CARRIAGE_RETURN) {
        put_echo("<NL>");
        columns = 4;
    } else {
        columns = put_data(ch);
    }
    flush_terminal();
    return columns;
}

int echo_limited(std::string_view text, int column, int limit) {
    move_cursor(message_row(), column);
    for (std::size_t i = 0; i < text.size();) {
        if (column >= limit) {
            put_echo('$');
            return column + 1;
        }
        std::size_t end = next_char(text, i);
        column += echo_character(text.substr(i, end - i));
        i = end;
    }
    return column;
}

int prompt_with_terminator(std::string_view prompt, std::string_view current, KeyCode terminator) {
    if (!discmd) return 0;
    message("%s", prompt);
    if (!current.empty()) {
        put_echo('[');
        echo_limited(current, term_col, TERMINATOR_ECHO_LIMIT);
        put_echo(']');
    }
    put_echo('<');
    if (terminator == KEY_RETURN)
        put_echo("NL");
    else if (terminator == KEY_ESCAPE)
        put_echo("META");
    else
        put_echo(key_to_text(terminator));
    put_echo(">: ");
    move_cursor(message_row(), term_col);
    flush_terminal();
    return term_col;
}

int read_reply(std::string& reply, std::size_t size, KeyCode terminator) {
    const HintScope hints(HINT_REPLY, terminator);
    const std::size_t limit = reply_limit(size);
    reply.clear();
    bool quoted = false;
    for (;;) {
        KeyCode c = read_key();
        if (!quoted) {
            if (c == terminator) {
                message_erase();
                return reply.empty() ? FALSE : TRUE;
            }
            if (c == abort_key) {
                abort_command(FALSE, 1);
                flush_terminal();
                return ABORT;
            }
            if (c == PASTE_KEY) {
                const std::string pasted = take_pasted_text();
                for (std::size_t i = 0; i < pasted.size();) {
                    std::size_t end = next_char(pasted, i);
                    store_reply_char(reply, limit, std::string_view(pasted).substr(i, end - i));
                    i = end;
                }
                continue;
            }
            if (c & (KEY_MOUSE | KEY_FN)) continue;
            if (c == KEY_BACKSPACE || c == KEY_DELETE) {
                if (!reply.empty()) erase_reply_char(reply);
                continue;
            }
            if (c == KEY_KILL_REPLY) {
                reply.clear();
                message("");
                flush_terminal();
                return TRUE;
            }
            if (c == KEY_ERASE_REPLY) {
                while (!reply.empty()) erase_reply_char(reply);
                continue;
            }
            if (c == quote_key) {
                quoted = true;
                continue;
            }
        }
        quoted = false;
        store_reply_key(reply, limit, c);
    }
}

int ask_reply(std::string_view prompt, std::string& reply, std::size_t size) {
    return read_argument(prompt, reply, size, char_to_key(CARRIAGE_RETURN));
}

const char* complete_name(std::string_view prompt, std::string_view default_name,
                          CompletionKind kind, std::size_t maximum) {
    // A file name may take one character more than it can have, so that a
    // name too long is seen and refused rather than cut.
    const std::size_t most = kind == COMPLETE_FILE ? FILE_REPLY_SIZE + 1 : FILE_REPLY_SIZE;
    const std::size_t limit = reply_limit(std::min(maximum, most));
    std::string& reply = completion_reply;
    if (from_command_line) {
        if (next_command_line_argument(reply, limit + 1) != TRUE) return nullptr;
        return reply.c_str();
    }
    reply.clear();
    const HintScope hints(HINT_NAME);
    show_name_prompt(prompt, default_name, kind, reply);
    for (;;) {
        KeyCode c = read_key();
        int ch = key_to_char(c);
        if (c == PASTE_KEY) {
            // A pasted name: its first line, as it stands, in whole characters.
            const std::string pasted = take_pasted_text();
            std::size_t n = 0;
            while (n < pasted.size() && static_cast<unsigned char>(pasted[n]) >= 0x20 &&
                   pasted[n] != 0x7F)
                ++n;
            std::string_view line = std::string_view(pasted).substr(0, n);
            std::size_t room = limit > reply.size() ? limit - reply.size() : 0;
            append_reply(reply, line.substr(0, whole_chars(line, room)));
            flush_terminal();
            continue;
        }
        if (c & (KEY_MOUSE | KEY_FN)) continue;
        if (ch == LINE_FEED || ch == CARRIAGE_RETURN) {
            if (reply.empty()) reply = default_name.substr(0, limit);
            return reply.c_str();
        }
        if (c == abort_key) {
            abort_command(FALSE, 1);
            flush_terminal();
            return nullptr;
        }
        if (ch == BACKSPACE || ch == DELETE) {
            if (!reply.empty()) {
                unput_reply_char(reply, true);
                flush_terminal();
            }
            continue;
        }
        if (ch == CTRL_U) {
            erase_reply(reply);
            flush_terminal();
            continue;
        }
        if (ch == ' ' || ch == TAB || c == sterm) {
            if (!reply.empty()) {
                if (kind == COMPLETE_FILE) {
                    FileCompletion done = complete_file_name(reply, limit);
                    if (done == FileCompletion::WHOLE_NAME) return reply.c_str();
                    // A directory waits for more: its contents complete next.
                    if (done == FileCompletion::DIRECTORY) continue;
                } else if (complete_listed_name(reply, kind, limit)) {
                    return reply.c_str();
                }
            }
            show_completion_list(prompt, default_name, kind, reply);
            continue;
        }
        if (kind == COMPLETE_FILE && ch == '/') {
            std::string directory;
            if (expansion_of(reply, directory)) {
                // A directory that does not fit the reply is refused, not cut.
                if (directory.size() > limit)
                    beep();
                else
                    replace_reply(reply, directory);
                continue;
            }
        }
        if (ch == '?') {
            show_completion_list(prompt, default_name, kind, reply);
            continue;
        }
        if (ch > ' ' && ch <= 0xFF) {
            std::string typed = read_char_tail(ch);
            if (reply.size() + typed.size() <= limit) {
                append_reply(reply, typed);
                flush_terminal();
            }
        }
    }
}

CommandFunction ask_command_name(std::string_view prompt) {
    const char* name = complete_name(prompt, "", COMPLETE_COMMAND, NAME_REPLY_SIZE);
    return name != nullptr ? find_command(name) : nullptr;
}

Buffer* ask_buffer(std::string_view prompt, std::string_view default_name, bool create) {
    const char* name = complete_name(prompt, default_name, COMPLETE_BUFFER, NAME_REPLY_SIZE);
    // A buffer without a name could never be named again.
    if (name == nullptr || *name == '\0') return nullptr;
    return find_buffer(name, create, 0);
}

const char* ask_file_name(std::string_view prompt) {
    std::string_view default_name =
        current_buffer != nullptr ? current_buffer->file_name.view() : std::string_view();
    const char* name = complete_name(prompt, default_name, COMPLETE_FILE, FILE_REPLY_SIZE + 1);
    if (name != nullptr && std::string_view(name).size() > MAX_FILE_NAME) {
        message("%%File name too long");
        return nullptr;
    }
    return name;
}

void reset_prompt_state() {
    completion_reply.clear();
    completion_reply.shrink_to_fit();
    sterm = isterm = KEY_CTRL | '[';
    completion_names = nullptr;
}

const StateReset prompts_state_reset{Floor::CORE, "prompts", reset_prompt_state};

}  // namespace kelva
