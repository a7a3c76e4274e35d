// Prompts on the message line: the free-text reply with its editing keys, the
// name prompts that complete buffer, command and file names, and the small
// echo routines that prompts and the searches use to show typed text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_table.h"
#include "text/keys.h"
#include "text/records.h"

namespace kelva {

extern KeyCode sterm;   // $sterm: ends search prompts, completes names; the meta key at start
extern KeyCode isterm;  // $isterm: ends the incremental search; the meta key at start

enum CompletionKind {
    COMPLETE_BUFFER = 0,
    COMPLETE_COMMAND = 1,
    COMPLETE_FILE = 2,
    COMPLETE_LIST = 3,  // the names in completion_names
};
// The names a COMPLETE_LIST prompt completes, set by its caller for the prompt.
extern const std::vector<std::string>* completion_names;

// Storage of a name reply with its terminator: a reply holds one character
// less, which is what a buffer name or a file name may have.
constexpr std::size_t NAME_REPLY_SIZE = MAX_NAME + 1;
constexpr std::size_t FILE_REPLY_SIZE = MAX_FILE_NAME + 1;

// Writes the text after the prompt, only when $disinp is on.
void echo_input(std::string_view text);
// Writes the text after the prompt, only when $discmd is on.
void echo_text(std::string_view text);
// Writes one character in its visible form ("<NL>" for a carriage return, "^"
// and a letter for other control characters) and flushes; the columns used.
int echo_char(int c);
// The same for one character (text/utf8.h), in its visible form.
int echo_character(std::string_view ch);
// Writes the text with echo_char from the column of the message line on;
// when the column reaches the limit with text left, writes "$" and stops.
// The column after the text.
int echo_limited(std::string_view text, int column, int limit);
// Shows prompt, "[current]" when current is not empty, and "<key>: " with the
// terminator's name; the column where typing echoes (0 while $discmd is off).
int prompt_with_terminator(std::string_view prompt, std::string_view current, KeyCode terminator);

// Reads a reply of at most size - 1 characters until the terminator key: TRUE
// for a non-empty reply (or ^K, which empties it), FALSE for an empty one,
// ABORT for the abort key.
int read_reply(std::string& reply, std::size_t size, KeyCode terminator);
// A free-text argument ended by Enter: prompted for, or the next argument of
// the executing command line.
int ask_reply(std::string_view prompt, std::string& reply, std::size_t size);

// Prompts for a name of the kind with completion; the reply holds fewer than
// maximum characters (and never more than a file name may have). The result
// is the shared completion reply, valid until the next name prompt, or
// nullptr when the prompt was aborted.
const char* complete_name(std::string_view prompt, std::string_view default_name,
                          CompletionKind kind, std::size_t maximum);
// The command named at the prompt, or nullptr.
CommandFunction ask_command_name(std::string_view prompt);
// The buffer named at the prompt, created when create is set; nullptr when
// aborted, empty or not found.
Buffer* ask_buffer(std::string_view prompt, std::string_view default_name, bool create);
// A file name, with the current buffer's file name as default; nullptr when
// aborted, or after "%File name too long" for a name of more than
// MAX_FILE_NAME characters.
const char* ask_file_name(std::string_view prompt);

void reset_prompt_state();

}  // namespace kelva
