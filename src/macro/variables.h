// Variables of the macro language: the fixed table of "$" environment
// variables through which macros read and change the editor's state, and the
// "%" user variables, global or local to a running procedure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

struct Buffer;

// The settings: the language's own and the editor's newer ones ($utf8,
// $escwait, the clipboard, places, colouring, undo history ...), one row each
// in the table of variables.cpp.
constexpr std::size_t NUM_ENV_VARIABLES = 111;
// A user variable's name is kept in 15 characters.
constexpr std::size_t MAX_USER_NAME = 15;
// The longest variable name a command reads, its sigil included.
constexpr std::size_t MAX_VARIABLE_NAME = 16;
constexpr std::size_t GLOBAL_SCOPE_SIZE = 512;

enum VariableKind : std::uint8_t { VAR_BOOL, VAR_INT, VAR_TEXT, VAR_KEY, VAR_HOOK };

// One environment variable: its reading rule and its setting rule (none for a
// read-only one, which ignores assignments). A setter's bounds and side
// effects are its own; its result is the assignment's.
struct EnvVariable {
    const char* name;  // without the "$"
    VariableKind kind;
    std::string (*get)();
    int (*set)(std::string_view value);
};

// The table in ascending byte order of name.
extern const std::array<EnvVariable, NUM_ENV_VARIABLES> env_variables;

struct UserVariable {
    std::array<char, MAX_USER_NAME + 1> name{};  // empty: a free entry
    bool has_value = false;
    std::string value;

    std::string_view name_view() const { return name.data(); }
    bool free() const { return name[0] == '\0'; }
};

struct VariableScope {
    VariableScope* next = nullptr;  // the scope that was innermost before this one
    Buffer* owner = nullptr;        // the procedure's buffer; none for the global scope
    std::vector<UserVariable> entries;
};

// The innermost scope; the global scope is always the last of the chain.
extern VariableScope* innermost_scope;

enum VariableRefKind : std::uint8_t { REF_NONE, REF_ENV, REF_USER };

struct VariableRef {
    VariableRefKind kind = REF_NONE;
    std::size_t index = 0;
    VariableScope* scope = nullptr;
};

enum LookupMode { LOOKUP_ONLY = 0, LOOKUP_LOCAL = 1, LOOKUP_GLOBAL = 2 };

// Looks the name (with its sigil) up; LOOKUP_LOCAL creates a missing user
// variable in the innermost scope, LOOKUP_GLOBAL in the global scope. A name
// beginning "&ind" is replaced by the evaluated next argument of the command
// line, cut to size - 1 characters, and looked up again.
void lookup_variable(std::string& name, VariableRef& ref, std::size_t size, LookupMode mode);

// Stores the value: TRUE, or FALSE when a user variable receives "ERROR" (it
// is stored all the same) or a setting rule refuses it.
int assign_variable(const VariableRef& ref, std::string_view value);

// The reading rules; "ERROR" for a name that is not in the table, or an
// undeclared user variable or one without a value.
std::string env_value(std::string_view name);
std::string user_value(std::string_view name);
// The environment table's entry of that name, or nullptr.
const EnvVariable* find_env_variable(std::string_view name);

// Counts every change of where user variables are found: a scope made or
// left, a variable created. While it stays the same, a name is found in the
// same entry as before, so an entry found once may be kept and read again.
extern std::uint64_t user_variable_layout;

// The entry a user variable's name (without "%") reads, innermost scope
// first; nullptr when no scope declares it.
UserVariable* find_user_variable(std::string_view name);

// Procedures push a scope of their own for their locals and pop it when they end.
VariableScope* push_scope(Buffer* owner, std::size_t size);
void pop_scope();

// Settings owned by the macro language itself.
extern bool debug;        // $debug: procedures run under the debugger
extern std::string rval;  // $rval: the value returned by the last procedure
extern int random_seed;   // $seed

// The next number of the random generator, from 1 to 2147483646.
int next_random();

// The commands.
int set(int f, int n);
int global(int f, int n);
int local(int f, int n);
int display(int f, int n);
int describe_variables(int f, int n);

void init_variables();
void reset_variables_state();

}  // namespace kelva
