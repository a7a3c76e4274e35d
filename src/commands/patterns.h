// MAGIC patterns: the compiler that turns the search pattern into element
// sequences for both directions, and the backtracking matcher that runs them
// from a position.
#pragma once

#include <cstdint>

#include "commands/search.h"

namespace kelva {

// Builds the compiled forward and reverse sequences from the search pattern
// text; FALSE (with its message) when the pattern is malformed.
int compile_search_pattern();
// Drops the compiled pattern, the match texts and the group count.
void discard_search_pattern();

// Matches the elements from p in the direction: TRUE with p where the match
// ended and length grown by the characters matched, FALSE, or ABORT when the
// scan is to stop. Group positions go to last_match, and the groups met to
// match_groups_seen (bit g for group g).
int match_here(const PatternElement* elements, int direction, ScanPosition& p,
               std::int32_t& length);
extern std::uint32_t match_groups_seen;

// REGEX mode: the search pattern is a regular expression in the Perl syntax,
// matched against the buffer's lines joined by \n (a line end typed into the
// pattern stands for \n); ^ and $ match at every line. Case is ignored
// unless the search is exact (EXACT mode or $smartcase).
bool regex_mode();
// Compiles the search pattern for the current case rule, kept until the text
// or the rule changes; FALSE with the reason on the message line.
int compile_regex_pattern();
// Whether the search pattern compiles, without a word on the message line.
bool regex_pattern_compiles();
// The scan in REGEX mode, as find_match does it with a compiled pattern:
// forward the first match at or after point (an empty one at point itself is
// passed over unless pass_empty_at_point is false), backward the last one
// that lies wholly before point. FALSE with a message when the pattern runs
// into the matcher's limits.
int find_regex_match(int direction, bool point_at_end, int count, bool pass_empty_at_point = true);
void reset_regex_state();

// Whether a single-character element takes the character.
bool element_accepts(int c, const PatternElement& element);

}  // namespace kelva
