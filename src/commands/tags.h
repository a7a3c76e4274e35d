// Tags: jumping from a word to its definition through the "tags" file of the
// current file's directory, to further definitions of the same word, and
// back. The file is one entry per line (the name, a tab, the file, a tab, an
// address, and optional extension fields after ';"'), as tags generators
// write it; a sorted file is bisected, so even a very large one is never read
// whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelva {

constexpr std::size_t MAX_TAG = 29;             // characters of a tag looked up
constexpr std::size_t MAX_TAG_DIRECTORY = 255;  // characters of a directory
constexpr std::size_t MAX_TAG_FILE = 256;       // characters of a file named by an entry
constexpr std::size_t MAX_TAG_PATTERN = 64;     // characters of a pattern searched
constexpr std::size_t MAX_TAGS_LINE = 8192;     // longer lines are skipped

// One entry as it stands in the file.
struct TagEntry {
    std::string name;
    std::string file;
    std::string address;  // without the extension fields
};

// The entry on a line of a tags file, or nothing for a header line ("!_TAG_"),
// an empty line, or one whose fields are missing or too long.
std::optional<TagEntry> parse_tags_line(std::string_view line);

// Where an entry's definition is: a line number, or a line of text to find.
struct TagAddress {
    std::int32_t line = 0;  // > 0: this line number
    std::string text;       // the plain text of the pattern, at most MAX_TAG_PATTERN characters
    bool at_line_start = false;
    bool at_line_end = false;  // the whole line is the text
};

// The address of an entry: a number, or a pattern between "/" or "?"
// delimiters with its backslash escapes undone. Nothing for anything else.
std::optional<TagAddress> parse_tag_address(std::string_view address);

void reset_tags_state();

// Commands.
int tag_word(int f, int n);
int re_tag_word(int f, int n);
int back_from_tag_word(int f, int n);

}  // namespace kelva
