// The state at the start of every line of a text, kept as the text changes
// and brought up to date lazily, a budget of work at a time.
//
// States before `known_lines()` are exact. An edit makes the states after
// its first line doubtful but keeps them: recomputation from the edit
// stops as soon as it meets, at the start of an unedited line, the state
// that was there before, since nothing below can differ from then on.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "syntax/highlighter.h"

namespace kelva {

// The text being coloured, a line at a time (without line breaks).
class LineSource {
public:
    virtual ~LineSource() = default;
    virtual std::size_t line_count() const = 0;
    virtual std::string_view line(std::size_t index) const = 0;
};

class LineStates {
public:
    explicit LineStates(Highlighter& highlighter) : highlighter_(highlighter) {}

    // Forgets everything: a text of that many lines, nothing known.
    void reset(std::size_t line_count);
    // The text of lines [first, first + count) changed in place.
    void lines_changed(std::size_t first, std::size_t count = 1);
    // count lines were inserted before line `at` (at may be the line count).
    void lines_inserted(std::size_t at, std::size_t count);
    // Lines [at, at + count) were deleted.
    void lines_deleted(std::size_t at, std::size_t count);

    // Brings the known states forward, but not past line `until`, for at
    // most about `budget` bytes of text coloured. True when the state at
    // the start of line `until` is known.
    bool advance(const LineSource& text, std::size_t until, std::size_t budget);
    // Lines whose start state is known: [0, known_lines()].
    std::size_t known_lines() const { return known_; }
    std::optional<SyntaxState> state_at(std::size_t line) const;
    // The spans of a line whose start state is known; empty otherwise.
    std::vector<StyleSpan> spans(const LineSource& text, std::size_t line);

    std::size_t line_count() const { return states_.empty() ? 0 : states_.size() - 1; }
    // The memory the states take, per line of text, in bytes.
    std::size_t bytes_per_line() const { return sizeof(SyntaxState); }

private:
    static constexpr SyntaxState UNKNOWN = static_cast<SyntaxState>(-1);
    Highlighter& highlighter_;
    // states_[i]: the state at the start of line i, for i in [0, line count];
    // exact below known_, a guess from before the last edits after it.
    std::vector<SyntaxState> states_ = {Highlighter::INITIAL};
    std::size_t known_ = 0;
    std::set<std::size_t> edited_;  // lines after known_ whose text changed
};

}  // namespace kelva
