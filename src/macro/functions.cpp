// Each row of the function table computes its result from arguments that the
// evaluator has already read, so a function never decides which of its
// arguments are evaluated. Integer arithmetic is 32-bit and wraps: it is done
// on unsigned values, so that no overflow is undefined.
#include "macro/functions.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "commands/abbrevs.h"
#include "commands/search.h"
#include "core/bindings.h"
#include "core/buffer_clear.h"
#include "core/command_loop.h"
#include "core/input.h"
#include "display/message.h"
#include "display/windows.h"
#include "files/file_io.h"
#include "files/search_path.h"
#include "macro/command_lines.h"
#include "macro/values.h"
#include "macro/variables.h"
#include "text/buffers.h"
#include "text/chars.h"
#include "text/columns.h"
#include "text/keys.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/utf8.h"

namespace kelva {

namespace {

using Args = FunctionArguments;

// A text's number as to_int reads it. The plain counts that loops add and
// compare are read here directly: up to nine digits cannot overflow.
int num(const std::string& text) {
    const std::size_t n = text.size();
    if (n != 0 && n <= 9) {
        int value = 0;
        std::size_t i = 0;
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
        if (i == n) return value;
    }
    return to_int(text);
}
bool truth(const std::string& text) { return to_bool(text); }
std::string text(bool value) { return std::string(from_bool(value)); }
std::string text(int value) { return from_int(value); }

// bits and wrapped carry a value into unsigned arithmetic and back with its bit pattern unchanged:
// 2147483647 + 1 becomes 0x80000000, which wrapped turns into -2147483648.
std::uint32_t bits(int value) { return static_cast<std::uint32_t>(value); }
int wrapped(std::uint32_t value) { return static_cast<int>(value); }

// The limit counts bytes, not characters.
std::string cut(std::string value, std::size_t limit) {
    if (value.size() > limit) value.resize(limit);
    return value;
}

// Serves both &divide and &modulo, so that the two share their checks. Both special divisors must
// be dealt with before the operators are reached, since either would be undefined behaviour there.
std::string divide_or_modulo(const Args& a, bool modulo) {
    int x = num(a[0]);
    int y = num(a[1]);
    if (y == 0) {
        message("%%Division by Zero is illegal");
        return std::string(ERROR_VALUE);
    }
    // The one quotient that leaves 32 bits wraps to itself; its remainder is 0.
    if (x == INT_MIN && y == -1) return text(modulo ? 0 : INT_MIN);
    // Division truncates toward zero and the remainder takes the sign of x: -7 and 2 give -3 and
    // -1.
    return text(modulo ? x % y : x / y);
}

std::string group(const Args& a) {
    int n = num(a[0]);
    if (n < 0 || n > 9) return std::string(ERROR_VALUE);
    // The same length as MAX_RESULT, so the later cut in call_function leaves this text whole.
    return std::string(group_text(n).substr(0, 255));
}

std::string call(const Args& a) {
    Buffer* procedure = find_buffer("[" + a[0] + "]", false, 0);
    if (procedure == nullptr) return std::string(ERROR_VALUE);
    KeyBinding binding;
    binding.kind = BIND_PROCEDURE;
    binding.procedure = procedure;
    run_binding(binding, FALSE, 1, false);
    return rval;
}

// Evaluates twice: the argument's value is itself taken as a token. If %a holds the text %b, then
// &indirect %a gives the value of %b.
std::string indirect(const Args& a) {
    std::string value;
    if (!evaluate_token(a[0], value)) return std::string(ERROR_VALUE);
    return value;
}

// Accepts blanks, one optional sign, digits with at most one point, and blanks again. " -1.5 "
// passes, while "1.2.3" stops at its second point and "1e5" at the letter.
bool is_number(std::string_view s) {
    std::size_t i = 0;
    auto blanks = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    };
    blanks();
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool point = false;
    for (; i < s.size(); ++i) {
        if (s[i] == '.' && !point)
            point = true;
        else if (s[i] < '0' || s[i] > '9')
            break;
    }
    blanks();
    // Whatever stopped the scan early is still ahead of i, so a blank between digits, as in "1 2",
    // also fails here.
    return i == s.size();
}

// Positions count from 1, and a start outside the text is moved to its last character: "hello", 9,
// 3 gives "o".
std::string mid(const Args& a) {
    const auto length = static_cast<long long>(a[0].size());
    long long start = num(a[1]);
    long long count = num(a[2]);
    // This has to come before the step from 0 to 1: for an empty text it yields 0, which then
    // becomes 1 and is caught as past the end.
    if (start > length || start < 0) start = length;
    // Position 0 counts as the first character.
    if (start == 0) start = 1;
    // A negative count must not reach the cast below, where it would turn into a huge size. A
    // count that is merely too large needs no check, as substr stops at the end.
    if (count < 1 || start > length) return "";
    return a[0].substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

std::string left(const Args& a) {
    int n = num(a[1]);
    // Without this a negative n would become a huge size and give the whole text instead of none.
    if (n < 1) return "";
    return a[0].substr(0, static_cast<std::size_t>(n));
}

// A negative n gives the whole text here, unlike in left. "hello" and 2 give substr(3), which is
// "lo".
std::string right(const Args& a) {
    int n = num(a[1]);
    // Also keeps the subtraction below from going under zero, which would make substr throw.
    if (n < 0 || static_cast<std::size_t>(n) >= a[0].size()) return a[0];
    return a[0].substr(a[0].size() - static_cast<std::size_t>(n));
}

// The mark of the current window, or nullptr after the message.
const TextLine* window_mark(const std::string& arg, std::int32_t& offset) {
    // The range is tested before the mark arrays are indexed, because n comes straight from the
    // macro. On failure offset is left as it was, so callers look at the returned line first.
    int n = num(arg);
    if (n >= 0 && n < NMARKS && current_window->mark_line[static_cast<std::size_t>(n)] != nullptr) {
        offset = current_window->mark_offset[static_cast<std::size_t>(n)];
        return current_window->mark_line[static_cast<std::size_t>(n)];
    }
    message("No mark %d in this window", n);
    return nullptr;
}

// A missing mark gives -1 here but 0 in mark_line, besides the message.
std::string mark_column(const Args& a) {
    std::int32_t offset = 0;
    const TextLine* line = window_mark(a[0], offset);
    return text(line != nullptr ? column_at(line, offset) : -1);
}

std::string mark_line(const Args& a) {
    std::int32_t offset = 0;
    const TextLine* line = window_mark(a[0], offset);
    // The mark belongs to current_window but is counted in current_buffer, so this relies on the
    // window showing that buffer.
    return text(line != nullptr ? line_number(current_buffer, line) : 0);
}

std::string random_number(const Args& a) {
    // Widened before the sign is dropped, as the magnitude of INT_MIN does not fit an int. A
    // negative argument thus acts like its positive twin.
    std::int64_t range = std::llabs(static_cast<long long>(num(a[0])));
    // There is no number from 1 to 0.
    if (range == 0) return text(0);
    // For a range of 6, remainders 0 to 5 become 1 to 6.
    return text(static_cast<int>(next_random() % range + 1));
}

// Gives the position of the first match counted from 1, or 0 for none: "ca" in "abcabc" gives 3.
// An empty needle matches at 1 unless the searched text is empty too.
std::string sindex(const Args& a) {
    const std::string& hay = a[0];
    const std::string& needle = a[1];
    if (needle.empty()) return text(hay.empty() ? 0 : 1);
    // Case counts only when the current buffer has MODE_EXACT; with no current buffer it is
    // ignored.
    const bool exact = current_buffer != nullptr && current_buffer->has_mode(MODE_EXACT);
    auto same = [exact](char x, char y) {
        return exact ? x == y
                     : equal_ignoring_case(static_cast<unsigned char>(x),
                                           static_cast<unsigned char>(y));
    };
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), same);
    return text(it == hay.end() ? 0 : static_cast<int>(it - hay.begin()) + 1);
}

// Called for its effect on the case mapping, so the result is an empty text. Only the first byte
// of each argument is used, and if either is empty nothing changes.
std::string set_partner(const Args& a, bool lower) {
    if (a[0].empty() || a[1].empty()) return "";
    int c = static_cast<unsigned char>(a[0][0]);
    int partner = static_cast<unsigned char>(a[1][0]);
    if (lower)
        set_upper_partner(c, partner);
    else
        set_lower_partner(c, partner);
    return "";
}

std::string mapped(std::string s, int (*fn)(int)) {
    // Goes through unsigned char so that bytes above 127 reach fn as 128 to 255 and not as
    // negative numbers.
    for (char& c : s) c = static_cast<char>(fn(static_cast<unsigned char>(c)));
    return s;
}

// Treats the second and third arguments as parallel lists: "cab" with "abc" and "xy" gives "cxy",
// the c having no counterpart.
std::string xlate(const Args& a) {
    std::string s = a[0];
    for (char& c : s) {
        // Each character is looked up once, so a replacement is not translated again: "ab" with
        // "ab" and "ba" gives "ba". If the list repeats a character, its first place counts.
        std::size_t at = a[1].find(c);
        // A character of b beyond the end of c stays as it is.
        if (at != std::string::npos && at < a[2].size()) c = a[2][at];
    }
    return s;
}

// Only blanks and tabs at the end go; leading ones stay.
std::string trim(const Args& a) {
    std::string s = a[0];
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

}  // namespace

// A new row must go in its sorted place, differ from its neighbours within three letters, and come
// with a raised NUM_FUNCTIONS. Arity is the number of arguments call_function reads, so compute
// may use only that many. The table is constexpr so that its order can be checked while compiling.
constexpr std::array<MacroFunction, NUM_FUNCTIONS> macro_functions_table = {{
    {"abbrev", 1,
     [](const Args& a) {
         const std::string* expansion = find_abbreviation(a[0]);
         return expansion != nullptr ? *expansion : std::string();
     }},
    {"abs", 1,
     [](const Args& a) {
         int x = num(a[0]);
         // INT_MIN has no positive counterpart and comes back unchanged.
         return text(x < 0 ? wrapped(0u - bits(x)) : x);
     }},
    {"add", 2, [](const Args& a) { return text(wrapped(bits(num(a[0])) + bits(num(a[1])))); }},
    {"and", 2, [](const Args& a) { return text(truth(a[0]) && truth(a[1])); }},
    {"ascii", 1,
     [](const Args& a) {
         if (a[0].empty()) return text(0);
         char32_t cp = 0;
         if (code_point_of(a[0], cp)) return text(static_cast<int>(cp));
         // When code_point_of gives no code, the first byte is taken as a signed number: 0xE9
         // gives -23.
         return text(static_cast<int>(static_cast<signed char>(a[0][0])));
     }},
    {"band", 2, [](const Args& a) { return text(num(a[0]) & num(a[1])); }},
    {"bind", 1, [](const Args& a) { return key_binding_name(a[0]); }},
    {"bnot", 1, [](const Args& a) { return text(~num(a[0])); }},
    {"bor", 2, [](const Args& a) { return text(num(a[0]) | num(a[1])); }},
    {"bxor", 2, [](const Args& a) { return text(num(a[0]) ^ num(a[1])); }},
    {"call", 1, call},
    {"cat", 2, [](const Args& a) { return cut(a[0] + a[1], MAX_VALUE); }},
    {"chr", 1,
     [](const Args& a) {
         std::string c = character_of_code(num(a[0]));
         // Code 0 gives an empty text rather than one holding a zero byte.
         return c == std::string(1, '\0') ? std::string() : c;
     }},
    {"divide", 2, [](const Args& a) { return divide_or_modulo(a, false); }},
    {"env", 1,
     [](const Args& a) {
         // getenv gives a null pointer for a variable that is not set; that becomes an empty text,
         // not an error.
         const char* value = std::getenv(a[0].c_str());
         return cut(value != nullptr ? value : "", MAX_RESULT);
     }},
    {"equal", 2, [](const Args& a) { return text(num(a[0]) == num(a[1])); }},
    {"exist", 1, [](const Args& a) { return text(file_exists(a[0])); }},
    {"find", 1,
     [](const Args& a) { return cut(find_on_path(a[0], true).value_or(""), MAX_RESULT); }},
    {"greater", 2, [](const Args& a) { return text(num(a[0]) > num(a[1])); }},
    {"group", 1, group},
    {"gtc", 0, [](const Args&) { return key_to_text(read_command_key()); }},
    {"gtk", 0,
     [](const Args&) { return std::string(1, static_cast<char>(read_raw_key() & 0xFF)); }},
    {"indirect", 1, indirect},
    {"isnum", 1, [](const Args& a) { return text(is_number(a[0])); }},
    {"left", 2, left},
    {"length", 1, [](const Args& a) { return text(static_cast<int>(a[0].size())); }},
    {"less", 2, [](const Args& a) { return text(num(a[0]) < num(a[1])); }},
    {"lower", 1, [](const Args& a) { return mapped(a[0], to_lower); }},
    {"mid", 3, mid},
    {"mkcol", 1, mark_column},
    {"mkline", 1, mark_line},
    {"modulo", 2, [](const Args& a) { return divide_or_modulo(a, true); }},
    {"negate", 1, [](const Args& a) { return text(wrapped(0u - bits(num(a[0])))); }},
    {"not", 1, [](const Args& a) { return text(!truth(a[0])); }},
    {"or", 2, [](const Args& a) { return text(truth(a[0]) || truth(a[1])); }},
    {"reverse", 1, [](const Args& a) { return std::string(a[0].rbegin(), a[0].rend()); }},
    {"right", 2, right},
    {"rnd", 1, random_number},
    {"sequal", 2, [](const Args& a) { return text(a[0] == a[1]); }},
    {"sgreater", 2, [](const Args& a) { return text(a[0] > a[1]); }},
    {"sindex", 2, sindex},
    {"sless", 2, [](const Args& a) { return text(a[0] < a[1]); }},
    {"slower", 2, [](const Args& a) { return set_partner(a, true); }},
    {"subtract", 2, [](const Args& a) { return text(wrapped(bits(num(a[0])) - bits(num(a[1])))); }},
    {"supper", 2, [](const Args& a) { return set_partner(a, false); }},
    {"times", 2, [](const Args& a) { return text(wrapped(bits(num(a[0])) * bits(num(a[1])))); }},
    {"trim", 1, trim},
    {"true", 1, [](const Args& a) { return text(num(a[0]) == 42); }},
    {"upper", 1, [](const Args& a) { return mapped(a[0], to_upper); }},
    {"xlate", 3, xlate},
}};

namespace {

// Comparing neighbours is enough: a strict "less" between each pair puts the whole table in order
// and rules out equal prefixes anywhere. "mkcol" and "mkline" pass because "mkc" sorts before
// "mkl".
constexpr bool functions_sorted_and_distinct() {
    for (std::size_t i = 1; i < macro_functions_table.size(); ++i) {
        std::string_view before = macro_functions_table[i - 1].name;
        std::string_view after = macro_functions_table[i].name;
        if (!(before.substr(0, 3) < after.substr(0, 3))) return false;
    }
    return true;
}
static_assert(functions_sorted_and_distinct(),
              "the functions must be in byte order and differ within three letters");

}  // namespace

// A constexpr table is local to its source file, so this copy provides the external object that
// the header declares.
const std::array<MacroFunction, NUM_FUNCTIONS> macro_functions = macro_functions_table;

namespace {

// A name's first three letters packed into a number that sorts as they do
// (a shorter name has zeros after its letters, which sort first).
std::uint32_t prefix_key(std::string_view name, bool fold) {
    // "abs" packs to 0x616273 and "or" to 0x6F7200.
    std::uint32_t key = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
        // Folding is for the name a macro typed; the table's names are already in lower case.
        if (fold) c = static_cast<unsigned char>(to_lower(c));
        key = (key << 8) | c;
    }
    return key;
}

}  // namespace

// Letters after the third are ignored, so "absolute" finds abs. A shorter table name must match
// exactly: "orx" does not find or, because the zero in its key differs from the x.
const MacroFunction* find_function(std::string_view name) {
    // The table's keys, made once: a lookup compares numbers, not texts.
    static const std::array<std::uint32_t, NUM_FUNCTIONS> keys = [] {
        std::array<std::uint32_t, NUM_FUNCTIONS> k{};
        for (std::size_t i = 0; i < NUM_FUNCTIONS; ++i)
            k[i] = prefix_key(macro_functions[i].name, false);
        return k;
    }();
    const std::uint32_t key = prefix_key(name, true);
    auto it = std::lower_bound(keys.begin(), keys.end(), key);
    // lower_bound gives the first key not below the wanted one, which may belong to another
    // function, hence the test for equality.
    if (it == keys.end() || *it != key) return nullptr;
    // keys and macro_functions share their indexes.
    return &macro_functions[static_cast<std::size_t>(it - keys.begin())];
}

std::string call_function(std::string_view name) {
    return call_function(find_function(name), name);
}

std::string call_function(const MacroFunction* fn, std::string_view name) {
    if (fn == nullptr) {
        message("%%No such function as '%s'", visible_text(name));
        return std::string(ERROR_VALUE);
    }
    FunctionArguments args;
    for (int i = 0; i < fn->arity; ++i)
        if (read_macro_argument(args[static_cast<std::size_t>(i)]) != TRUE)
            return std::string(ERROR_VALUE);
    return cut(fn->compute(args), MAX_RESULT);
}

int describe_functions(int /*f*/, int /*n*/) {
    Buffer* list = find_buffer("Function list", true, BUF_INVISIBLE);
    // The list buffer is found again by name on later calls, so it is emptied before being
    // refilled.
    if (list == nullptr || clear_buffer(list) != TRUE) {
        message("Can not display function list");
        return FALSE;
    }
    message("[Building function list]");
    for (const MacroFunction& fn : macro_functions)
        if (append_line(list, std::string("&") + fn.name) != TRUE) return FALSE;
    if (append_line(list, "") != TRUE) return FALSE;
    // Shown only once it is complete; a failed append returns before this.
    popup_buffer(list);
    message_erase();
    return TRUE;
}

}  // namespace kelva
