#include "syntax/highlighter.h"

#include <algorithm>
#include <utility>

namespace kelva {

namespace {

constexpr std::size_t NONE = static_cast<std::size_t>(-1);
// Changes of state at one place in a line before the engine gives up on
// the place and steps over a byte: patterns that match empty text must not
// hold a line up for ever.
constexpr int STEPS_IN_PLACE = 200;
constexpr std::size_t MAX_MADE_PATTERNS = 4096;

}  // namespace

Highlighter::Highlighter(std::shared_ptr<const Grammar> grammar) : grammar_(std::move(grammar)) {
    const GrammarNode& root = grammar_->node(grammar_->root());
    frames_.push_back({0, grammar_->root(), -1, 0, layer(root.style, NO_STYLE), 1});
    // Sized once, so that the matches found point into it while a place
    // in a line is decided.
    found_.resize(grammar_->regex_count());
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

const RegexMatch* Highlighter::find(int index, std::string_view line, std::size_t from) {
    std::size_t i = static_cast<std::size_t>(index);
    Found& f = found_[i];
    if (f.generation == generation_ && f.from <= from && (f.start == NONE || f.start >= from))
        return f.start == NONE ? nullptr : &f.match;
    bool first = f.generation != generation_;
    f.generation = generation_;
    f.from = from;
    // A pattern that needs a byte the line lacks is not searched at all.
    if (first && !pattern(index).may_match(present_)) {
        f.start = NONE;
        f.from = 0;
        return nullptr;
    }
    f.start = pattern(index).search(line, from, f.match) ? static_cast<std::size_t>(f.match.start())
                                                         : NONE;
    return f.start == NONE ? nullptr : &f.match;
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
    made_ids_.emplace(std::move(text), index);
    return index;
}

SyntaxState Highlighter::colour_line(SyntaxState state, std::string_view line,
                                     std::size_t line_number, std::vector<StyleSpan>* spans) {
    if (state >= frames_.size()) state = INITIAL;
    ++generation_;
    present_.reset();
    for (char c : line) present_.set(static_cast<unsigned char>(c));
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
            for (std::size_t i = 0; i < node.children.size(); ++i) {
                const GrammarNode& c = g.node(node.children[i]);
                if (c.match < 0) continue;
                if (c.first_line_only && line_number != 0) continue;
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
                    if (!pattern(c.match).search(line, from, cut_try_)) continue;
                    m = &cut_try_;
                }
                std::size_t bound = c.extend_parent ? parents_end : std::min(parents_end, own_end);
                if (static_cast<std::size_t>(m->end()) > bound) {
                    // The match runs into an end that comes first: look for
                    // one in the text before that end instead.
                    if (static_cast<std::size_t>(m->start()) >= bound) continue;
                    if (!pattern(c.match).search(line.substr(0, bound), from, cut_try_)) continue;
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
        const RegexMatch m = *best_match;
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
