// Regular expressions in the Perl syntax, compiled once (to machine code when
// the JIT is there) and matched at any offset of a subject.
//
// Every match runs under a match limit and a depth limit, so a pattern from
// outside input that backtracks without end fails instead of hanging the
// editor. In UTF mode a subject with invalid UTF-8 is still matched: the
// invalid bytes match nothing but the text around them matches as usual.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

struct RegexOptions {
    bool caseless = false;
    bool extended = false;   // spaces and # comments in the pattern are ignored
    bool dupnames = false;   // several groups may share one name
    bool utf = true;         // characters are UTF-8 sequences, not bytes
    bool multiline = false;  // ^ and $ also match at line ends inside the subject
    bool partial = false;    // find() is asked for partial matches: compiled for them too
};

// How a search with find() came out.
enum class RegexOutcome {
    MATCH,
    NO_MATCH,
    PARTIAL,  // with FIND_PARTIAL: a match may go on past the subject's end
    LIMIT,    // the match or depth limit stopped the pattern
    FAILED,   // not valid, a bad offset, or out of memory
};

// The groups of one match: byte offsets into the subject, -1 for a group
// that took no part.
class RegexMatch {
public:
    bool matched() const { return !offsets_.empty(); }
    std::ptrdiff_t start(int group = 0) const {
        std::size_t i = static_cast<std::size_t>(group) * 2;
        return group >= 0 && i < offsets_.size() ? offsets_[i] : -1;
    }
    std::ptrdiff_t end(int group = 0) const {
        std::size_t i = static_cast<std::size_t>(group) * 2 + 1;
        return group >= 0 && i < offsets_.size() ? offsets_[i] : -1;
    }
    int group_count() const { return static_cast<int>(offsets_.size() / 2); }
    // The text of a group, empty when it took no part.
    std::string_view text(std::string_view subject, int group = 0) const;
    // Makes this a match of [start, end) without groups, for a caller that
    // found it without the library.
    void assign(std::ptrdiff_t start, std::ptrdiff_t end) { offsets_.assign({start, end}); }

private:
    friend class Regex;
    std::vector<std::ptrdiff_t> offsets_;
};

// What every match of a pattern must hold, from the compiled pattern.
struct RegexNeeds {
    std::bitset<256> first_bytes;  // the bytes a match may start with,
    bool first_known = false;      // when they are known
    int required_byte = -1;        // a byte every match holds, or -1
};

class Regex {
public:
    // Compiles; on failure valid() is false and error() says why and where.
    Regex(std::string_view pattern, const RegexOptions& options = {});
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    bool valid() const { return code_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& pattern() const { return pattern_; }

    // The first match that starts at or after `offset`. The whole subject is
    // seen, so lookbehind and ^ work as in a search of the whole text.
    // anchored: a match only at `offset` itself. Fails (no match) when the
    // pattern is not valid, the offset is beyond the subject, or a limit is hit.
    RegexMatch search(std::string_view subject, std::size_t offset, bool anchored = false) const;
    // The same into a match kept by the caller, whose room is reused: the
    // form for loops that search many times. True when it matched.
    bool search(std::string_view subject, std::size_t offset, RegexMatch& into,
                bool anchored = false) const;
    // The search with the whole outcome told. With FIND_PARTIAL a match that
    // could go on past the end is reported as PARTIAL with start() where it
    // began, so a caller holding part of a longer text can add more and try
    // again; FIND_NOT_EOL says the subject's end is not the end of a line.
    static constexpr unsigned FIND_ANCHORED = 1;
    static constexpr unsigned FIND_PARTIAL = 2;
    static constexpr unsigned FIND_NOT_EOL = 4;
    // The caller knows the subject to be ASCII text, which lets a pattern
    // whose Unicode classes hide its first characters use a form that knows
    // them: on ASCII text both forms match alike.
    static constexpr unsigned FIND_ASCII = 8;
    RegexOutcome find(std::string_view subject, std::size_t offset, RegexMatch& into,
                      unsigned flags = 0) const;
    // The number of a named group, or -1 when there is none by that name.
    int group_number(std::string_view name) const;
    int capture_count() const { return captures_; }
    // False when no match can lie in a text made only of the bytes marked:
    // the pattern needs a first byte or a byte somewhere that is not there.
    // Lets a caller skip a search of a line at the cost of one look.
    bool may_match(const std::bitset<256>& bytes_present, bool ascii = false) const {
        if (code_ == nullptr) return false;
        return may_match(ascii && ascii_code_ != nullptr ? ascii_needs_ : needs_, bytes_present);
    }

    // What a match needs, of the form used for ASCII subjects or of the other.
    const RegexNeeds& needs(bool ascii) const {
        return ascii && ascii_code_ != nullptr ? ascii_needs_ : needs_;
    }

    static constexpr unsigned MATCH_LIMIT = 1'000'000;
    static constexpr unsigned DEPTH_LIMIT = 10'000;

private:
    using Needs = RegexNeeds;
    static Needs learn_what_matches_need(void* code);
    static bool may_match(const Needs& needs, const std::bitset<256>& present) {
        if (needs.first_known && (needs.first_bytes & present).none()) return false;
        return needs.required_byte < 0 ||
               present.test(static_cast<std::size_t>(needs.required_byte));
    }
    void make_ascii_form(std::string_view pattern, std::uint32_t flags);
    std::string pattern_;
    std::string error_;
    void* code_ = nullptr;
    void* match_context_ = nullptr;
    int captures_ = 0;
    bool utf_ = false;
    bool jit_ = false;  // compiled to machine code for complete matches
    Needs needs_;
    // The form for ASCII subjects (without Unicode classes), when it knows
    // the first characters of a match and the pattern itself does not.
    void* ascii_code_ = nullptr;
    Needs ascii_needs_;
};

// The pattern text that matches `text` literally.
std::string regex_quote(std::string_view text);

}  // namespace kelva
