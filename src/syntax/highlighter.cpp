#include "syntax/highlighter.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace kelva {

namespace {

// Changes of state at one place in a line before the engine gives up on
// the place and steps over a byte: patterns that match empty text must not
// hold a line up for ever.
constexpr int STEPS_IN_PLACE = 200;
constexpr std::size_t MAX_MADE_PATTERNS = 4096;
// Words remembered with the word lists whose pattern entries they match.
constexpr std::size_t MAX_PATTERN_WORDS = 1 << 16;

}  // namespace

Highlighter::Highlighter(std::shared_ptr<const Grammar> grammar, bool shortcuts)
    : grammar_(std::move(grammar)), shortcuts_(shortcuts) {
    const GrammarNode& root = grammar_->node(grammar_->root());
    frames_.push_back({0, grammar_->root(), -1, 0, layer(root.style, NO_STYLE), 1});
    // Sized once (and grown only between places, for the ends made for a
    // start), so that the matches found point into it while a place in a
    // line is decided.
    found_.resize(grammar_->regex_count());
    found_matches_.resize(grammar_->regex_count());
    candidates_.resize(grammar_->node_count());
    line_children_.resize(grammar_->node_count());
    for (std::size_t n = 0; n < grammar_->node_count(); ++n)
        for (int child : grammar_->node(static_cast<int>(n)).children) {
            const GrammarNode& c = grammar_->node(child);
            candidates_[n].push_back(
                {c.match < 0 ? static_cast<int>(grammar_->regex_count()) : c.match,
                 c.first_line_only, c.once_only, c.extend_parent});
        }
    make_table(tables_[0], false);
    make_table(tables_[1], true);
    words_.resize(grammar_->word_classes().size());
    for (const AsciiSet& word : grammar_->word_classes()) {
        std::array<bool, 128>& bytes = word_bytes_.emplace_back();
        for (std::size_t b = 0; b < 128; ++b) bytes[b] = word[b];
    }
    possible_.resize(tables_[0].words);
}

void Highlighter::make_table(ByteTable& t, bool ascii) {
    const std::size_t n = grammar_->regex_count();
    // One more bit than patterns: the place of a child without a pattern,
    // which is never possible.
    t.words = (n + 1 + 63) / 64;
    // An ASCII line holds no byte above 127.
    const std::size_t rows = ascii ? 128 : 256;
    t.by_byte.assign(rows * t.words, 0);
    t.always.assign(t.words, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const RegexNeeds& needs = grammar_->regex(static_cast<int>(i)).needs(ascii);
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if (!needs.first_known) {
            t.always[i / 64] |= bit;
        } else {
            for (std::size_t w = 0; w * 64 < rows; ++w) {
                std::uint64_t bits =
                    ((needs.first_bytes >> (w * 64)) & std::bitset<256>(~0ull)).to_ullong();
                for (; bits != 0; bits &= bits - 1)
                    t.by_byte[(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))) *
                                  t.words +
                              i / 64] |= bit;
            }
        }
        if (needs.required_byte < 0) continue;
        std::size_t r = 0;
        while (r < t.required_bytes.size() && t.required_bytes[r] != needs.required_byte) ++r;
        if (r == t.required_bytes.size()) {
            t.required_bytes.push_back(needs.required_byte);
            t.required_by.resize(t.required_by.size() + t.words, 0);
        }
        t.required_by[r * t.words + i / 64] |= bit;
    }
}

void Highlighter::learn_possible(const std::array<std::uint64_t, 4>& present) {
    const ByteTable& t = tables_[ascii_ && shortcuts_ ? 1 : 0];
    const std::size_t words = t.words;
    std::copy(t.always.begin(), t.always.end(), possible_.begin());
    for (std::size_t w = 0; w < 4; ++w)
        for (std::uint64_t bits = present[w]; bits != 0; bits &= bits - 1) {
            const std::uint64_t* row =
                &t.by_byte[(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))) * words];
            for (std::size_t k = 0; k < words; ++k) possible_[k] |= row[k];
        }
    for (std::size_t r = 0; r < t.required_bytes.size(); ++r) {
        const auto b = static_cast<std::size_t>(t.required_bytes[r]);
        if ((present[b / 64] >> (b % 64)) & 1) continue;
        const std::uint64_t* row = &t.required_by[r * words];
        for (std::size_t k = 0; k < words; ++k) possible_[k] &= ~row[k];
    }
}

std::size_t Highlighter::depth(SyntaxState state) const {
    return state < frames_.size() ? frames_[state].depth : 0;
}

SyntaxState Highlighter::intern(SyntaxState parent, int node, int end, std::uint64_t once,
                                int style) {
    FrameKey key{parent, node, end, once};
    auto it = frame_ids_.find(key);
    if (it != frame_ids_.end()) return it->second;
    SyntaxState id = static_cast<SyntaxState>(frames_.size());
    frames_.push_back({parent, node, end, once, style, frames_[parent].depth + 1});
    frame_ids_.emplace(key, id);
    return id;
}

int Highlighter::layer(int style, int outer) {
    if (style == NO_STYLE) return outer;
    std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(style)) << 32) |
                        static_cast<std::uint32_t>(outer);
    auto it = layer_ids_.find(key);
    if (it != layer_ids_.end()) return it->second;
    int id = static_cast<int>(layers_.size());
    layers_.push_back({style, outer});
    layer_ids_.emplace(key, id);
    return id;
}

const Regex& Highlighter::pattern(int index) const {
    std::size_t n = grammar_->regex_count();
    std::size_t i = static_cast<std::size_t>(index);
    return i < n ? grammar_->regex(index) : *made_[i - n];
}

const RegexMatch* Highlighter::search_again(int index, std::string_view line, std::size_t from) {
    std::size_t i = static_cast<std::size_t>(index);
    Found& f = found_[i];
    bool first = f.generation != generation_;
    f.generation = generation_;
    f.from = from;
    // A pattern that needs a byte the line lacks is not searched at all.
    if (first && !may_match_here(index)) {
        f.start = NONE;
        f.from = 0;
        return nullptr;
    }
    RegexMatch& match = found_matches_[i];
    f.start = search(index, line, from, match) ? static_cast<std::size_t>(match.start()) : NONE;
    return f.start == NONE ? nullptr : &match;
}

std::uint64_t Highlighter::lists_holding(std::string_view word) {
    std::uint64_t lists = grammar_->lists_with_plain_word(word);
    if (!grammar_->word_lists_have_patterns()) return lists;
    auto it = pattern_words_.find(word);
    if (it != pattern_words_.end()) return lists | it->second;
    std::uint64_t matched = 0;
    for (const WordList& list : grammar_->word_lists())
        if (list.entries != nullptr && list.entries->search(word, 0, word_try_, true))
            matched |= list.bit;
    if (pattern_words_.size() >= MAX_PATTERN_WORDS) pattern_words_.clear();
    pattern_words_.emplace(word, matched);
    return lists | matched;
}

// The line is ASCII text: every byte indexes the tables of 128.
void Highlighter::find_words(int word_class, std::string_view line) {
    LineWords& found = words_[static_cast<std::size_t>(word_class)];
    const std::array<bool, 128>& word = word_bytes_[static_cast<std::size_t>(word_class)];
    const std::uint64_t of_class = grammar_->lists_of_class(word_class);
    found.generation = generation_;
    found.words.clear();
    for (std::size_t i = 0; i < line.size();) {
        if (!word[static_cast<unsigned char>(line[i])]) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < line.size() && word[static_cast<unsigned char>(line[j])]) ++j;
        std::uint64_t lists = lists_holding(line.substr(i, j - i)) & of_class;
        if (lists != 0)
            found.words.push_back(
                {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), lists});
        i = j;
    }
}

bool Highlighter::search_words(const WordList& list, std::string_view line, std::size_t from,
                               std::size_t limit, RegexMatch& into) {
    auto fits = [&](std::size_t start, std::size_t end) {
        return !(start > 0 && list.stop_before[static_cast<unsigned char>(line[start - 1])]) &&
               !(end < limit && list.stop_after[static_cast<unsigned char>(line[end])]);
    };
    if (limit >= line.size()) {
        LineWords& found = words_[static_cast<std::size_t>(list.word_class)];
        if (found.generation != generation_) find_words(list.word_class, line);
        auto it = std::lower_bound(found.words.begin(), found.words.end(), from,
                                   [](const Word& w, std::size_t at) { return w.start < at; });
        for (; it != found.words.end(); ++it)
            if ((it->lists & list.bit) != 0 && fits(it->start, it->end)) {
                into.assign(it->start, it->end);
                return true;
            }
        return false;
    }
    // The text ends at `limit`: a word it cuts ends there.
    const std::array<bool, 128>& word = word_bytes_[static_cast<std::size_t>(list.word_class)];
    for (std::size_t i = from; i < limit;) {
        if (!word[static_cast<unsigned char>(line[i])] ||
            (i > 0 && word[static_cast<unsigned char>(line[i - 1])])) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < limit && word[static_cast<unsigned char>(line[j])]) ++j;
        if ((lists_holding(line.substr(i, j - i)) & list.bit) != 0 && fits(i, j)) {
            into.assign(static_cast<std::ptrdiff_t>(i), static_cast<std::ptrdiff_t>(j));
            return true;
        }
        i = j;
    }
    return false;
}

// A search of pattern `index` in the first `subject.size()` bytes of the
// current line, by its word list where it has one and the line allows.
bool Highlighter::search(int index, std::string_view subject, std::size_t from, RegexMatch& into) {
    if (ascii_ && shortcuts_) {
        if (const WordList* list = grammar_->word_list(index))
            return search_words(*list, line_, from, subject.size(), into);
    }
    return pattern(index).find(subject, from, into, ascii_ && shortcuts_ ? Regex::FIND_ASCII : 0) ==
           RegexOutcome::MATCH;
}

int Highlighter::made_end(const GrammarNode& node, const RegexMatch& start, std::string_view line) {
    if (node.end_template.empty()) return node.end;
    std::string text =
        substitute_start_references(node.end_template, pattern(node.match), start, line);
    auto it = made_ids_.find(text);
    if (it != made_ids_.end()) return it->second;
    if (made_.size() >= MAX_MADE_PATTERNS) return -1;
    auto re = std::make_unique<Regex>(text, node.end_options);
    if (!re->valid()) return -1;
    int index = static_cast<int>(grammar_->regex_count() + made_.size());
    made_.push_back(std::move(re));
    found_.resize(grammar_->regex_count() + made_.size());
    found_matches_.resize(found_.size());
    made_ids_.emplace(std::move(text), index);
    return index;
}

SyntaxState Highlighter::colour_line(SyntaxState state, std::string_view line,
                                     std::size_t line_number, std::vector<StyleSpan>* spans) {
    if (state >= frames_.size()) state = INITIAL;
    ++generation_;
    std::array<std::uint64_t, 4> present{};
    for (char c : line) {
        unsigned char u = static_cast<unsigned char>(c);
        present[u / 64] |= std::uint64_t{1} << (u % 64);
    }
    present_.reset();
    for (std::size_t w = 0; w < 4; ++w)
        for (std::uint64_t bits = present[w]; bits != 0; bits &= bits - 1)
            present_.set(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
    ascii_ = present[2] == 0 && present[3] == 0;
    line_ = line;
    learn_possible(present);
    const Grammar& g = *grammar_;
    const std::size_t length = line.size();
    if (spans != nullptr) paint_.assign(length, NO_STYLE);
    auto paint = [&](std::ptrdiff_t from, std::ptrdiff_t to, int style) {
        if (spans == nullptr || style == NO_STYLE || from < 0 || to <= from) return;
        std::size_t a = static_cast<std::size_t>(from);
        std::size_t b = std::min(static_cast<std::size_t>(to), length);
        if (a < b)
            std::fill(paint_.begin() + static_cast<std::ptrdiff_t>(a),
                      paint_.begin() + static_cast<std::ptrdiff_t>(b), style);
    };
    auto paint_groups = [&](const GrammarNode& n, bool end, const RegexMatch& m, int base) {
        if (spans == nullptr) return;
        for (const GrammarNode::SubPattern& s : n.sub_patterns)
            if (s.end == end && s.style != NO_STYLE && s.group >= 0)
                paint(m.start(s.group), m.end(s.group), layer(s.style, base));
    };

    std::size_t pos = 0;
    int steps = 0;
    // Empty matches already taken at this place, so that none is taken twice.
    std::vector<std::pair<SyntaxState, std::size_t>> taken;
    for (;;) {
        const Frame top = frames_[state];
        const GrammarNode& node = g.node(top.node);
        std::size_t best = NONE;
        const RegexMatch* best_match = nullptr;
        SyntaxState closing = 0;
        bool is_end = false;
        std::size_t child = 0;

        // The ends that can close contexts here: the innermost, and each
        // parent's that the context just inside it does not extend (what
        // cannot outlast a context cannot outlast what holds it either).
        // Where the first of those ends starts: the ends of the parents, and
        // the innermost's own for a child that does not extend it. Nothing
        // inside may match across them.
        std::size_t parents_end = NONE, own_end = NONE;
        bool applies = true;
        for (SyntaxState s = state;;) {
            const Frame& f = frames_[s];
            if (f.end >= 0 && applies) {
                const RegexMatch* m = find(f.end, line, pos);
                if (m != nullptr) {
                    std::size_t at = static_cast<std::size_t>(m->start());
                    std::size_t& bound = s == state ? own_end : parents_end;
                    bound = std::min(bound, at);
                }
                // Of ends at one place the outermost closes: it takes those
                // inside with it.
                if (m != nullptr &&
                    (static_cast<std::size_t>(m->start()) < best ||
                     (static_cast<std::size_t>(m->start()) == best && s != state))) {
                    best = static_cast<std::size_t>(m->start());
                    best_match = m;
                    closing = s;
                    is_end = true;
                }
            }
            if (s == INITIAL) break;
            applies = !g.node(f.node).extend_parent;
            s = f.parent;
        }
        if (top.depth < MAX_DEPTH) {
            const std::vector<Candidate>& candidates =
                candidates_[static_cast<std::size_t>(top.node)];
            // Most children cannot match in the line at all: those that can
            // are listed the first time the line is in the node.
            LineChildren& able = line_children_[static_cast<std::size_t>(top.node)];
            if (able.generation != generation_) {
                able.generation = generation_;
                able.places.clear();
                const std::uint64_t* possible = possible_.data();
                for (std::size_t i = 0; i < candidates.size(); ++i) {
                    const auto bit = static_cast<std::size_t>(candidates[i].match);
                    if (((possible[bit / 64] >> (bit % 64)) & 1) != 0 &&
                        !(candidates[i].first_line_only && line_number != 0))
                        able.places.push_back(static_cast<std::uint32_t>(i));
                }
            }
            for (const std::uint32_t place : able.places) {
                const std::size_t i = place;
                const Candidate& c = candidates[i];
                bool once = c.once_only && i < 64;
                if (once && (top.once & (std::uint64_t{1} << i)) != 0) continue;
                const RegexMatch* m = find(c.match, line, pos);
                if (m == nullptr) continue;
                std::size_t from = pos;
                if (m->end() == m->start() && static_cast<std::size_t>(m->start()) == pos &&
                    std::find(taken.begin(), taken.end(), std::make_pair(state, i)) !=
                        taken.end()) {
                    // Taken here already: where it matches after this place.
                    if (pos >= length) continue;
                    from = pos + 1;
                    while (from < length && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80)
                        ++from;
                    if (!search(c.match, line, from, cut_try_)) continue;
                    m = &cut_try_;
                }
                std::size_t bound = c.extend_parent ? parents_end : std::min(parents_end, own_end);
                if (static_cast<std::size_t>(m->end()) > bound) {
                    // The match runs into an end that comes first: look for
                    // one in the text before that end instead.
                    if (static_cast<std::size_t>(m->start()) >= bound) continue;
                    if (!search(c.match, line.substr(0, bound), from, cut_try_)) continue;
                    m = &cut_try_;
                }
                std::size_t at = static_cast<std::size_t>(m->start());
                // Where the context's own end and a child start at one place,
                // the child comes first; a parent's end there comes first
                // unless it matches empty text.
                if (at > best ||
                    (at == best &&
                     !(is_end && (closing == state || best_match->end() == best_match->start()))))
                    continue;
                if (m->end() == m->start() && static_cast<std::size_t>(m->start()) == pos &&
                    std::find(taken.begin(), taken.end(), std::make_pair(state, i)) != taken.end())
                    continue;
                best = static_cast<std::size_t>(m->start());
                if (m == &cut_try_) {
                    // Kept apart: a later child's search reuses the other.
                    std::swap(cut_try_, cut_best_);
                    m = &cut_best_;
                }
                best_match = m;
                is_end = false;
                child = i;
            }
        }
        if (best_match == nullptr) {
            paint(static_cast<std::ptrdiff_t>(pos), static_cast<std::ptrdiff_t>(length), top.style);
            break;
        }
        // The match is copied: the searches below may replace what it points to.
        taken_match_ = *best_match;
        const RegexMatch& m = taken_match_;
        const std::size_t match_end = static_cast<std::size_t>(m.end());
        paint(static_cast<std::ptrdiff_t>(pos), m.start(), top.style);
        if (is_end) {
            const Frame f = frames_[closing];
            const GrammarNode& n = g.node(f.node);
            int base = n.style_inside ? frames_[f.parent].style : f.style;
            paint(m.start(), m.end(), base);
            paint_groups(n, true, m, base);
            state = f.parent;
            // A parent ended this way ends as by its own end: when it ends
            // its parent in turn, that one ends too.
            for (int ended = f.node; g.node(ended).end_parent && state != INITIAL;) {
                ended = frames_[state].node;
                state = frames_[state].parent;
            }
        } else {
            const int index = node.children[child];
            const GrammarNode& c = g.node(index);
            if (m.end() == m.start()) taken.emplace_back(state, child);
            if (c.once_only && child < 64)
                state = intern(top.parent, top.node, top.end,
                               top.once | (std::uint64_t{1} << child), top.style);
            if (!c.container) {
                int base = layer(c.style, top.style);
                paint(m.start(), m.end(), base);
                paint_groups(c, false, m, base);
                if (c.end_parent && state != INITIAL) state = frames_[state].parent;
            } else {
                int inside = layer(c.style, top.style);
                int base = c.style_inside ? top.style : inside;
                paint(m.start(), m.end(), base);
                paint_groups(c, false, m, base);
                int end = made_end(c, m, line);
                state = intern(state, index, end, 0, inside);
            }
        }
        if (match_end > pos) {
            pos = match_end;
            steps = 0;
            taken.clear();
        } else if (++steps > STEPS_IN_PLACE) {
            if (pos >= length) break;
            paint(static_cast<std::ptrdiff_t>(pos), static_cast<std::ptrdiff_t>(pos + 1),
                  frames_[state].style);
            ++pos;
            steps = 0;
            taken.clear();
        }
    }

    // At the line's end the contexts that end with their line close, and
    // with them those inside that do not extend them. Inside a context that
    // may not outlast its parent (its parent not the root), nothing keeps
    // one that ends with its line open: the outermost of those, from that
    // context up, closes with all it holds.
    SyntaxState bounded = INITIAL;
    for (SyntaxState s = state; s != INITIAL; s = frames_[s].parent)
        if (!g.node(frames_[s].node).extend_parent && frames_[s].parent != INITIAL) bounded = s;
    if (bounded != INITIAL) {
        SyntaxState closes = INITIAL;
        for (SyntaxState s = state;; s = frames_[s].parent) {
            if (g.node(frames_[s].node).end_at_line_end) closes = s;
            if (s == bounded) break;
        }
        if (closes != INITIAL) state = frames_[closes].parent;
    }
    for (;;) {
        SyntaxState s = state;
        while (s != INITIAL && !g.node(frames_[s].node).end_at_line_end &&
               !g.node(frames_[s].node).extend_parent)
            s = frames_[s].parent;
        if (s == INITIAL || !g.node(frames_[s].node).end_at_line_end) break;
        state = frames_[s].parent;
    }

    if (spans != nullptr) {
        spans->clear();
        for (std::size_t i = 0; i < length;) {
            std::size_t j = i + 1;
            while (j < length && paint_[j] == paint_[i]) ++j;
            if (paint_[i] != NO_STYLE)
                spans->push_back(
                    {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), paint_[i]});
            i = j;
        }
    }
    return state;
}

}  // namespace kelva
