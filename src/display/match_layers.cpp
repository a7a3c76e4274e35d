// Every visible match of the search in a second attribute, the match a
// query replace asks about in reverse video, and marks on tabs and trailing
// blanks. None of them touches the text: they only paint its cells.
#include "display/match_layers.h"

#include <algorithm>

#include "display/layers.h"
#include "text/columns.h"
#include "text/records.h"
#include "text/state.h"

namespace kelva {

SearchMatchSource search_match_source;
bool allmatches = true;
bool showspace = false;

namespace {

// Underlined and bold: it adds to the reverse video of the current match, so
// that one still stands out among the others.
constexpr CellAttr MATCH_ATTR{Colour{}, Colour{}, STYLE_UNDERLINE | STYLE_BOLD};
constexpr CellAttr TAB_ATTR{Colour{}, Colour{}, STYLE_UNDERLINE};
constexpr CellAttr TRAILING_ATTR{Colour{}, Colour::basic(1), STYLE_UNDERLINE};

struct AskedMatch {
    const Window* window = nullptr;
    const TextLine* line = nullptr;
    std::int32_t start = 0;
    std::int32_t end = 0;
};
AskedMatch asked;

void paint_bytes(LayerRow& row, std::int32_t start, std::int32_t end, const CellAttr& attr) {
    const std::int32_t used = row.line->used;
    const int from = column_at(row.line, std::min(start, used));
    // A match that reaches past the line end shows one cell for it.
    const int to = end > used ? column_at(row.line, used) + 1 : column_at(row.line, end);
    row.paint(from, to, attr);
}

class SearchMatchesLayer : public AttributeLayer {
public:
    bool begin(Window& w) override {
        const bool asking = asked.window == &w;
        const bool all = allmatches && search_match_source.showing != nullptr &&
                         search_match_source.find != nullptr && search_match_source.showing();
        showing_all_ = all;
        // Every row of a window with a layer is painted again on each update,
        // so the matches follow every change and every search.
        return asking || all;
    }

    void paint(LayerRow& row) override {
        if (row.line == nullptr) return;
        if (showing_all_) {
            spans_.clear();
            search_match_source.find(row.window, row.line, spans_);
            for (const ByteSpan& s : spans_) paint_bytes(row, s.start, s.end, MATCH_ATTR);
        }
        if (asked.window == &row.window && asked.line == row.line)
            paint_bytes(row, asked.start, asked.end, REVERSE_ATTR);
    }

private:
    bool showing_all_ = false;
    std::vector<ByteSpan> spans_;
};

class WhitespaceLayer : public AttributeLayer {
public:
    bool begin(Window& /*w*/) override { return showspace; }

    void paint(LayerRow& row) override {
        if (row.line == nullptr) return;
        const TextLine* lp = row.line;
        std::int32_t trailing = lp->used;
        while (trailing > 0 && (lp->at(trailing - 1) == ' ' || lp->at(trailing - 1) == '\t'))
            --trailing;
        for (std::int32_t i = 0; i < trailing; ++i)
            if (lp->at(i) == '\t') paint_bytes(row, i, i + 1, TAB_ATTR);
        if (trailing < lp->used) paint_bytes(row, trailing, lp->used, TRAILING_ATTR);
    }
};

void reset_match_layers_state() {
    asked = AskedMatch{};
    allmatches = true;
    showspace = false;
}

const StateReset match_layers_state_reset{Floor::DISPLAY, "match layers", reset_match_layers_state};

}  // namespace

void show_asked_match(const Window* window, const TextLine* line, std::int32_t start,
                      std::int32_t end) {
    asked = AskedMatch{window, line, start, end};
}

void clear_asked_match() { asked = AskedMatch{}; }

AttributeLayer* search_matches_layer() {
    static SearchMatchesLayer layer;
    return &layer;
}

AttributeLayer* whitespace_layer() {
    static WhitespaceLayer layer;
    return &layer;
}

}  // namespace kelva
