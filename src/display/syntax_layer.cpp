#include "display/syntax_layer.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "display/display.h"
#include "display/layers.h"
#include "syntax/buffer_language.h"
#include "syntax/grammar.h"
#include "syntax/highlighter.h"
#include "syntax/language.h"
#include "syntax/line_states.h"
#include "syntax/scheme.h"
#include "text/changes.h"
#include "text/columns.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/state.h"

namespace kelva {

namespace {

// A language ready to colour with: its highlighter, shared by every buffer
// in it, and the look of each of the highlighter's layers in the scheme.
struct Language {
    std::string name;
    std::unique_ptr<Highlighter> highlighter;
    std::vector<TextAttribute> styles;  // by style of the grammar
    std::vector<CellAttr> looks;        // by layer of the highlighter

    const CellAttr& look(int layer) {
        while (looks.size() < highlighter->layer_count()) {
            const Highlighter::Layer& l = highlighter->layer_of(static_cast<int>(looks.size()));
            TextAttribute a = styles[static_cast<std::size_t>(l.style)];
            for (int o = l.outer; o != NO_STYLE; o = highlighter->layer_of(o).outer)
                a = drawn_over(a, styles[static_cast<std::size_t>(highlighter->layer_of(o).style)]);
            CellAttr cell;
            if (a.foreground)
                cell.fg = Colour::rgb(a.foreground->r, a.foreground->g, a.foreground->b);
            if (a.background)
                cell.bg = Colour::rgb(a.background->r, a.background->g, a.background->b);
            if (a.bold.value_or(false)) cell.style |= STYLE_BOLD;
            if (a.italic.value_or(false)) cell.style |= STYLE_ITALIC;
            if (a.underline.value_or(false)) cell.style |= STYLE_UNDERLINE;
            looks.push_back(cell);
        }
        return looks[static_cast<std::size_t>(layer)];
    }
};

// What a buffer is coloured with.
struct BufferColours {
    std::uint16_t language = NO_LANGUAGE;  // the language ready and states are for
    bool prepared = false;                 // ready and states follow it
    Language* ready = nullptr;             // null: not coloured
    std::unique_ptr<LineStates> states;
    // The spans of lines shown lately, by line number, with the state they
    // were coloured from: every update paints every shown row, and most of
    // them have not changed since the one before. In order of line; an
    // entry whose line changed stays, not valid, to keep its memory, and
    // entries move with their lines when lines come and go above them.
    struct Shown {
        std::size_t line;
        SyntaxState state;
        bool valid;
        std::vector<StyleSpan> spans;
        std::uint64_t version = 0;  // a number of its own each time its spans are made
    };
    std::vector<Shown> shown;

    // The entry for a line, made (not valid) when there is none.
    Shown& shown_entry(std::size_t line) {
        auto it = std::lower_bound(shown.begin(), shown.end(), line,
                                   [](const Shown& e, std::size_t l) { return e.line < l; });
        if (it != shown.end() && it->line == line) return *it;
        return *shown.insert(it, Shown{line, 0, false, {}});
    }
    // The valid entry for a line, or null; `near` is where to look first
    // (rows ask in order, so the entry after the last one asked), and is
    // left after what was found.
    const Shown* shown_at(std::size_t line, std::size_t& near) const {
        auto it = near < shown.size() && shown[near].line == line
                      ? shown.begin() + static_cast<std::ptrdiff_t>(near)
                      : std::lower_bound(shown.begin(), shown.end(), line,
                                         [](const Shown& e, std::size_t l) { return e.line < l; });
        if (it == shown.end() || it->line != line) return nullptr;
        near = static_cast<std::size_t>(it - shown.begin()) + 1;
        return it->valid ? &*it : nullptr;
    }
    void forget_shown(std::size_t line) {
        auto it = std::lower_bound(shown.begin(), shown.end(), line,
                                   [](const Shown& e, std::size_t l) { return e.line < l; });
        if (it != shown.end() && it->line == line) it->valid = false;
    }
};

struct ColouringState {
    bool installed = false;  // the program colours (tests mostly do not)
    // The scheme loaded and the directories it and the languages came from:
    // when the settings change, everything is prepared again.
    std::string scheme_id;
    std::vector<std::string> directories;
    std::optional<Scheme> scheme;
    std::map<std::string, std::unique_ptr<Language>, std::less<>> languages;
    std::unordered_map<const Buffer*, BufferColours> buffers;
    bool pending = false;  // some window waits for colours
    // The last version given to spans kept for a shown line (1: no spans).
    std::uint64_t spans_version = 1;
};

ColouringState st;

LanguageLibrary& library() { return editor_languages(); }

void forget_languages() {
    for (auto& [b, c] : st.buffers) {
        c.ready = nullptr;
        c.states.reset();
        c.prepared = false;
    }
    st.languages.clear();
}

// The scheme of the settings, loaded again when they change.
const Scheme* scheme() {
    const std::vector<std::string>& directories = library().directories();
    if (st.scheme_id != syntax_scheme || st.directories != directories) {
        forget_languages();
        st.scheme_id = syntax_scheme;
        st.directories = directories;
        st.scheme = Scheme::load(directories, syntax_scheme);
    }
    return st.scheme ? &*st.scheme : nullptr;
}

// The language by id, read and prepared once; null when it cannot colour.
Language* language(const std::string& id) {
    auto it = st.languages.find(id);
    if (it != st.languages.end()) return it->second.get();
    std::unique_ptr<Language> made;
    const Scheme* s = scheme();
    const LanguageDefinition* definition = library().language(id);
    if (s != nullptr && definition != nullptr) {
        if (auto grammar = Grammar::build(library(), id)) {
            made = std::make_unique<Language>();
            made->name = definition->name.empty() ? id : definition->name;
            made->styles = s->resolve(*grammar);
            made->highlighter = std::make_unique<Highlighter>(std::move(grammar));
        }
    }
    Language* out = made.get();
    st.languages.emplace(id, std::move(made));
    return out;
}

// The buffer's lines, counted once and then kept by the primitives; read
// without line_number when known, which would move the line-number index
// away from the point to the end.
std::size_t lines_of(Buffer* b) {
    if (b->line_count >= 0) return static_cast<std::size_t>(b->line_count);
    return static_cast<std::size_t>(std::max(line_number(b, b->header) - 1, 0));
}

// A buffer's lines by number, read mostly one after another.
class BufferLines : public LineSource {
public:
    explicit BufferLines(Buffer* b) : buffer_(b), count_(lines_of(b)) {}
    std::size_t line_count() const override { return count_; }
    std::string_view line(std::size_t index) const override {
        if (at_ == nullptr || index != at_index_) {
            if (at_ != nullptr && index == at_index_ + 1)
                at_ = at_->next;
            else
                at_ = line_at_number(buffer_, static_cast<std::int32_t>(index + 1));
            at_index_ = index;
        }
        return {at_->text(), static_cast<std::size_t>(at_->used)};
    }

private:
    Buffer* buffer_;
    std::size_t count_;
    mutable const TextLine* at_ = nullptr;
    mutable std::size_t at_index_ = 0;
};

// The buffer's colours, prepared again when its language changed.
BufferColours& colours_of(Buffer* b) {
    // The scheme is read (or read again for changed settings) only once some
    // buffer is in a language: a start on plain text needs none.
    if (b->language != NO_LANGUAGE) scheme();
    BufferColours& c = st.buffers[b];
    if (!c.prepared || c.language != b->language) {
        c.prepared = true;
        c.language = b->language;
        const std::string& id = language_id(b->language);
        Language* ready = id.empty() ? nullptr : language(id);
        std::unique_ptr<LineStates> states;
        if (ready != nullptr) {
            states = std::make_unique<LineStates>(*ready->highlighter);
            states->reset(lines_of(b));
        }
        c.ready = ready;
        c.states = std::move(states);
        c.shown.clear();
    }
    return c;
}

// The buffer's colours when it is coloured, else null.
BufferColours* coloured(Buffer* b) {
    if (!st.installed || !syntax_enabled) return nullptr;
    BufferColours& c = colours_of(b);
    return c.ready != nullptr ? &c : nullptr;
}

// The buffer's states when it is coloured.
LineStates* states_of(Buffer* b) {
    BufferColours* c = coloured(b);
    return c != nullptr ? c->states.get() : nullptr;
}

// Tells the states of a change at line `at` (from 0): the lines it added
// follow that line, and those it removed were joined to it, or for a
// deletion backward, to the line as many above.
void follow_change(Buffer* b, std::int32_t line_no, bool backward) {
    auto it = st.buffers.find(b);
    if (it == st.buffers.end() || it->second.states == nullptr) return;
    LineStates& s = *it->second.states;
    auto& shown = it->second.shown;
    const std::size_t at = static_cast<std::size_t>(std::max(line_no - 1, 0));
    const std::size_t now = lines_of(b);
    const std::size_t was = s.line_count();
    // Spans kept for the changed line go; those of the lines below it move
    // with their lines, whose text is as it was.
    const std::size_t joined = now < was ? was - now : 0;
    const std::size_t first = backward ? at - std::min(at, joined) : at;
    if (now > was) {
        for (BufferColours::Shown& e : shown)
            if (e.line > at) e.line += now - was;
    } else if (now < was) {
        std::erase_if(shown, [&](const BufferColours::Shown& e) {
            return e.line > first && e.line <= first + joined;
        });
        for (BufferColours::Shown& e : shown)
            if (e.line > first + joined) e.line -= joined;
    }
    it->second.forget_shown(first);
    if (now > was) {
        s.lines_changed(at);
        s.lines_inserted(at + 1, now - was);
    } else if (now < was) {
        s.lines_deleted(first + 1, joined);
        s.lines_changed(first);
    } else {
        s.lines_changed(at);
    }
}

void before_change(Buffer*, ChangeAt) {}
void inserted(Buffer* b, std::int32_t line_no, std::int32_t, std::string_view,
              std::span<const std::uint32_t>, std::span<const std::uint8_t>) {
    follow_change(b, line_no, false);
}
void inserted_in_lines(Buffer* b, std::int32_t line_no, std::int32_t, std::size_t,
                       std::span<const std::uint32_t>, std::span<const std::uint8_t>) {
    follow_change(b, line_no, false);
}
void deleted(Buffer* b, std::int32_t line_no, std::int32_t, std::int64_t count) {
    follow_change(b, line_no, count < 0);
}
void discarded(Buffer* b) {
    // Emptied or freed: the states of a text read into it start afresh.
    st.buffers.erase(b);
}
void ending_set(Buffer*, std::int32_t, std::uint8_t) {}

const ChangeListener listener{before_change, inserted,  inserted_in_lines,
                              deleted,       discarded, ending_set};

int text_rows(const Window& w) { return w.rows + (modeflag ? 0 : 1); }

// The line numbers (from 0) a window shows: [first, end).
std::pair<std::size_t, std::size_t> shown_lines(Window& w) {
    const std::size_t top = w.top_line == w.buffer->header
                                ? lines_of(w.buffer)
                                : static_cast<std::size_t>(line_number(w.buffer, w.top_line) - 1);
    return {top, top + static_cast<std::size_t>(text_rows(w))};
}

class SyntaxLayer : public AttributeLayer {
public:
    bool begin(Window& w) override;
    void paint(LayerRow& row) override;
    std::uint64_t row_token(const LayerRow& row) override;

private:
    Buffer* buffer_ = nullptr;
    Language* language_ = nullptr;
    LineStates* states_ = nullptr;
    std::optional<BufferLines> lines_;
    const TextLine* line_ = nullptr;  // the line last painted, and its number
    std::size_t index_ = 0;
    BufferColours* colours_ = nullptr;
    const std::vector<StyleSpan>* spans_ = nullptr;
    std::uint64_t version_ = 0;  // of the spans_
    std::size_t near_ = 0;       // where the next row's kept spans may be
    std::vector<StyleSpan> none_;

    // Keeps the spans of the shown lines that bringing the states up to
    // date colours, so that they are not coloured again to be painted.
    struct Keeper : LineStates::SpanSink {
        BufferColours* colours = nullptr;
        std::size_t end = 0;
        void coloured(std::size_t line, SyntaxState state,
                      const std::vector<StyleSpan>& spans) override {
            if (line >= end) return;
            BufferColours::Shown& entry = colours->shown_entry(line);
            entry.state = state;
            entry.valid = true;
            entry.spans.assign(spans.begin(), spans.end());
            entry.version = ++st.spans_version;
        }
    };
    Keeper keeper_;

    const std::vector<StyleSpan>& spans_of(std::size_t line);
    bool find_row(const LayerRow& row);
};

const std::vector<StyleSpan>& SyntaxLayer::spans_of(std::size_t line) {
    std::optional<SyntaxState> state = states_->state_at(line);
    version_ = 1;
    if (!state) return none_;
    if (const BufferColours::Shown* kept = colours_->shown_at(line, near_);
        kept != nullptr && kept->state == *state) {
        version_ = kept->version;
        return kept->spans;
    }
    // Only about a screenful is worth keeping.
    if (colours_->shown.size() > 512) colours_->shown.clear();
    BufferColours::Shown& entry = colours_->shown_entry(line);
    entry.state = *state;
    entry.valid = true;
    states_->spans(*lines_, line, entry.spans);
    entry.version = version_ = ++st.spans_version;
    return entry.spans;
}

// The spans of the row's line into spans_; false when it shows none.
bool SyntaxLayer::find_row(const LayerRow& row) {
    if (row.line == nullptr) return false;
    if (row.line != line_) {
        // Rows come in order: the line is the last one, or one below it.
        std::size_t index = line_ == nullptr ? index_ : index_ + 1;
        const TextLine* lp = line_ == nullptr ? row.window.top_line : line_->next;
        while (lp != row.line && lp != buffer_->header) {
            lp = lp->next;
            ++index;
        }
        if (lp != row.line) return false;
        line_ = row.line;
        index_ = index;
        spans_ = &spans_of(index_);
    }
    return true;
}

std::uint64_t SyntaxLayer::row_token(const LayerRow& row) {
    if (row.line == nullptr) return 1;
    return find_row(row) ? version_ : 0;
}

bool SyntaxLayer::begin(Window& w) {
    colours_ = coloured(w.buffer);
    if (colours_ == nullptr) return false;
    states_ = colours_->states.get();
    buffer_ = w.buffer;
    language_ = colours_->ready;
    lines_.emplace(w.buffer);
    // Lines changed without a word to the listener (a buffer narrowed, or
    // filled afresh): everything is coloured again.
    if (lines_->line_count() != states_->line_count()) colours_->shown.clear();
    auto [top, end] = shown_lines(w);
    end = std::min(end, lines_->line_count());
    keeper_.colours = colours_;
    keeper_.from = top;
    keeper_.end = end;
    if (!states_->advance(*lines_, end, SYNTAX_REDISPLAY_BUDGET, &keeper_)) st.pending = true;
    if (states_->known_lines() <= top && top < end) return false;
    line_ = nullptr;
    near_ = 0;
    index_ = top;
    return true;
}

void SyntaxLayer::paint(LayerRow& row) {
    if (!find_row(row)) return;
    // The spans' columns, found walking the line once: a printable ASCII
    // byte takes one column, anything else is left to column_at.
    std::int32_t offset = 0;
    std::int32_t column = 0;
    auto column_of = [&](std::int32_t to) {
        const char* text = row.line->text();
        while (offset < to) {
            const auto c = static_cast<unsigned char>(text[offset]);
            if (c < 0x20 || c >= 0x7f) {
                column = column_at(row.line, to);
                offset = to;
                break;
            }
            ++offset;
            ++column;
        }
        return column;
    };
    for (const StyleSpan& s : *spans_) {
        const CellAttr& look = language_->look(s.style);
        if (look.plain()) continue;
        const std::int32_t from = column_of(static_cast<std::int32_t>(s.start));
        row.paint(from, column_of(static_cast<std::int32_t>(s.end)), look);
    }
}

SyntaxLayer the_layer;

void reset_syntax_layer_state() {
    set_change_listener(ChangeStage::SYNTAX, nullptr);
    st.buffers.clear();
    st.languages.clear();
    st = ColouringState{};
}

const StateReset syntax_layer_reset(Floor::DISPLAY, "syntax layer", reset_syntax_layer_state);

}  // namespace

AttributeLayer* syntax_layer() { return &the_layer; }

void install_syntax_colouring() {
    st.installed = true;
    install_layer(LAYER_SYNTAX, &the_layer);
    set_change_listener(ChangeStage::SYNTAX, &listener);
}

std::string buffer_language_name(Buffer* b) {
    if (!st.installed || !syntax_enabled || b->language == NO_LANGUAGE) return {};
    const std::string& id = language_id(b->language);
    const LanguageDefinition* d = library().language(id);
    return d == nullptr || d->name.empty() ? id : d->name;
}

bool syntax_work_pending() { return st.pending; }

bool colour_between_keys(std::size_t budget, bool (*stop)()) {
    if (!st.pending) return false;
    for (Window* w = window_list; w != nullptr; w = w->next) {
        LineStates* s = states_of(w->buffer);
        if (s == nullptr) continue;
        BufferLines lines(w->buffer);
        auto [top, end] = shown_lines(*w);
        end = std::min(end, lines.line_count());
        while (!s->advance(lines, end, budget)) {
            if (stop != nullptr && stop()) return false;
        }
    }
    st.pending = false;
    redraw_all_windows();
    return true;
}

std::size_t syntax_bytes_per_line(Buffer* b) {
    LineStates* s = states_of(b);
    return s == nullptr ? 0 : s->bytes_per_line();
}

}  // namespace kelva
