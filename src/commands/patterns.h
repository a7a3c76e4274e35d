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

// Whether a single-character element takes the character.
bool element_accepts(int c, const PatternElement& element);

}  // namespace kelva
