// The language definitions: what each one says, read from its XML, and the
// library that finds them in the data directories and tells which one a
// file is written in.
//
// A definition is a tree of contexts. The root context (the one named like
// the language) holds the others; a context is a simple match, a container
// with start and end patterns, a list of keywords, a sub-pattern of its
// parent's match, or a reference to a context of this or another language.
// Patterns are kept as written here; the grammar expands and compiles them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/xml.h"

namespace kelva {

// A pattern as written, with the options of its element.
struct PatternText {
    std::string text;
    std::optional<bool> case_sensitive;  // unset: the language's default
    std::optional<bool> extended;
    bool present = false;
};

enum class ContextKind { SIMPLE, CONTAINER, KEYWORDS, SUB_PATTERN, REFERENCE };

struct ContextDefinition {
    ContextKind kind = ContextKind::CONTAINER;
    std::string id;         // empty for an anonymous context
    std::string style_ref;  // as written: "comment" or "def:comment"
    PatternText match, start, end;
    // Keywords as written, each with the prefix and suffix in force where it
    // stands.
    struct Keyword {
        std::string text, prefix, suffix;
    };
    std::vector<Keyword> keywords;
    bool extend_parent = true;
    bool end_parent = false;
    bool end_at_line_end = false;
    bool first_line_only = false;
    bool once_only = false;
    bool style_inside = false;
    // Sub-patterns: the group (number or name) and whether it belongs to the
    // end pattern.
    std::string sub_pattern;
    bool where_end = false;
    // References: the target as written ("id", "lang:id", either with ":*").
    std::string ref;
    bool ignore_style = false;
    bool original = false;
    // What a container or simple context includes, as indices into the
    // language's contexts.
    std::vector<int> include;
};

struct StyleDefinition {
    std::string id;  // as written, without the language
    std::string map_to;
};

struct RegexDefinition {
    std::string id;
    PatternText pattern;
};

struct LanguageDefinition {
    std::string id;
    std::string name;
    bool hidden = false;
    std::vector<std::string> globs;
    std::vector<std::string> mimetypes;
    // The markers that comment a line out, or a span where there is none.
    std::string line_comment_start;
    std::string block_comment_start;
    std::string block_comment_end;
    std::vector<StyleDefinition> styles;
    std::vector<RegexDefinition> regexes;
    std::vector<ContextDefinition> contexts;
    std::map<std::string, int, std::less<>> context_ids;            // id to index
    std::vector<std::pair<std::string, std::string>> replacements;  // id, ref
    std::string keyword_char_class;                                 // empty: word boundaries are \b
    bool case_sensitive = true;
    bool extended = false;

    const ContextDefinition* find_context(std::string_view id) const;
    const RegexDefinition* find_regex(std::string_view id) const;
    const StyleDefinition* find_style(std::string_view id) const;
};

// Reads a definition; null with the reason in error when the text is no
// definition at all. Contexts the reader does not understand are left out.
std::unique_ptr<LanguageDefinition> parse_language(std::string_view xml, std::string* error);

// The folder of a data directory that holds the language definitions, under
// the name their own package gives it.
inline constexpr std::string_view DEFINITIONS_FOLDER = "language-specs";

// The directories that hold the definitions and schemes, the user's first:
// $XDG_DATA_HOME (else ~/.local/share), then each of $XDG_DATA_DIRS (else
// /usr/local/share and /usr/share), each with "/gtksourceview-5" added.
std::vector<std::string> syntax_data_directories();

// Where a library keeps what detection reads from every definition, so that
// the next start need not read them all again: load gives the text saved last
// (empty for none), save keeps a new one. Either may fail quietly: the text is
// checked against the directories before any of it is believed.
struct LanguageCacheStore {
    std::string (*load)();
    void (*save)(std::string_view text);
};

class LanguageLibrary {
public:
    // Over the given directories, or the standard ones when empty.
    explicit LanguageLibrary(std::vector<std::string> directories = {});
    // Keeps what detection reads in the store (null: nowhere).
    void use_cache(const LanguageCacheStore* store) { cache_ = store; }

    // The ids of every language found, sorted.
    std::vector<std::string> language_ids();
    // The definition, read once; null when there is none or it is damaged.
    const LanguageDefinition* language(std::string_view id);
    // The language of a file: by its name against the globs, else by its
    // first line ("#!" and the interpreter, "<?xml"), else none (empty).
    std::string detect(std::string_view file_name, std::string_view first_line);
    const std::vector<std::string>& directories() const { return directories_; }

private:
    struct Entry {
        std::string path;
        std::unique_ptr<LanguageDefinition> definition;
        bool loaded = false;
        // What detection needs, read from the start of the file alone.
        std::unique_ptr<LanguageDefinition> header;
        bool header_read = false;
        // Its header cannot be kept in the cache: read from the file each time.
        bool uncached = false;
        std::size_t folder = 0;  // which of the directories it is in
    };
    std::vector<std::string> directories_;
    std::map<std::string, Entry, std::less<>> entries_;
    bool scanned_ = false;
    const LanguageCacheStore* cache_ = nullptr;
    // What the folders looked like when scanned: a saved cache holds for them
    // only while they still look the same.
    std::string signature_;
    // Some header was read from its file and the cache does not have it yet.
    bool cache_stale_ = false;
    void scan();
    bool load_cache(const std::vector<std::string>& folders);
    void save_cache();
    std::string detect_language(std::string_view file_name, std::string_view first_line);
    Entry* entry(std::string_view id);
    const LanguageDefinition* header(Entry& e);
};

bool read_whole_file(const std::string& path, std::string& out);

}  // namespace kelva
