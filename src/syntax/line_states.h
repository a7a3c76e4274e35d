// The state at the start of every line of a text, kept as the text changes
// and brought up to date lazily, a budget of work at a time.
//
// States before `known_lines()` are exact. An edit makes the states after
// its first line doubtful but keeps them: recomputation from the edit
// stops as soon as it meets, at the start of an unedited line, the state
// that was there before, since nothing below can differ from then on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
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

    // Hears the spans of the lines that advance colours from `from` on, as
    // it colours them: a line shown after an edit is then coloured once.
    class SpanSink {
    public:
        virtual ~SpanSink() = default;
        virtual void coloured(std::size_t line, SyntaxState state,
                              const std::vector<StyleSpan>& spans) = 0;
        std::size_t from = 0;
    };

    // Brings the known states forward, but not past line `until`, for at
    // most about `budget` bytes of text coloured. True when the state at
    // the start of line `until` is known.
    bool advance(const LineSource& text, std::size_t until, std::size_t budget,
                 SpanSink* sink = nullptr);
    // Lines whose start state is known: [0, known_lines()].
    std::size_t known_lines() const { return known_; }
    std::optional<SyntaxState> state_at(std::size_t line) const;
    // The spans of a line whose start state is known; empty otherwise.
    std::vector<StyleSpan> spans(const LineSource& text, std::size_t line);
    // The same into `out`, whose memory is kept.
    void spans(const LineSource& text, std::size_t line, std::vector<StyleSpan>& out);

    std::size_t line_count() const { return states_.size() == 0 ? 0 : states_.size() - 1; }
    // The memory the states take, per line of text, in bytes.
    std::size_t bytes_per_line() const {
        return states_.stored() * sizeof(SyntaxState) / std::max<std::size_t>(states_.size(), 1);
    }

private:
    static constexpr SyntaxState UNKNOWN = static_cast<SyntaxState>(-1);

    // The states with a gap where lines were last inserted or deleted, so
    // that the lines typed one after another in a long text do not each
    // move every state below them.
    class GapStates {
    public:
        std::size_t size() const { return v_.size() - (gap_end_ - gap_start_); }
        std::size_t stored() const { return v_.size(); }
        SyntaxState& operator[](std::size_t i) {
            return v_[i < gap_start_ ? i : i + (gap_end_ - gap_start_)];
        }
        SyntaxState operator[](std::size_t i) const {
            return v_[i < gap_start_ ? i : i + (gap_end_ - gap_start_)];
        }
        void assign(std::size_t n, SyntaxState value) {
            v_.assign(n, value);
            gap_start_ = gap_end_ = n;
        }
        void insert(std::size_t at, std::size_t n, SyntaxState value);
        void erase(std::size_t at, std::size_t n);

    private:
        static constexpr std::size_t SPARE = 1024;  // the gap made when it is too small
        std::vector<SyntaxState> v_ = {Highlighter::INITIAL};
        std::size_t gap_start_ = 1, gap_end_ = 1;
        void move_gap(std::size_t at);
    };

    Highlighter& highlighter_;
    // states_[i]: the state at the start of line i, for i in [0, line count];
    // exact below known_, a guess from before the last edits after it.
    GapStates states_;
    std::size_t known_ = 0;
    // Lines after known_ whose text changed, in order: most often none or
    // the one being typed into, so a sorted vector without an allocation
    // per key.
    std::vector<std::size_t> edited_;
    std::vector<StyleSpan> sink_spans_;
    void mark_edited(std::size_t line);
    void unmark_edited(std::size_t line);
};

}  // namespace kelva
