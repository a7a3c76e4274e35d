#include "display/decorations.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>

#include "display/cells.h"
#include "display/display.h"
#include "display/video.h"
#include "text/columns.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/state.h"
#include "text/utf8.h"

namespace kelva {

bool linenums = false;
bool relnums = false;
bool softwrap = false;

namespace {

// The lines a buffer has, without moving its line index off the point.
std::int32_t lines_in(Buffer* b) {
    if (b->line_count >= 0) return b->line_count;
    TextLine* index_line = b->index_line;
    std::int32_t index_number = b->index_number;
    std::int32_t n = line_number(b, b->header) - 1;
    if (index_line != nullptr) {
        b->index_line = index_line;
        b->index_number = index_number;
    }
    return n;
}

int digits(std::int32_t n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// Line numbers left of the text: right-aligned, the point's line followed
// by ">", with relative numbers every other line counted from the point's.
class LineNumberGutter : public Gutter {
public:
    int width(const Window& w) override {
        if (!shows_line_numbers(w)) return 0;
        return line_number_width(lines_in(w.buffer), screen_cols());
    }

    void draw(const Window& w, const TextLine* line, bool is_continuation, VideoRow& row) override {
        const int cells = std::min(width(w), static_cast<int>(row.text.size()));
        for (int c = 0; c < cells; ++c) row.text[static_cast<std::size_t>(c)] = ' ';
        if (line == nullptr || is_continuation || cells < 2) return;
        const std::int32_t number = number_of(w, line);
        std::int32_t shown = number;
        const bool at_point = line == w.point_line;
        if (relnums && !at_point) {
            const std::int32_t point = number_of_point(w);
            shown = number > point ? number - point : point - number;
        }
        std::string text = std::to_string(shown);
        if (static_cast<int>(text.size()) > cells - 1)
            text = text.substr(text.size() - static_cast<std::size_t>(cells - 1));
        const int from = cells - 1 - static_cast<int>(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            row.text[static_cast<std::size_t>(from) + i] = text[i];
        if (at_point) row.text[static_cast<std::size_t>(cells - 1)] = '>';
    }

    void forget() {
        last_buffer_ = nullptr;
        last_line_ = nullptr;
        point_buffer_ = nullptr;
    }

private:
    // Rows are drawn top down: a line after the last one drawn is one more.
    std::int32_t number_of(const Window& w, const TextLine* line) {
        if (last_buffer_ == w.buffer && last_line_ != nullptr) {
            if (line == last_line_) return last_number_;
            if (line == last_line_->next) {
                last_line_ = line;
                return ++last_number_;
            }
        }
        TextLine* index_line = w.buffer->index_line;
        std::int32_t index_number = w.buffer->index_number;
        last_number_ = line_number(w.buffer, line);
        // The index stays with the point, which the next queries are near.
        if (index_line != nullptr && index_line == w.point_line) {
            w.buffer->index_line = index_line;
            w.buffer->index_number = index_number;
        }
        last_buffer_ = w.buffer;
        last_line_ = line;
        return last_number_;
    }

    std::int32_t number_of_point(const Window& w) {
        if (point_buffer_ != w.buffer || point_line_ != w.point_line) {
            point_buffer_ = w.buffer;
            point_line_ = w.point_line;
            point_number_ = line_number(w.buffer, w.point_line);
        }
        return point_number_;
    }

    const Buffer* last_buffer_ = nullptr;
    const TextLine* last_line_ = nullptr;
    std::int32_t last_number_ = 0;
    const Buffer* point_buffer_ = nullptr;
    const TextLine* point_line_ = nullptr;
    std::int32_t point_number_ = 0;
};

class SoftWrap : public ContinuationRows {
public:
    int rows(const Window& w, const TextLine* line) override {
        starts(w, line, scratch_);
        return static_cast<int>(scratch_.size());
    }
    void starts(const Window& w, const TextLine* line,
                std::vector<std::int32_t>& columns) override {
        const int width = wrap_width(w);
        // A line is measured once while its text and the settings that
        // measure it stay the same, however often framing asks.
        const std::string_view text = line_text(line);
        const Key key{line,      width,    hardtab,
                      utf8_mode, disphigh, std::hash<std::string_view>{}(text)};
        for (Entry& e : cache_)
            if (e.key == key) {
                columns = e.starts;
                return;
            }
        wrap_line(line, width, columns);
        Entry& slot = cache_[next_++ % cache_.size()];
        slot.key = key;
        slot.starts = columns;
    }

    void forget() {
        for (Entry& e : cache_) e = Entry{};
    }

private:
    struct Key {
        const TextLine* line = nullptr;
        int width = 0;
        int tabs = 0;
        bool utf8 = false;
        bool high = false;
        std::size_t hash = 0;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Key key;
        std::vector<std::int32_t> starts;
    };
    std::vector<std::int32_t> scratch_;
    std::array<Entry, 64> cache_{};
    std::size_t next_ = 0;
};

LineNumberGutter number_gutter;
SoftWrap soft_wrap;
Gutter* gutter = &number_gutter;
ContinuationRows* continuation = nullptr;

// The gutter width each window was last drawn with, and its point's line
// then, so that a change of either redraws the window.
struct Drawn {
    const Window* window;
    int width;
    const TextLine* point;
};
std::vector<Drawn> drawn;

}  // namespace

void install_gutter(Gutter* g) { gutter = g; }
void install_continuation_rows(ContinuationRows* rows) { continuation = rows; }

int gutter_width(const Window& window) {
    return gutter != nullptr ? std::max(gutter->width(window), 0) : 0;
}

void draw_gutter(const Window& window, const TextLine* line, bool is_continuation, VideoRow& row) {
    if (gutter != nullptr && gutter->width(window) > 0)
        gutter->draw(window, line, is_continuation, row);
}

int line_rows(const Window& window, const TextLine* line) {
    if (continuation == nullptr || line == nullptr || line == window.buffer->header) return 1;
    return std::max(continuation->rows(window, line), 1);
}

void row_starts(const Window& window, const TextLine* line, std::vector<std::int32_t>& columns) {
    columns.clear();
    if (continuation != nullptr && line != nullptr && line != window.buffer->header)
        continuation->starts(window, line, columns);
    if (columns.empty()) columns.push_back(0);
}

bool wrapping() { return continuation != nullptr; }

bool shows_line_numbers(const Window& window) {
    const std::int8_t own = window.buffer->line_numbers;
    return own < 0 ? linenums : own != 0;
}

int line_number_width(std::int32_t lines, int columns) {
    const int width = std::max(digits(std::max(lines, 1)), 3) + 1;
    return width * 2 > columns ? 0 : width;
}

int wrap_width(const Window& window) {
    return std::max(screen_cols() - gutter_width(window) - 1, 1);
}

void wrap_line(const TextLine* line, int width, std::vector<std::int32_t>& columns) {
    columns.clear();
    columns.push_back(0);
    if (line == nullptr) return;
    std::int32_t row_start = 0;
    std::int32_t col = 0;
    std::int32_t after_blank = -1;  // the column after the row's last blank
    const std::string_view text = line_text(line);
    for (std::int32_t i = 0; i < line->used;) {
        const unsigned char c = line->at(i);
        std::int32_t end = i + 1;
        std::int32_t next = 0;
        if (c < 0x80 && (!utf8_mode || i + 1 == line->used || line->at(i + 1) < 0x80)) {
            next = next_column(col, c);
        } else if (!utf8_mode || c < 0x20) {
            next = next_column(col, c);
        } else {
            CharMeasure m = measure_char(text, static_cast<std::size_t>(i));
            end = static_cast<std::int32_t>(m.end);
            std::string shown;
            bool raw = false;
            const auto ch =
                text.substr(static_cast<std::size_t>(i), m.end - static_cast<std::size_t>(i));
            next = col + (m.raw && m.end - static_cast<std::size_t>(i) == ch.size()
                              ? m.columns
                              : visible_form(ch, &shown, raw));
        }
        if (next - row_start > width && col > row_start) {
            // A blank that fits ends the row; else the character starts the next.
            row_start = after_blank > row_start ? after_blank : col;
            columns.push_back(row_start);
            after_blank = -1;
            // The characters after the blank fitted after it, so they fit on
            // the new row; this one may not.
            if (next - row_start > width && col > row_start) {
                row_start = col;
                columns.push_back(row_start);
            }
        }
        if (c == ' ' || c == '\t') after_blank = next;
        col = next;
        i = end;
    }
}

int row_of_column(const std::vector<std::int32_t>& starts, std::int32_t column) {
    int row = 0;
    for (std::size_t k = 1; k < starts.size() && starts[k] <= column; ++k)
        row = static_cast<int>(k);
    return row;
}

int top_subrow(const Window& window) {
    if (window.top_subrow_line != window.top_line || continuation == nullptr) return 0;
    return std::clamp(window.top_subrow, 0, line_rows(window, window.top_line) - 1);
}

void set_top(Window& window, TextLine* line, int subrow) {
    window.top_line = line;
    window.top_subrow_line = line;
    window.top_subrow = subrow;
}

int move_rows(const Window& window, TextLine*& line, int& row, int n) {
    const TextLine* header = window.buffer->header;
    int moved = 0;
    // Each line is measured once, however many of its rows are passed.
    int rows = line != header ? line_rows(window, line) : 1;
    while (n > 0) {
        if (line == header) break;
        if (row + 1 < rows) {
            ++row;
        } else {
            if (line->next == header) break;
            line = line->next;
            rows = line_rows(window, line);
            row = 0;
        }
        --n;
        ++moved;
    }
    while (n < 0) {
        if (row > 0) {
            --row;
        } else {
            if (line->prev == header) break;
            line = line->prev;
            row = line_rows(window, line) - 1;
        }
        ++n;
        --moved;
    }
    return moved;
}

int point_window_row(const Window& w) {
    const TextLine* header = w.buffer->header;
    const int nlines = w.rows + (modeflag ? 0 : 1);
    std::vector<std::int32_t> starts;
    int row = -top_subrow(w);
    for (const TextLine* lp = w.top_line; row < nlines; lp = lp->next) {
        if (lp == w.point_line) {
            row_starts(w, lp, starts);
            row += row_of_column(starts, column_at(lp, w.point_offset));
            return row >= 0 && row < nlines ? row : -1;
        }
        if (lp == header) return -1;
        row += line_rows(w, lp);
    }
    return -1;
}

bool decorations_need_redraw(const Window& w) {
    const int width = gutter_width(w);
    const TextLine* point = relnums && width > 0 ? w.point_line : nullptr;
    for (Drawn& d : drawn) {
        if (d.window != &w) continue;
        const bool changed = d.width != width || d.point != point;
        d.width = width;
        d.point = point;
        return changed;
    }
    drawn.push_back({&w, width, point});
    return width > 0;
}

void decorations_begin_update() { number_gutter.forget(); }

void decorations_changed() {
    install_gutter(&number_gutter);
    install_continuation_rows(softwrap ? &soft_wrap : nullptr);
    redraw_all_windows();
}

void reset_decorations_state() {
    linenums = false;
    relnums = false;
    softwrap = false;
    gutter = &number_gutter;
    continuation = nullptr;
    number_gutter.forget();
    soft_wrap.forget();
    drawn.clear();
}

}  // namespace kelva
