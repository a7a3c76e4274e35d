// Placeholders until this file is written.
#include "commands/words.h"

#include "core/commands.h"
#include "display/message.h"
#include "terminal/terminal.h"
#include "text/records.h"

namespace kelva {

namespace {

int command_not_available(const char* name) {
    if (term != nullptr) term->beep();
    message("[%s is not available yet]", name);
    return FALSE;
}

}  // namespace

#define PENDING_COMMAND(function, name) \
    int function(int, int) { return command_not_available(name); }

PENDING_COMMAND(previous_word, "previous-word")
PENDING_COMMAND(next_word, "next-word")
PENDING_COMMAND(end_of_word, "end-of-word")
PENDING_COMMAND(case_word_upper, "case-word-upper")
PENDING_COMMAND(case_word_lower, "case-word-lower")
PENDING_COMMAND(case_word_capitalize, "case-word-capitalize")
PENDING_COMMAND(delete_next_word, "delete-next-word")
PENDING_COMMAND(delete_previous_word, "delete-previous-word")
PENDING_COMMAND(wrap_word, "wrap-word")
PENDING_COMMAND(fill_paragraph, "fill-paragraph")
PENDING_COMMAND(kill_paragraph, "kill-paragraph")
PENDING_COMMAND(count_words, "count-words")

bool is_word_char(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace kelva
