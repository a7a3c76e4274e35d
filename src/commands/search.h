// The search engine: the search pattern with its skip tables, the scan that
// finds it in the current buffer in either direction, the state a match
// leaves behind, and the four search commands. Replace, incremental search,
// tags and the macro language share all of it.
//
// A line end takes part in matching as the character 13, so a pattern can
// reach across lines; matched text hands line ends back as 13.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/records.h"

namespace kelva {

// Patterns and replacements hold at most this many characters.
constexpr std::size_t MAX_PATTERN = 127;
constexpr int MAX_GROUPS = 9;

constexpr int FORWARD = 0;
constexpr int BACKWARD = 1;

// The literal text a scan skips to, with the distance to skip for each byte.
struct SkipTable {
    std::int32_t restart = 0;  // skip after a failed comparison at a candidate start
    std::int32_t last = -1;    // length of the text minus 1
    std::array<std::int32_t, 256> skip{};
    std::array<char, MAX_PATTERN + 1> text{};
};

// Kinds of pattern elements (the low byte of PatternElement::kind).
enum : std::uint16_t {
    PATTERN_END = 0,
    SKIP_TEXT = 1,
    TEXT_RUN = 2,
    ONE_CHAR = 3,
    ANY_CHAR = 4,
    CHAR_SET = 5,
    NOT_CHAR_SET = 6,
    LINE_START = 7,
    LINE_END = 8,
    WORD_START = 9,
    WORD_END = 10,
    GROUP_OPEN = 11,
    GROUP_CLOSE = 12,
};
// Repetition bits, at most one of them, only on a single-character element.
constexpr std::uint16_t REPEAT_ANY = 0x100;
constexpr std::uint16_t REPEAT_SOME = 0x200;
constexpr std::uint16_t REPEAT_OPTIONAL = 0x400;
constexpr std::uint16_t REPEAT_BITS = REPEAT_ANY | REPEAT_SOME | REPEAT_OPTIONAL;

// A set of byte values, bit c for byte c; with the UTF-8 mode on, also
// ranges of code points past ASCII.
struct CharSet {
    std::array<std::uint8_t, 32> bits{};
    std::vector<std::pair<char32_t, char32_t>> code_points;
    bool has(int c) const { return (bits[(c & 0xFF) >> 3] >> (c & 7)) & 1; }
    void add(int c) { bits[(c & 0xFF) >> 3] |= static_cast<std::uint8_t>(1u << (c & 7)); }
    bool has_code_point(char32_t cp) const {
        if (cp < 0x80) return has(static_cast<int>(cp));
        for (const auto& [low, high] : code_points)
            if (cp >= low && cp <= high) return true;
        return false;
    }
};

struct PatternElement {
    std::uint16_t kind = PATTERN_END;
    std::int32_t value = 0;                  // ONE_CHAR: the character; groups: the number
    std::string text;                        // TEXT_RUN; ONE_CHAR of several bytes: them
    std::shared_ptr<const CharSet> set;      // the classes, shared by both directions
    std::shared_ptr<const SkipTable> table;  // SKIP_TEXT
    int code() const { return kind & 0xFF; }
};

// A place in the current buffer; the header line (offset 0) is its end.
struct ScanPosition {
    TextLine* line = nullptr;
    std::int32_t offset = 0;
};

// The search pattern and its derived forms.
struct SearchPattern {
    std::string text;      // $search, at most MAX_PATTERN characters
    std::string reversed;  // the same text backwards
    std::shared_ptr<SkipTable> forward_table = std::make_shared<SkipTable>();
    std::shared_ptr<SkipTable> reverse_table = std::make_shared<SkipTable>();
    // The literal patterns: one SKIP_TEXT on a table, then the end.
    std::array<PatternElement, 2> plain_forward;
    std::array<PatternElement, 2> plain_reverse;
    // The MAGIC form, built on demand; empty when there is none.
    std::vector<PatternElement> compiled_forward;
    std::vector<PatternElement> compiled_reverse;
    bool has_metacharacters = false;
    int group_count = 0;

    SearchPattern();
};
extern SearchPattern search_pattern;

// What the last successful match left behind.
struct MatchState {
    ScanPosition position;
    std::int32_t length = 0;
    bool matched = false;  // false until the first match: $match is then ""
    // Group 0 is the whole match.
    std::array<std::string, MAX_GROUPS + 1> texts;
    std::array<ScanPosition, MAX_GROUPS + 1> group_start;
    std::array<std::int32_t, MAX_GROUPS + 1> group_length{};
};
extern MatchState last_match;

// $searchpnt: 1 leaves a forward search at the start of its match, 2 a
// backward one after it; 0 is the usual place.
extern int searchpnt;

// Asked now and then during a long scan or match: true when it should stop,
// the scan then gives ABORT. By default it watches the keyboard for the
// abort key, giving back any other key it reads.
using ScanInterruptCheck = bool (*)();
extern ScanInterruptCheck scan_interrupted;
bool abort_key_typed();
// Counts work a scan or the matcher has done and asks scan_interrupted now
// and then; true once the current scan is to stop. scan_begin starts a scan.
// A command that does more than scanning counts its own work too.
bool scan_should_stop(std::uint32_t work);
void scan_begin();

// Reads a pattern into destination (the search pattern when is_search, else
// the replacement): TRUE, FALSE or ABORT. An empty reply keeps an existing one.
int prompt_for_pattern(std::string_view prompt, std::string& destination, bool is_search);
void build_skip_tables();
void make_skip_table(std::string_view text, SkipTable& table);

// The scan, from the current window's point in the direction (FORWARD or
// BACKWARD), for count matches; point_at_end leaves point after the last
// match (text order), else at its start. TRUE, FALSE (not found) or ABORT.
int find_match(const PatternElement* pattern, int direction, bool point_at_end, int count);
int record_match();

// $smartcase: outside EXACT mode, a pattern that holds an upper-case letter
// is matched with its case, one in lower case alone without.
extern bool smartcase;
// Whether the current search pattern is matched with its case: in EXACT mode,
// or by $smartcase.
bool search_is_exact();
// Character equality with case folded unless the search is exact.
bool fold_equal(int a, int b);
// The character at p in the direction (13 for a line end), moving p past it;
// -1 when nothing lies beyond p.
int step_char(ScanPosition& p, int direction);
bool at_scan_limit(const ScanPosition& p, int direction);
// Moves p by n characters (a line end counting as one); false at the limit.
bool move_by_chars(ScanPosition& p, std::int32_t n);
// Compares text with the characters from p in the direction: its length
// with p past it, or 0 with p unchanged.
std::int32_t compare_text(std::string_view text, ScanPosition& p, int direction);

// The macro language's view of the state.
std::string_view search_text();
// Sets the search pattern: cut to MAX_PATTERN, tables rebuilt, the compiled
// form discarded.
void set_search_text(std::string_view text);
// The matched text, or a group's text (0 is the whole match); "" when none.
std::string_view match_text();
std::string_view group_text(int group);
void set_searchpnt(int value);

// The start-up state: empty pattern, nothing matched.
void reset_search_state();

// Commands.
int search_forward(int f, int n);
int search_reverse(int f, int n);
int hunt_forward(int f, int n);
int hunt_backward(int f, int n);

}  // namespace kelva
