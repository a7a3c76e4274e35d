// What a character is, how wide it is and how it reaches the terminal.
//
// The text stays a sequence of bytes. With the UTF-8 mode off a character is
// one byte. With it on, a character is what a reader sees as one: a grapheme
// cluster of valid UTF-8 (a letter with its combining marks, an emoji joined
// by zero-width joiners, a flag), or a single byte that belongs to no valid
// sequence. Every command that steps over, measures or changes characters
// asks this file where one ends, so that none can split a valid character.
//
// Nothing taken from data (text, names, messages) goes to the terminal except
// through visible_form: control characters show as a caret pair, bytes that
// are not valid text and characters a terminal cannot draw as a visible
// escape, so no file or name can send the terminal a control sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/records.h"

namespace kelva {

extern bool utf8_mode;  // $utf8: characters are UTF-8 grapheme clusters

// Takes the character type from the environment (setlocale with LC_CTYPE)
// and turns the mode on when its character set is UTF-8.
void init_utf8_mode();
// The reading and setting of $utf8.
bool utf8_mode_on();
void set_utf8_mode(bool on);
// Back to the start-up state of the tests: the mode off.
void reset_utf8_state();

// The length of the valid UTF-8 sequence that begins at text[at] (1 for an
// ASCII byte), with its code point; 0 when the byte there begins none.
int decode_utf8(std::string_view text, std::size_t at, char32_t& cp);
// Writes the UTF-8 form of a code point; the number of bytes (0 for a value
// that is not a scalar value).
int encode_utf8(char32_t cp, char* out);
bool is_valid_utf8(std::string_view text);

// Where the character that begins at `at` (< size) ends, and where the one
// that ends at `at` (> 0) begins; one byte when the mode is off.
std::size_t next_char(std::string_view text, std::size_t at);
std::size_t previous_char(std::string_view text, std::size_t at);
// The same whatever the mode says: grapheme clusters of valid UTF-8.
std::size_t next_cluster(std::string_view text, std::size_t at);
std::size_t previous_cluster(std::string_view text, std::size_t at);
// Whether a character begins (or the text ends) at `at`: always with the mode
// off; with it on, not inside a UTF-8 sequence nor inside a grapheme cluster.
bool is_char_boundary(std::string_view text, std::size_t at);
// How many characters the text holds.
std::size_t count_chars(std::string_view text);

inline std::string_view line_text(const TextLine* line) {
    return {line->text(), static_cast<std::size_t>(line->used)};
}
// The same on a line; an offset at the line's end (or start) stays there.
std::int32_t next_char_offset(const TextLine* line, std::int32_t offset);
std::int32_t previous_char_offset(const TextLine* line, std::int32_t offset);
// The character that begins at the offset (empty at the end of the line).
std::string_view char_at(const TextLine* line, std::int32_t offset);

// The code point a character begins with; false (and the byte's value in
// cp) for a byte that is not valid UTF-8, and for every byte with the mode off.
bool code_point_of(std::string_view ch, char32_t& cp);
// The code a macro sees for a character: its code point with the mode on
// and the character valid UTF-8, else the value of its first byte (0 to 255).
int character_code(std::string_view ch);
// The character of a code: its UTF-8 form with the mode on and the code a
// scalar value of 128 or more, else the one byte of its low eight bits.
std::string character_of_code(int code);
// A code point as "U+00EF".
std::string code_point_text(char32_t cp);
// How many bytes the UTF-8 sequence that this byte begins has (0 when it
// begins none, 1 for ASCII).
int utf8_sequence_length(unsigned char lead);

// How a character other than a tab is drawn: the bytes that draw it are
// appended to out (when out is not null) and its columns returned. raw tells
// whether those bytes are the character itself, drawn as one glyph, or an
// escaped form of plain ASCII with one column a byte.
int visible_form(std::string_view ch, std::string* out, bool& raw);
// The columns of a character other than a tab.
int char_columns(std::string_view ch);
// With the mode on, where the character at `at` ends and its columns in one
// pass (the walks over long lines use it); raw as for visible_form. The
// character at `at` is not a tab.
struct CharMeasure {
    std::size_t end;
    int columns;
    bool raw;
    bool lone_mark = false;  // drawn over a space (visible_form adds it)
};
CharMeasure measure_char(std::string_view text, std::size_t at);
// The whole text in its drawn form, for the places that write data to the
// terminal or standard error all at once; a tab shows as a caret pair.
std::string escaped_text(std::string_view text);
// The same without allocating, for the emergency path of a signal handler:
// code point by code point into out, never more than room bytes and never a
// part of an escape or of a character; the bytes written.
std::size_t escape_into(std::string_view text, char* out, std::size_t room);

// Letters and digits of any script count as word characters; false for
// ASCII (which the editor's own tables decide) and with the mode off.
bool is_unicode_word_char(std::string_view ch);
// The character in the other case: ASCII and, with the mode off, every byte
// through the editor's case tables; other valid characters through their
// simple case mapping, which may have another length. False when the
// character has no partner in that case (nothing is appended then).
bool convert_case(std::string_view ch, bool to_upper_case, std::string& out);
// The simple case folding of a code point, for comparisons that ignore case.
char32_t fold_case(char32_t cp);
// The simple upper and lower case of a code point (itself when it has none).
char32_t upper_case_of(char32_t cp);
char32_t lower_case_of(char32_t cp);

}  // namespace kelva
