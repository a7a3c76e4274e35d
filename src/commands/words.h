// Words: which characters make them up, and filling text into lines.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kelva {

// A word character: one of $wchars when that is set, else a letter by the
// case tables, a digit or "_".
bool is_word_char(int c);
// The point is on a word character (never at a line end).
bool in_word();

// Sets $wchars: a non-empty text becomes the set of word characters, an
// empty one brings back the default test.
void set_wchars(std::string_view text);
// The text $wchars was last given ("" for the default test).
const std::string& wchars_text();

// Turns blanks of a one-line text into line breaks ("\r") so that no line
// runs past $fillcol, unless a single word is longer than that.
void break_into_lines(std::span<char> text);

void reset_words_state();

// Commands.
int next_word(int f, int n);
int previous_word(int f, int n);
int end_of_word(int f, int n);
int case_word_upper(int f, int n);
int case_word_lower(int f, int n);
int case_word_capitalize(int f, int n);
int delete_next_word(int f, int n);
int delete_previous_word(int f, int n);
int count_words(int f, int n);
int fill_paragraph(int f, int n);
int kill_paragraph(int f, int n);
int wrap_word(int f, int n);

}  // namespace kelva
