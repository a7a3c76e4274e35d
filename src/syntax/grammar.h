// A language made ready for colouring: its contexts as a graph of nodes with
// compiled patterns, references to other languages resolved, and the table
// of the styles they name with the style each falls back to.
//
// A node is what the colouring walks: a simple match (keyword lists are
// simple matches of one alternation), or a container entered by its start
// pattern and left by its end. A reference to a container without a start
// pattern, or one ending in ":*", puts the target's children in its place.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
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

// The ASCII characters of a set, one bit each.
using AsciiSet = std::bitset<128>;

// A keyword list whose entries are all made of the characters of a word,
// between boundaries that no character of a word may cross: in a line of
// ASCII text a match of it is a whole word (a longest run of the word's
// characters, such as letters, digits and '_') that the list holds, so it
// is found by looking the line's words up instead of by a search.
struct WordList {
    int regex = -1;                  // the pattern it stands for
    std::uint64_t bit = 0;           // its bit in a word's set of lists
    int word_class = 0;              // the characters of its words, by the grammar's number
    AsciiSet stop_before;            // a character just before the word stops a match,
    AsciiSet stop_after;             // and one just after it (both hold the word's)
    bool caseless = false;           // its words match in either case
    std::unique_ptr<Regex> entries;  // the entries that are patterns, for the whole word
};

struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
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
    // The word list a pattern stands for, or null.
    const WordList* word_list(int regex) const {
        std::size_t i = static_cast<std::size_t>(regex);
        return i < word_list_of_.size() && word_list_of_[i] >= 0
                   ? &word_lists_[static_cast<std::size_t>(word_list_of_[i])]
                   : nullptr;
    }
    const std::vector<WordList>& word_lists() const { return word_lists_; }
    // The bits of the word lists that hold `word` (an ASCII word) as one of
    // their plain words.
    std::uint64_t lists_with_plain_word(std::string_view word) const {
        // Most words are told apart by their first byte and length alone.
        if (word.empty() || ((plain_shapes_[static_cast<unsigned char>(word[0])] >>
                              std::min<std::size_t>(word.size(), 31)) &
                             1) == 0)
            return 0;
        auto it = plain_words_.find(word);
        std::uint64_t lists = it == plain_words_.end() ? 0 : it->second;
        if (folded_words_.empty() || word.size() > longest_folded_) return lists;
        return lists | folded_lists_holding(word);
    }
    // The characters of the words of each word class, and the word lists of
    // each (by bit).
    const std::vector<AsciiSet>& word_classes() const { return word_classes_; }
    std::uint64_t lists_of_class(int word_class) const {
        return class_lists_[static_cast<std::size_t>(word_class)];
    }
    // Whether some word list has entries that are patterns.
    bool word_lists_have_patterns() const { return word_lists_have_patterns_; }
    static constexpr std::size_t MAX_WORD_LISTS = 64;
    // The longest plain word of a list in either case.
    static constexpr std::size_t LONGEST_FOLDED_WORD = 64;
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
    std::vector<WordList> word_lists_;
    std::vector<int> word_list_of_;  // by pattern: the word list, or -1
    std::unordered_map<std::string, std::uint64_t, WordHash, std::equal_to<>> plain_words_;
    // The plain words of the lists in either case, in lower case.
    std::unordered_map<std::string, std::uint64_t, WordHash, std::equal_to<>> folded_words_;
    std::size_t longest_folded_ = 0;
    std::uint64_t folded_lists_holding(std::string_view word) const;
    std::vector<AsciiSet> word_classes_;
    std::vector<std::uint64_t> class_lists_;
    bool word_lists_have_patterns_ = false;
    // By first byte: a bit for each length of the plain words (the last for 31 or more).
    std::array<std::uint32_t, 256> plain_shapes_{};
};

// Whether `c` is a word character of a keyword list in ASCII text.
inline bool is_word_byte(unsigned char c) {
    static constexpr auto table = [] {
        std::array<bool, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[static_cast<std::size_t>(b)] = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                                             (b >= '0' && b <= '9') || b == '_';
        return t;
    }();
    return table[c];
}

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
