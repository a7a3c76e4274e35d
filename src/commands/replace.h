// Replace and query replace: the replacement pattern, its compiled form that
// quotes the match and its groups in MAGIC mode, and the two commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

// Kinds of replacement elements.
enum : std::uint16_t {
    REPLACEMENT_END = 0,
    INSERT_TEXT = 2,
    INSERT_GROUP = 13,
    INSERT_MATCH = 14,
};

struct ReplacementElement {
    std::uint16_t kind = REPLACEMENT_END;
    std::int32_t value = 0;  // INSERT_GROUP: the group number
    std::string text;        // INSERT_TEXT
};

struct ReplacementPattern {
    std::string text;  // $replace, at most MAX_PATTERN characters
    std::vector<ReplacementElement> compiled;
    // Set when the text holds "&" or a backslash: only then (and only in
    // MAGIC mode) is the compiled form inserted instead of the text.
    bool has_metacharacters = false;
};
extern ReplacementPattern replacement;

// Builds the compiled replacement from its text (MAGIC mode); FALSE when out
// of memory.
int compile_replacement();
// $keepcase: a replacement for a match found without regard to case takes
// the case of the match: all capitals, a capital first, or all small letters.
extern bool keepcase;
void discard_replacement();
// Deletes delete_length characters at point and inserts text, or the
// compiled replacement when use_compiled is set in a MAGIC buffer.
int replace_match(std::int32_t delete_length, std::string_view text, bool use_compiled);

// The macro language's view: setting the text discards the compiled form.
std::string_view replace_text();
void set_replace_text(std::string_view text);

void reset_replace_state();

// Commands.
int replace_string(int f, int n);
int query_replace_string(int f, int n);

}  // namespace kelva
