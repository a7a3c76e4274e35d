// A language made ready for colouring: its contexts as a graph of nodes with
// compiled patterns, references to other languages resolved, and the table
// of the styles they name with the style each falls back to.
//
// A node is what the colouring walks: a simple match (keyword lists are
// simple matches of one alternation), or a container entered by its start
// pattern and left by its end. A reference to a container without a start
// pattern, or one ending in ":*", puts the target's children in its place.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "syntax/language.h"
#include "syntax/regex.h"

namespace kelva {

constexpr int NO_STYLE = -1;

struct GrammarNode {
    bool container = false;
    int style = NO_STYLE;
    int match = -1;  // the pattern of a simple node, or a container's start
    int end = -1;    // a container's end, when it has one without back-references
    // An end pattern that names groups of the start match: the text with
    // those references still in it, compiled for each start it follows.
    std::string end_template;
    RegexOptions end_options;
    bool extend_parent = true;
    bool end_parent = false;
    bool end_at_line_end = false;
    bool first_line_only = false;
    bool once_only = false;
    bool style_inside = false;
    struct SubPattern {
        int group = -1;  // resolved against the pattern when it is a name
        bool end = false;
        int style = NO_STYLE;
    };
    std::vector<SubPattern> sub_patterns;
    std::vector<int> children;
};

struct StyleEntry {
    std::string name;  // qualified: "c:string", "def:comment"
    int fallback = NO_STYLE;
};

class Grammar {
public:
    // The grammar of a language and of every language it refers to; null,
    // with the reason, when the language is not there or has no root.
    // utf: the text is UTF-8 (else every byte is a character).
    static std::shared_ptr<const Grammar> build(LanguageLibrary& library, std::string_view id,
                                                std::string* error = nullptr, bool utf = true);

    const std::string& language_id() const { return language_id_; }
    int root() const { return 0; }
    const GrammarNode& node(int index) const { return nodes_[static_cast<std::size_t>(index)]; }
    std::size_t node_count() const { return nodes_.size(); }
    const Regex& regex(int index) const { return *regexes_[static_cast<std::size_t>(index)]; }
    std::size_t regex_count() const { return regexes_.size(); }
    const std::vector<StyleEntry>& styles() const { return styles_; }
    int find_style(std::string_view name) const;
    // Patterns that the engine had to leave out (they would not compile).
    const std::vector<std::string>& problems() const { return problems_; }

private:
    friend class GrammarBuilder;
    std::string language_id_;
    std::vector<GrammarNode> nodes_;
    std::vector<std::unique_ptr<Regex>> regexes_;
    std::vector<StyleEntry> styles_;
    std::map<std::string, int, std::less<>> style_ids_;
    std::vector<std::string> problems_;
};

// Expands the references of a pattern of `language`: \%[ and \%] to its
// word boundaries, \%{id} and \%{lang:id} to the defined patterns. The
// references to a start match (\%{1@start}) are kept for the caller.
std::string expand_pattern(LanguageLibrary& library, const LanguageDefinition& language,
                           std::string_view text, int depth = 0);

// The end pattern of a container once its start has matched: every
// \%{group@start} becomes the text that group matched, quoted.
std::string substitute_start_references(std::string_view end_template, const Regex& start,
                                        const RegexMatch& match, std::string_view subject);

}  // namespace kelva
