// Colouring one line at a time.
//
// The state at a line boundary is the stack of contexts open there. Stacks
// are interned: each distinct stack is stored once, as its top frame and a
// link to the stack below, and a line's state is the four-byte number of
// that entry. Equal stacks have equal numbers, so "has the state at this
// line changed?" is one comparison.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "syntax/grammar.h"
#include "syntax/regex.h"

namespace kelva {

using SyntaxState = std::uint32_t;

// A run of bytes [start, end) of one line drawn in one style. The style is
// a layer of the highlighter: a style of the grammar over the layers of the
// contexts around it, so that what it leaves unset they can give.
struct StyleSpan {
    std::uint32_t start;
    std::uint32_t end;
    int style;
    bool operator==(const StyleSpan&) const = default;
};

class Highlighter {
public:
    // shortcuts: on ASCII lines, find the keywords of word lists by their
    // words and search with the ASCII form of a pattern where it has one;
    // without them every pattern is searched as it stands, which gives the
    // same colours more slowly.
    explicit Highlighter(std::shared_ptr<const Grammar> grammar, bool shortcuts = true);

    const Grammar& grammar() const { return *grammar_; }
    // The state before the first line: only the language's root is open.
    static constexpr SyntaxState INITIAL = 0;

    // Colours a line (without its line break) that begins in `state`; the
    // spans of styled text, in order and not overlapping, go to `spans` when
    // it is not null. The state at the start of the next line.
    SyntaxState colour_line(SyntaxState state, std::string_view line, std::size_t line_number,
                            std::vector<StyleSpan>* spans);

    // How many contexts are open in a state (the root counts as one).
    std::size_t depth(SyntaxState state) const;
    std::size_t state_count() const { return frames_.size(); }

    // A layer: its own style of the grammar, and the layer under it (or
    // NO_STYLE). Layers only grow, so a number stays good.
    struct Layer {
        int style;
        int outer;
    };
    const Layer& layer_of(int layer) const { return layers_[static_cast<std::size_t>(layer)]; }
    std::size_t layer_count() const { return layers_.size(); }

    // Beyond this many open contexts nothing more is entered: a definition
    // that nests without end colours less instead of exhausting memory.
    static constexpr std::size_t MAX_DEPTH = 256;

private:
    struct Frame {
        SyntaxState parent;
        int node;
        int end;             // the pattern that closes it, -1 for none
        std::uint64_t once;  // children that may come only once and have
        int style;           // the layer of text inside (its own over its parent's)
        std::uint32_t depth;
    };
    struct FrameKey {
        SyntaxState parent;
        int node;
        int end;
        std::uint64_t once;
        bool operator==(const FrameKey&) const = default;
    };
    struct FrameHash {
        std::size_t operator()(const FrameKey& k) const {
            std::uint64_t h = k.parent * 0x9E3779B97F4A7C15ull;
            h ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.node)) *
                 0xC2B2AE3D27D4EB4Full;
            h ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.end)) << 17;
            h ^= k.once * 0x165667B19E3779F9ull;
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };

    std::shared_ptr<const Grammar> grammar_;
    std::vector<Frame> frames_;
    std::unordered_map<FrameKey, SyntaxState, FrameHash> frame_ids_;
    // End patterns made for one start match (back-references), by text.
    std::vector<std::unique_ptr<Regex>> made_;
    std::unordered_map<std::string, int> made_ids_;

    // What the last search of each pattern found on the current line: from
    // where it searched and where its match starts (npos for none). A later
    // search from a point between the two finds the same match.
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    struct Found {
        std::uint64_t generation = 0;
        std::size_t from = 0;
        std::size_t start = 0;
    };
    std::vector<Found> found_;
    std::vector<RegexMatch> found_matches_;  // the matches themselves, by pattern
    // The children of each node as the colouring tries them.
    struct Candidate {
        int match;  // the grammar's pattern count when it has none
        bool first_line_only;
        bool once_only;
        bool extend_parent;
    };
    std::vector<std::vector<Candidate>> candidates_;
    // By node: the places among its children of those that can match in
    // the current line.
    struct LineChildren {
        std::uint64_t generation = 0;
        std::vector<std::uint32_t> places;
    };
    std::vector<LineChildren> line_children_;
    // Matches found in the text before an end: the one being tried and the
    // best so far.
    RegexMatch cut_try_, cut_best_;
    // The match taken at a place, copied: the searches after it may replace
    // what it was found in.
    RegexMatch taken_match_;
    std::uint64_t generation_ = 0;
    std::bitset<256> present_;  // the bytes of the current line
    // Which patterns of the grammar may match in a line, told by the bytes
    // it holds: one for ASCII lines and one for the others.
    struct ByteTable {
        std::size_t words = 0;
        std::vector<std::uint64_t> by_byte;  // a row of `words` for each byte: may start with it
        std::vector<std::uint64_t> always;   // the patterns whose first bytes are not known
        std::vector<int> required_bytes;     // the bytes some patterns must hold,
        std::vector<std::uint64_t> required_by;  // and a row of `words` for each: those patterns
    };
    ByteTable tables_[2];
    std::vector<std::uint64_t> possible_;  // for the current line
    void make_table(ByteTable& table, bool ascii);
    void learn_possible(const std::array<std::uint64_t, 4>& present);
    // Whether pattern `index` can match in the current line at all.
    bool may_match_here(int index) const {
        std::size_t i = static_cast<std::size_t>(index);
        return i < grammar_->regex_count()
                   ? ((possible_[i / 64] >> (i % 64)) & 1) != 0
                   : pattern(index).may_match(present_, ascii_ && shortcuts_);
    }
    bool ascii_ = false;     // the current line is ASCII text
    std::string_view line_;  // the current line
    bool shortcuts_ = true;
    // The words of the current line in each word class, with the bits of
    // the class's word lists that hold each, made the first time a word
    // list of the class is searched in the line.
    struct Word {
        std::uint32_t start;
        std::uint32_t end;
        std::uint64_t lists;
    };
    struct LineWords {
        std::uint64_t generation = 0;
        std::vector<Word> words;
    };
    std::vector<LineWords> words_;  // by word class
    // By word class: whether each ASCII byte is a character of its words.
    std::vector<std::array<bool, 128>> word_bytes_;
    // Words already tried against the word lists' pattern entries.
    std::unordered_map<std::string, std::uint64_t, WordHash, std::equal_to<>> pattern_words_;
    RegexMatch word_try_;
    std::uint64_t lists_holding(std::string_view word);
    void find_words(int word_class, std::string_view line);
    bool search_words(const WordList& list, std::string_view line, std::size_t from,
                      std::size_t limit, RegexMatch& into);
    bool search(int index, std::string_view subject, std::size_t from, RegexMatch& into);
    std::vector<int> paint_;
    std::vector<Layer> layers_;
    std::unordered_map<std::uint64_t, int> layer_ids_;
    int layer(int style, int outer);

    SyntaxState intern(SyntaxState parent, int node, int end, std::uint64_t once, int style);
    const Regex& pattern(int index) const;
    // The first match of pattern `index` in the line from `from`, or null;
    // what an earlier search of the line found answers when it can.
    const RegexMatch* find(int index, std::string_view line, std::size_t from) {
        const Found& f = found_[static_cast<std::size_t>(index)];
        if (f.generation == generation_ && f.from <= from && (f.start == NONE || f.start >= from))
            return f.start == NONE ? nullptr : &found_matches_[static_cast<std::size_t>(index)];
        return search_again(index, line, from);
    }
    const RegexMatch* search_again(int index, std::string_view line, std::size_t from);
    int made_end(const GrammarNode& node, const RegexMatch& start, std::string_view line);
};

}  // namespace kelva
