// Abbreviations: a global table of names and their expansions, and the word
// being typed, which is replaced by its expansion when it ends in a buffer in
// ABBREV mode.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

constexpr std::size_t MAX_ABBREV_NAME = 32;
constexpr std::size_t MAX_PENDING_WORD = 127;

struct Abbreviation {
    std::string name;  // at most MAX_ABBREV_NAME characters
    std::string expansion;
};

extern bool abbell;   // $abbell: ring the bell after each expansion
extern bool abquick;  // $abquick: expand as soon as the typed word is a name
extern bool abcap;    // $abcap: stored only

// The table in ascending byte order of name.
const std::vector<Abbreviation>& abbreviations();

// In ABBREV mode, adds a typed word character to the pending word.
void note_word_char(int c);
// Expands the pending word if it is a name (in ABBREV mode, not VIEW mode),
// then empties it.
void expand_pending_word();
// After a character was inserted: with $abquick, expands the pending word at
// once when it is a name.
void expand_quick_abbrev();
// The word typed since the last word boundary.
const std::string& pending_word();

// Adds or replaces (a name is cut to MAX_ABBREV_NAME characters): TRUE, or
// FALSE when memory runs out.
int add_abbreviation(std::string_view name, std::string_view expansion);
// The expansion of the name, or nullptr.
const std::string* find_abbreviation(std::string_view name);
// TRUE when the name was defined and is gone, FALSE when it was not defined.
int remove_abbreviation(std::string_view name);
int clear_abbreviations();

void reset_abbrev_state();

// Commands.
int add_abbrev(int f, int n);
int delete_abbrev(int f, int n);
int kill_abbrevs(int f, int n);
int describe_abbrevs(int f, int n);
int insert_abbrevs(int f, int n);
int define_abbrevs(int f, int n);

}  // namespace kelva
