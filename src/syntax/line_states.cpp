#include "syntax/line_states.h"

#include <algorithm>

namespace kelva {

void LineStates::GapStates::move_gap(std::size_t at) {
    const auto it = [this](std::size_t i) { return v_.begin() + static_cast<std::ptrdiff_t>(i); };
    if (at < gap_start_) {
        std::move_backward(it(at), it(gap_start_), it(gap_end_));
        gap_end_ -= gap_start_ - at;
        gap_start_ = at;
    } else if (at > gap_start_) {
        std::move(it(gap_end_), it(gap_end_ + (at - gap_start_)), it(gap_start_));
        gap_end_ += at - gap_start_;
        gap_start_ = at;
    }
}

void LineStates::GapStates::insert(std::size_t at, std::size_t n, SyntaxState value) {
    move_gap(at);
    if (gap_end_ - gap_start_ < n) {
        // A larger gap, here.
        const std::size_t more = n + SPARE - (gap_end_ - gap_start_);
        v_.insert(v_.begin() + static_cast<std::ptrdiff_t>(gap_end_), more, value);
        gap_end_ += more;
    }
    std::fill_n(v_.begin() + static_cast<std::ptrdiff_t>(gap_start_), n, value);
    gap_start_ += n;
}

void LineStates::GapStates::erase(std::size_t at, std::size_t n) {
    move_gap(at);
    gap_end_ += n;
}

void LineStates::mark_edited(std::size_t line) {
    // Most often the line being typed into, and no other.
    if (edited_.empty() || edited_.back() < line) {
        edited_.push_back(line);
        return;
    }
    auto it = std::lower_bound(edited_.begin(), edited_.end(), line);
    if (it == edited_.end() || *it != line) edited_.insert(it, line);
}

void LineStates::unmark_edited(std::size_t line) {
    auto it = std::lower_bound(edited_.begin(), edited_.end(), line);
    if (it != edited_.end() && *it == line) edited_.erase(it);
}

void LineStates::reset(std::size_t line_count) {
    states_.assign(line_count + 1, UNKNOWN);
    states_[0] = Highlighter::INITIAL;
    known_ = 0;
    edited_.clear();
}

void LineStates::lines_changed(std::size_t first, std::size_t count) {
    std::size_t lines = line_count();
    if (first >= lines) return;
    count = std::min(count, lines - first);
    known_ = std::min(known_, first);
    for (std::size_t i = first; i < first + count; ++i) mark_edited(i);
}

void LineStates::lines_inserted(std::size_t at, std::size_t count) {
    std::size_t lines = line_count();
    at = std::min(at, lines);
    if (count == 0) return;
    // The inserted lines' guesses are unknown; the line that is split or
    // joined at `at` counts as edited too.
    states_.insert(at + 1, count, UNKNOWN);
    for (std::size_t& e : edited_)
        if (e >= at) e += count;
    for (std::size_t i = at; i <= at + count && i < line_count(); ++i) mark_edited(i);
    known_ = std::min(known_, at);
}

void LineStates::lines_deleted(std::size_t at, std::size_t count) {
    std::size_t lines = line_count();
    if (at >= lines) return;
    count = std::min(count, lines - at);
    if (count == 0) return;
    states_.erase(at + 1, count);
    std::erase_if(edited_, [&](std::size_t e) { return e >= at && e < at + count; });
    for (std::size_t& e : edited_)
        if (e >= at + count) e -= count;
    if (at < line_count()) mark_edited(at);
    known_ = std::min(known_, at);
}

bool LineStates::advance(const LineSource& text, std::size_t until, std::size_t budget,
                         SpanSink* sink) {
    if (text.line_count() != line_count()) reset(text.line_count());
    until = std::min(until, line_count());
    std::size_t spent = 0;
    while (known_ < until) {
        if (spent >= budget) return false;
        std::size_t line = known_;
        std::string_view t = text.line(line);
        const bool heard = sink != nullptr && line >= sink->from;
        SyntaxState next =
            highlighter_.colour_line(states_[line], t, line, heard ? &sink_spans_ : nullptr);
        if (heard) sink->coloured(line, states_[line], sink_spans_);
        spent += t.size() + 1;
        unmark_edited(line);
        bool same = states_[line + 1] == next;
        states_[line + 1] = next;
        known_ = line + 1;
        if (!same && known_ < line_count()) {
            // The guesses below were made from the old state here: until the
            // next line is coloured from the new one they cannot be trusted.
            mark_edited(known_);
        }
        if (same) {
            // Unedited lines from here keep their old states, up to the next
            // edited one.
            auto it = std::lower_bound(edited_.begin(), edited_.end(), known_);
            known_ = it == edited_.end() ? line_count() : *it;
        }
    }
    return true;
}

std::optional<SyntaxState> LineStates::state_at(std::size_t line) const {
    if (line > known_ || line >= states_.size()) return std::nullopt;
    return states_[line];
}

std::vector<StyleSpan> LineStates::spans(const LineSource& text, std::size_t line) {
    std::vector<StyleSpan> out;
    spans(text, line, out);
    return out;
}

void LineStates::spans(const LineSource& text, std::size_t line, std::vector<StyleSpan>& out) {
    out.clear();
    if (line >= line_count() || line > known_ || line >= text.line_count()) return;
    highlighter_.colour_line(states_[line], text.line(line), line, &out);
}

}  // namespace kelva
