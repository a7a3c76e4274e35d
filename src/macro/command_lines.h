// Command lines: one line of macro text holding an optional repeat count, the
// name of a command or stored procedure, and the command's arguments. The
// tokeniser splits it, the evaluator gives each token its value, and the
// argument reader installed in core/arguments.h hands the values to the
// commands while a line executes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_table.h"

namespace kelva {

struct EnvVariable;
struct MacroFunction;
struct UserVariable;

// One token of a tokenized line, with what evaluating it found: the entry
// its name reads, kept while the things it was found among stay as they were.
struct LineToken {
    std::uint32_t start = 0;  // where its first character is
    std::uint32_t rest = 0;   // where the text after it begins
    std::string text;         // whole: a reader cuts it to its own size
    // Found when it was last evaluated or named a command.
    bool found = false;
    std::uint64_t found_in = 0;  // the user variables' layout it was found in
    union {
        UserVariable* user;
        const EnvVariable* env;
        const MacroFunction* function;
        CommandFunction command;
    };
    // The command table the command was found in.
    const void* command_table = nullptr;
    std::size_t command_table_size = 0;
    LineToken() : user(nullptr) {}
};

// A command line kept with its tokens, for text that runs again and again (the
// lines of a procedure): while it executes, every token read from it is taken
// from here rather than split off the text once more.
class TokenizedLine {
public:
    // The text it holds; its tokens are found when first asked for.
    void assign(std::string_view text);
    const std::string& text() const { return text_; }
    // The token that reading the source finds, when the source is the rest of
    // this line from some token's start (blanks before it allowed); nullptr
    // otherwise.
    LineToken* token_at(std::string_view source);

private:
    void split();

    std::string text_;
    std::vector<LineToken> tokens_;
    // For each offset of the text, 1 + the index of the token a read from
    // there finds (a token's start, or a blank before it); 0 for none.
    std::vector<std::uint32_t> token_from_;
    bool split_ = false;
};

// The unread rest of the command line being executed (empty when none is).
extern std::string_view line_cursor;
// Depth of false conditional blocks being skipped; command lines do nothing
// while it is not 0.
extern int skip_level;
// $status: the status of the last command run from a command line.
extern int command_status;

// Splits one token off the source into token (at most size - 1 characters
// kept) and returns the rest of the source after the character that ended it.
std::string_view next_token(std::string_view source, std::string& token, std::size_t size);

// The value of a token; false when the token has none (a directive, a label,
// an aborted prompt, a missing buffer).
bool evaluate_token(std::string_view token, std::string& value);

// The next argument of the executing command line, evaluated and cut to the
// argument size: TRUE, or FALSE when it has no value.
int read_macro_argument(std::string& destination);

// The next token of the executing command line as it stands, unevaluated
// (variable names): read from the command line while one executes, else
// asked for with the prompt.
int read_variable_name(std::string_view prompt, std::string& name, std::size_t size);

// Executes one command line; its status.
int run_command_line(std::string_view text);

// The line whose tokens are read while line_cursor views its text; none
// when nullptr.
extern TokenizedLine* current_tokens;
// Makes the line the one whose tokens are read for as long as it lives.
class TokensInUse {
public:
    explicit TokensInUse(TokenizedLine* line) : saved_(current_tokens) { current_tokens = line; }
    ~TokensInUse() { current_tokens = saved_; }
    TokensInUse(const TokensInUse&) = delete;
    TokensInUse& operator=(const TokensInUse&) = delete;

private:
    TokenizedLine* saved_;
};

int execute_command_line(int f, int n);
int execute_named_command(int f, int n);

// The command-line half of the argument reader: evaluates the next argument
// of the executing command line into value (TRUE), or FALSE.
int command_line_reader(std::string& value, std::size_t size);
void reset_command_line_state();

}  // namespace kelva
