#include "syntax/line_states.h"

#include <algorithm>

namespace kelva {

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
    for (std::size_t i = first; i < first + count; ++i) edited_.insert(i);
}

void LineStates::lines_inserted(std::size_t at, std::size_t count) {
    std::size_t lines = line_count();
    at = std::min(at, lines);
    if (count == 0) return;
    // The inserted lines' guesses are unknown; the line that is split or
    // joined at `at` counts as edited too.
    states_.insert(states_.begin() + static_cast<std::ptrdiff_t>(at) + 1, count, UNKNOWN);
    std::set<std::size_t> moved;
    for (std::size_t e : edited_) moved.insert(e >= at ? e + count : e);
    edited_ = std::move(moved);
    for (std::size_t i = at; i <= at + count && i < line_count(); ++i) edited_.insert(i);
    known_ = std::min(known_, at);
}

void LineStates::lines_deleted(std::size_t at, std::size_t count) {
    std::size_t lines = line_count();
    if (at >= lines) return;
    count = std::min(count, lines - at);
    if (count == 0) return;
    states_.erase(states_.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                  states_.begin() + static_cast<std::ptrdiff_t>(at + count) + 1);
    std::set<std::size_t> moved;
    for (std::size_t e : edited_) {
        if (e < at)
            moved.insert(e);
        else if (e >= at + count)
            moved.insert(e - count);
    }
    edited_ = std::move(moved);
    if (at < line_count()) edited_.insert(at);
    known_ = std::min(known_, at);
}

bool LineStates::advance(const LineSource& text, std::size_t until, std::size_t budget) {
    if (text.line_count() != line_count()) reset(text.line_count());
    until = std::min(until, line_count());
    std::size_t spent = 0;
    while (known_ < until) {
        if (spent >= budget) return false;
        std::size_t line = known_;
        std::string_view t = text.line(line);
        SyntaxState next = highlighter_.colour_line(states_[line], t, line, nullptr);
        spent += t.size() + 1;
        edited_.erase(line);
        bool same = states_[line + 1] == next;
        states_[line + 1] = next;
        known_ = line + 1;
        if (!same && known_ < line_count()) {
            // The guesses below were made from the old state here: until the
            // next line is coloured from the new one they cannot be trusted.
            edited_.insert(known_);
        }
        if (same) {
            // Unedited lines from here keep their old states, up to the next
            // edited one.
            auto it = edited_.lower_bound(known_);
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
    if (line >= line_count() || line > known_ || line >= text.line_count()) return out;
    highlighter_.colour_line(states_[line], text.line(line), line, &out);
    return out;
}

}  // namespace kelva
