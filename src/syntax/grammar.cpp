#include "syntax/grammar.h"

#include <cctype>
#include <optional>
#include <set>

namespace kelva {

namespace {

std::string inline_flags(bool caseless, bool extended) {
    std::string on, off;
    (caseless ? on : off) += 'i';
    (extended ? on : off) += 'x';
    return "(?" + on + (off.empty() ? "" : "-" + off) + ":";
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_start_reference(std::string_view inside) { return inside.ends_with("@start"); }

bool is_plain_word(std::string_view text, const AsciiSet& word) {
    if (text.empty()) return false;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 128 || !word[u]) return false;
    }
    return true;
}

AsciiSet ascii_word_bytes() {
    AsciiSet set;
    for (std::size_t b = 0; b < 128; ++b) set[b] = is_word_byte(static_cast<unsigned char>(b));
    return set;
}

// Reading a pattern to tell whether it is an assertion about one character
// beside the place alone, `(?<!X)` or `(?!X)` where X matches exactly one
// character, perhaps inside groups that only set options. In extended
// patterns spaces and comments between the parts do not count.
class OneCharacterAssertion {
public:
    OneCharacterAssertion(std::string_view text, bool extended) : t_(text), x_(extended) {}

    // Whether the pattern is such an assertion: before the place (a
    // lookbehind) or after it.
    bool read(bool behind) {
        if (!assertion(behind)) return false;
        space();
        return at_ == t_.size();
    }

private:
    std::string_view t_;
    bool x_;
    std::size_t at_ = 0;

    bool ahead(std::string_view s) const { return t_.substr(at_, s.size()) == s; }
    void space() {
        while (x_ && at_ < t_.size()) {
            const char c = t_[at_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++at_;
            } else if (c == '#') {
                while (at_ < t_.size() && t_[at_] != '\n') ++at_;
            } else {
                break;
            }
        }
    }
    // "(?" options ":" with the extended option as it sets it, read past.
    bool option_group(bool& extended) {
        if (!ahead("(?")) return false;
        std::size_t i = at_ + 2;
        bool off = false, x = x_;
        for (; i < t_.size() && t_[i] != ':'; ++i) {
            const char c = t_[i];
            if (c == '-')
                off = true;
            else if (c == 'x')
                x = !off;
            else if (!(c == 'i' || c == 's' || c == 'm' || c == 'n' || c == 'U' || c == 'J'))
                return false;
        }
        if (i >= t_.size()) return false;
        at_ = i + 1;
        extended = x;
        return true;
    }
    bool assertion(bool behind) {
        space();
        const bool outer = x_;
        bool extended = x_;
        if (ahead(behind ? "(?<!" : "(?!")) {
            at_ += behind ? 4 : 3;
        } else if (option_group(extended)) {
            x_ = extended;
            if (!assertion(behind)) return false;
            space();
            if (!ahead(")")) return false;
            ++at_;
            x_ = outer;
            return true;
        } else {
            return false;
        }
        if (!one_character()) return false;
        if (!ahead(")")) return false;
        ++at_;
        return true;
    }
    // Alternatives, each one character, up to a ')' that is left unread.
    bool one_character() {
        for (;;) {
            space();
            // Lookaheads that narrow the character down.
            while (ahead("(?!")) {
                at_ += 3;
                if (!one_character() || !ahead(")")) return false;
                ++at_;
                space();
            }
            if (!item()) return false;
            space();
            if (at_ < t_.size() && t_[at_] == '|') {
                ++at_;
                continue;
            }
            return at_ < t_.size() && t_[at_] == ')';
        }
    }
    // Past a "{...}" that an escape such as \p{L} or \N{U+2E2F} takes.
    bool braces(std::size_t& i) const {
        if (i >= t_.size() || t_[i] != '{') return true;
        std::size_t close = t_.find('}', i);
        if (close == std::string_view::npos) return false;
        i = close + 1;
        return true;
    }
    // An escape of one character, from the backslash; false for one that
    // matches nothing, more or an empty place.
    bool escape(std::size_t& i) const {
        if (i + 1 >= t_.size()) return false;
        const char c = t_[i + 1];
        i += 2;
        switch (c) {
            case 'w':
            case 'W':
            case 'd':
            case 'D':
            case 's':
            case 'S':
            case 'h':
            case 'H':
            case 'v':
            case 'V':
            case 't':
            case 'n':
            case 'r':
            case 'f':
            case 'e':
            case 'a':
                return true;
            case 'p':
            case 'P':
            case 'N':
            case 'x':
                if (i < t_.size() && t_[i] == '{') return braces(i);
                if (c == 'x') {
                    for (int k = 0;
                         k < 2 && i < t_.size() && std::isxdigit(static_cast<unsigned char>(t_[i]));
                         ++k)
                        ++i;
                    return true;
                }
                if (c == 'N') return false;  // any but a line break: not one set
                ++i;                         // \pL
                return i <= t_.size();
            default:
                return !std::isalnum(static_cast<unsigned char>(c));
        }
    }
    bool item() {
        if (at_ >= t_.size()) return false;
        const char c = t_[at_];
        if (c == '[') {
            std::size_t i = at_ + 1;
            if (i < t_.size() && t_[i] == '^') ++i;
            if (i < t_.size() && t_[i] == ']') ++i;
            for (;;) {
                if (i >= t_.size()) return false;
                if (t_[i] == ']') break;
                if (t_[i] == '\\') {
                    if (!escape(i)) return false;
                } else if (t_[i] == '[' && i + 1 < t_.size() && t_[i + 1] == ':') {
                    std::size_t close = t_.find(":]", i + 2);
                    if (close == std::string_view::npos) return false;
                    i = close + 2;
                } else {
                    ++i;
                }
            }
            at_ = i + 1;
        } else if (c == '\\') {
            std::size_t i = at_;
            if (!escape(i)) return false;
            at_ = i;
        } else if (c == '(') {
            const bool outer = x_;
            bool extended = x_;
            if (ahead("(?:")) {
                at_ += 3;
            } else if (option_group(extended)) {
                x_ = extended;
            } else {
                return false;
            }
            if (!one_character()) return false;
            ++at_;
            x_ = outer;
        } else if (std::string_view(")|*+?{}^$").find(c) != std::string_view::npos) {
            return false;
        } else {
            ++at_;  // '.' or a character standing for itself
        }
        // A quantifier would make it more than one character, or none.
        space();
        return !(at_ < t_.size() &&
                 std::string_view("*+?{").find(t_[at_]) != std::string_view::npos);
    }
};

// The ASCII characters beside the place that a keyword's prefix (before
// it, behind) or suffix (after it) refuses, when the pattern says no more
// than that; else nothing.
std::optional<AsciiSet> refused_beside(std::string_view text, const RegexOptions& options,
                                       bool behind) {
    if (text == "\\b") return ascii_word_bytes();
    if (!OneCharacterAssertion(text, options.extended).read(behind)) return std::nullopt;
    Regex re(std::string(text) + (options.extended ? "\n" : ""), options);
    if (!re.valid()) return std::nullopt;
    RegexMatch m;
    // With nothing beside it the place is good.
    if (!re.search("", 0, m, true)) return std::nullopt;
    AsciiSet refused;
    for (std::size_t b = 0; b < 128; ++b) {
        const char c = static_cast<char>(b);
        const std::string_view one(&c, 1);
        refused[b] = !re.search(one, behind ? 1 : 0, m, true);
    }
    return refused;
}

// Whether every match of a pattern is one or more word characters: it is
// made of word characters, groups without options, alternatives that are
// never empty, classes of word characters and the quantifier '+'.
bool matches_only_words(std::string_view text) {
    int open = 0;
    bool branch_empty = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (is_word_byte(c)) {
            branch_empty = false;
        } else if (c == '(') {
            if (i + 1 < text.size() && text[i + 1] == '?') return false;
            ++open;
            branch_empty = true;
        } else if (c == ')' || c == '|') {
            if (branch_empty) return false;
            if (c == ')' && --open < 0) return false;
            // After a group closes, its branch holds at least a character.
            branch_empty = c == '|';
        } else if (c == '+') {
            if (branch_empty) return false;
        } else if (c == '[') {
            std::size_t j = i + 1;
            if (j >= text.size() || text[j] == '^' || text[j] == ']') return false;
            bool after_range = false;  // a '-' just after a range is itself
            for (; j < text.size() && text[j] != ']'; ++j) {
                unsigned char k = static_cast<unsigned char>(text[j]);
                if (k == '-') {
                    // A range stays inside the lower case letters, the upper
                    // case letters or the digits.
                    auto run = [](unsigned char r) {
                        return r >= 'a' && r <= 'z'   ? 1
                               : r >= 'A' && r <= 'Z' ? 2
                               : r >= '0' && r <= '9' ? 3
                                                      : 0;
                    };
                    unsigned char a = static_cast<unsigned char>(text[j - 1]);
                    unsigned char b =
                        j + 1 < text.size() ? static_cast<unsigned char>(text[j + 1]) : 0;
                    if (j == i + 1 || after_range || run(a) == 0 || run(a) != run(b) || a > b)
                        return false;
                    after_range = true;
                    ++j;
                } else if (!is_word_byte(k)) {
                    return false;
                } else {
                    after_range = false;
                }
            }
            if (j >= text.size()) return false;
            i = j;
            branch_empty = false;
        } else {
            return false;
        }
    }
    return open == 0 && !branch_empty;
}

}  // namespace

std::string expand_pattern(LanguageLibrary& library, const LanguageDefinition& language,
                           std::string_view text, int depth) {
    std::string out;
    out.reserve(text.size() + 16);
    const std::string& cls = language.keyword_char_class;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        char next = text[i + 1];
        if (next != '%') {
            out += c;
            out += next;
            ++i;
            continue;
        }
        char what = i + 2 < text.size() ? text[i + 2] : '\0';
        if (what == '[' || what == ']') {
            if (cls.empty())
                out += "\\b";
            else if (what == '[')
                out += "(?<!" + cls + ")(?=" + cls + ")";
            else
                out += "(?<=" + cls + ")(?!" + cls + ")";
            i += 2;
            continue;
        }
        if (what == '{') {
            std::size_t close = text.find('}', i + 3);
            if (close == std::string_view::npos) {
                out += "\\%";
                ++i;
                continue;
            }
            std::string_view inside = text.substr(i + 3, close - i - 3);
            if (is_start_reference(inside)) {
                out.append(text.substr(i, close - i + 1));
                i = close;
                continue;
            }
            const LanguageDefinition* owner = &language;
            std::string_view id = inside;
            if (std::size_t colon = inside.find(':'); colon != std::string_view::npos) {
                owner = library.language(inside.substr(0, colon));
                id = inside.substr(colon + 1);
            }
            const RegexDefinition* def = owner != nullptr ? owner->find_regex(id) : nullptr;
            if (def == nullptr || depth > 30) {
                // A pattern that names what is not there matches nothing.
                out += "(*FAIL)";
            } else {
                bool caseless = !def->pattern.case_sensitive.value_or(owner->case_sensitive);
                bool extended = def->pattern.extended.value_or(owner->extended);
                out += inline_flags(caseless, extended);
                out += expand_pattern(library, *owner, def->pattern.text, depth + 1);
                // A comment at the end of an extended pattern must not swallow
                // the closing parenthesis.
                out += extended ? "\n)" : ")";
            }
            i = close;
            continue;
        }
        out += "\\%";
        ++i;
    }
    return out;
}

std::string substitute_start_references(std::string_view end_template, const Regex& start,
                                        const RegexMatch& match, std::string_view subject) {
    std::string out;
    for (std::size_t i = 0; i < end_template.size(); ++i) {
        if (end_template.substr(i).starts_with("\\%{")) {
            std::size_t close = end_template.find('}', i + 3);
            if (close != std::string_view::npos) {
                std::string_view inside = end_template.substr(i + 3, close - i - 3);
                if (is_start_reference(inside)) {
                    std::string_view group = inside.substr(0, inside.size() - 6);
                    int number = -1;
                    if (!group.empty() &&
                        group.find_first_not_of("0123456789") == std::string_view::npos)
                        number = group.size() < 4 ? std::stoi(std::string(group)) : -1;
                    else
                        number = start.group_number(group);
                    out += regex_quote(match.text(subject, number));
                    i = close;
                    continue;
                }
            }
        }
        if (end_template[i] == '\\' && i + 1 < end_template.size()) {
            out += end_template[i];
            out += end_template[++i];
            continue;
        }
        out += end_template[i];
    }
    return out;
}

class GrammarBuilder {
public:
    GrammarBuilder(LanguageLibrary& library, Grammar& grammar, bool utf)
        : library_(library), g_(grammar), utf_(utf) {}

    bool build(const LanguageDefinition& root, std::string* error) {
        take_replacements(root);
        const ContextDefinition* top = root.find_context(root.id);
        if (top == nullptr) {
            if (error != nullptr) *error = "the language has no root context";
            return false;
        }
        int index = static_cast<int>(top - root.contexts.data());
        // The root is node 0 whatever refers to it later.
        node_for(root, index, "", false);
        while (!pending_.empty()) {
            auto [node, lang, def, ignore] = pending_.back();
            pending_.pop_back();
            fill(node, *lang, def, ignore);
        }
        return true;
    }

private:
    LanguageLibrary& library_;
    Grammar& g_;
    bool utf_;
    std::map<std::tuple<const LanguageDefinition*, int, std::string, bool>, int> memo_;
    std::map<std::pair<std::string, int>, int> regex_memo_;
    // What each prefix or suffix of keywords refuses beside the word, by its
    // text, its options and its side: most lists of a language share one.
    std::map<std::tuple<std::string, int, bool>, std::optional<AsciiSet>> refused_memo_;

    std::optional<AsciiSet> refused(const std::string& text, const RegexOptions& options,
                                    bool behind) {
        const int key = (options.caseless ? 1 : 0) | (options.extended ? 2 : 0);
        auto it = refused_memo_.find({text, key, behind});
        if (it != refused_memo_.end()) return it->second;
        std::optional<AsciiSet> found = refused_beside(text, options, behind);
        refused_memo_.emplace(std::make_tuple(text, key, behind), found);
        return found;
    }
    std::map<std::string, std::pair<const LanguageDefinition*, std::string>> replacements_;
    std::set<const LanguageDefinition*> replacements_taken_;
    std::vector<std::tuple<int, const LanguageDefinition*, int, bool>> pending_;

    void take_replacements(const LanguageDefinition& lang) {
        if (!replacements_taken_.insert(&lang).second) return;
        for (const auto& [id, ref] : lang.replacements) {
            std::string key = id.find(':') == std::string::npos ? lang.id + ":" + id : id;
            replacements_.emplace(key, std::make_pair(&lang, ref));
        }
    }

    std::string qualify_style(const LanguageDefinition& lang, const std::string& ref) {
        return ref.find(':') == std::string::npos ? lang.id + ":" + ref : ref;
    }

    int style(const std::string& qualified, int depth = 0) {
        if (qualified.empty()) return NO_STYLE;
        if (auto it = g_.style_ids_.find(qualified); it != g_.style_ids_.end()) return it->second;
        int id = static_cast<int>(g_.styles_.size());
        g_.styles_.push_back({qualified, NO_STYLE});
        g_.style_ids_.emplace(qualified, id);
        std::size_t colon = qualified.find(':');
        if (colon != std::string::npos && depth < 20) {
            const LanguageDefinition* lang = library_.language(qualified.substr(0, colon));
            const StyleDefinition* s =
                lang != nullptr ? lang->find_style(qualified.substr(colon + 1)) : nullptr;
            if (s != nullptr && !s->map_to.empty()) {
                int parent = style(qualify_style(*lang, s->map_to), depth + 1);
                if (parent != id) g_.styles_[static_cast<std::size_t>(id)].fallback = parent;
            }
        }
        return id;
    }

    int regex(const LanguageDefinition& lang, const PatternText& p) {
        std::string text = expand_pattern(library_, lang, p.text);
        RegexOptions options = options_of(lang, p);
        return compile(text, options);
    }

    RegexOptions options_of(const LanguageDefinition& lang, const PatternText& p) const {
        RegexOptions options;
        options.caseless = !p.case_sensitive.value_or(lang.case_sensitive);
        options.extended = p.extended.value_or(lang.extended);
        options.dupnames = true;
        options.utf = utf_;
        return options;
    }

    int compile(const std::string& text, const RegexOptions& options) {
        int key = (options.caseless ? 1 : 0) | (options.extended ? 2 : 0);
        auto it = regex_memo_.find({text, key});
        if (it != regex_memo_.end()) return it->second;
        auto re = std::make_unique<Regex>(text, options);
        int index = -1;
        if (re->valid()) {
            index = static_cast<int>(g_.regexes_.size());
            g_.regexes_.push_back(std::move(re));
        } else {
            g_.problems_.push_back(re->error() + ": " + text.substr(0, 200));
        }
        regex_memo_.emplace(std::make_pair(text, key), index);
        return index;
    }

    // The context a reference names, after any replacement.
    bool resolve(const LanguageDefinition& from, std::string_view ref, bool original,
                 const LanguageDefinition*& lang, int& index, int depth = 0) {
        std::string_view lang_id = from.id, id = ref;
        if (std::size_t colon = ref.find(':'); colon != std::string_view::npos) {
            lang_id = ref.substr(0, colon);
            id = ref.substr(colon + 1);
        }
        std::string key = std::string(lang_id) + ":" + std::string(id);
        if (!original && depth < 10) {
            auto it = replacements_.find(key);
            if (it != replacements_.end())
                return resolve(*it->second.first, it->second.second, true, lang, index, depth + 1);
        }
        lang = lang_id == from.id ? &from : library_.language(lang_id);
        if (lang == nullptr) return false;
        take_replacements(*lang);
        auto it = lang->context_ids.find(id);
        if (it == lang->context_ids.end()) return false;
        index = it->second;
        return true;
    }

    static bool is_transparent(const ContextDefinition& c) {
        return c.kind == ContextKind::CONTAINER && !c.start.present;
    }

    int node_for(const LanguageDefinition& lang, int def, const std::string& style_override,
                 bool ignore_style) {
        auto key = std::make_tuple(&lang, def, style_override, ignore_style);
        if (auto it = memo_.find(key); it != memo_.end()) return it->second;
        int index = static_cast<int>(g_.nodes_.size());
        memo_.emplace(key, index);
        g_.nodes_.emplace_back();
        const ContextDefinition& c = lang.contexts[static_cast<std::size_t>(def)];
        GrammarNode n;
        n.container = c.kind == ContextKind::CONTAINER;
        if (!ignore_style)
            n.style = style(!style_override.empty() ? style_override
                            : c.style_ref.empty()   ? std::string()
                                                    : qualify_style(lang, c.style_ref));
        n.extend_parent = c.extend_parent;
        n.end_parent = c.end_parent;
        n.end_at_line_end = c.end_at_line_end;
        n.first_line_only = c.first_line_only;
        n.once_only = c.once_only;
        n.style_inside = c.style_inside;
        if (c.kind == ContextKind::SIMPLE) {
            n.match = regex(lang, c.match);
        } else if (c.kind == ContextKind::KEYWORDS) {
            // Keywords that share their prefix and suffix become one
            // alternation between them, which matches much faster than an
            // alternation of whole patterns and finds the same keyword.
            std::string all;
            for (std::size_t k = 0; k < c.keywords.size();) {
                const ContextDefinition::Keyword& first = c.keywords[k];
                if (!all.empty()) all += '|';
                all += first.prefix + "(?:";
                std::size_t j = k;
                for (; j < c.keywords.size() && c.keywords[j].prefix == first.prefix &&
                       c.keywords[j].suffix == first.suffix;
                     ++j)
                    all += (j > k ? "|" : "") + c.keywords[j].text;
                all += ")" + first.suffix;
                k = j;
            }
            PatternText p;
            p.text = "(?:" + all + ")";
            n.match = regex(lang, p);
            if (n.match >= 0) take_word_list(lang, c, n.match);
        } else if (c.start.present) {
            n.match = regex(lang, c.start);
            if (c.end.present) {
                std::string text = expand_pattern(library_, lang, c.end.text);
                n.end_options = options_of(lang, c.end);
                if (text.find("@start}") != std::string::npos)
                    n.end_template = text;
                else
                    n.end = compile(text, n.end_options);
            }
        }
        g_.nodes_[static_cast<std::size_t>(index)] = std::move(n);
        pending_.emplace_back(index, &lang, def, ignore_style);
        return index;
    }

    // The children and sub-patterns of a node, once the node itself exists.
    // Inside a context that ignores its style, every context ignores its
    // own too; only sub-patterns keep theirs.
    void fill(int index, const LanguageDefinition& lang, int def, bool ignore) {
        std::vector<int> children;
        std::vector<GrammarNode::SubPattern> subs;
        std::set<std::pair<const LanguageDefinition*, int>> seen;
        gather(lang, def, children, &subs, seen, true, ignore);
        GrammarNode& n = g_.nodes_[static_cast<std::size_t>(index)];
        n.children = std::move(children);
        n.sub_patterns = std::move(subs);
    }

    void gather(const LanguageDefinition& lang, int def, std::vector<int>& children,
                std::vector<GrammarNode::SubPattern>* subs,
                std::set<std::pair<const LanguageDefinition*, int>>& seen, bool own, bool ignore) {
        if (!seen.insert({&lang, def}).second) return;
        const ContextDefinition& c = lang.contexts[static_cast<std::size_t>(def)];
        for (int k : c.include) {
            const ContextDefinition& child = lang.contexts[static_cast<std::size_t>(k)];
            switch (child.kind) {
                case ContextKind::SUB_PATTERN:
                    if (own && subs != nullptr) subs->push_back(sub_pattern(lang, c, child));
                    break;
                case ContextKind::REFERENCE: {
                    std::string_view ref = child.ref;
                    bool all = ref.ends_with(":*");
                    if (all) ref.remove_suffix(2);
                    const LanguageDefinition* target_lang = nullptr;
                    int target = -1;
                    if (!resolve(lang, ref, child.original, target_lang, target)) break;
                    const ContextDefinition& t =
                        target_lang->contexts[static_cast<std::size_t>(target)];
                    if (t.kind == ContextKind::SUB_PATTERN || t.kind == ContextKind::REFERENCE)
                        break;
                    if (all || is_transparent(t)) {
                        gather(*target_lang, target, children, nullptr, seen, false, ignore);
                    } else {
                        std::string override_style =
                            child.style_ref.empty() ? "" : qualify_style(lang, child.style_ref);
                        children.push_back(node_for(*target_lang, target, override_style,
                                                    ignore || child.ignore_style));
                    }
                    break;
                }
                default:
                    if (is_transparent(child)) {
                        gather(lang, k, children, nullptr, seen, false, ignore);
                    } else {
                        children.push_back(node_for(lang, k, "", ignore));
                    }
                    break;
            }
        }
    }

    // Makes the keyword list of pattern `regex` a word list when its entries
    // and boundaries allow it; else it stays a search.
    void take_word_list(const LanguageDefinition& lang, const ContextDefinition& c, int regex) {
        if (g_.word_list(regex) != nullptr || c.keywords.empty() ||
            g_.word_lists_.size() >= Grammar::MAX_WORD_LISTS)
            return;
        const std::string prefix = expand_pattern(library_, lang, c.keywords.front().prefix);
        const std::string suffix = expand_pattern(library_, lang, c.keywords.front().suffix);
        const RegexOptions around = options_of(lang, PatternText{});
        const std::optional<AsciiSet> before = refused(prefix, around, true);
        const std::optional<AsciiSet> after = refused(suffix, around, false);
        if (!before || !after) return;
        // A word: a longest run of the characters that neither side lets
        // touch it.
        const AsciiSet word = *before & *after;
        if (word.none()) return;
        WordList list;
        list.stop_before = *before;
        list.stop_after = *after;
        list.caseless = around.caseless;
        // Entries that are patterns are known to match letters, digits and
        // '_' alone, which must all be characters of the word.
        const bool patterns_fit = (ascii_word_bytes() & ~word).none();
        std::vector<std::string> plain;
        std::string patterns;
        for (const ContextDefinition::Keyword& k : c.keywords) {
            if (k.prefix != c.keywords.front().prefix || k.suffix != c.keywords.front().suffix)
                return;
            if (is_plain_word(k.text, word)) {
                // Looked up in lower case from a buffer of this size.
                if (list.caseless && k.text.size() > Grammar::LONGEST_FOLDED_WORD) return;
                plain.push_back(k.text);
            } else if (patterns_fit && matches_only_words(k.text)) {
                patterns += (patterns.empty() ? "" : "|") + k.text;
            } else {
                return;
            }
        }
        if (!patterns.empty()) {
            RegexOptions options = options_of(lang, PatternText{});
            options.extended = false;
            list.entries = std::make_unique<Regex>("(?:" + patterns + ")\\z", options);
            if (!list.entries->valid()) return;
            g_.word_lists_have_patterns_ = true;
        }
        list.regex = regex;
        list.bit = std::uint64_t{1} << g_.word_lists_.size();
        auto known = std::find(g_.word_classes_.begin(), g_.word_classes_.end(), word);
        list.word_class = static_cast<int>(known - g_.word_classes_.begin());
        if (known == g_.word_classes_.end()) {
            g_.word_classes_.push_back(word);
            g_.class_lists_.push_back(0);
        }
        g_.class_lists_[static_cast<std::size_t>(list.word_class)] |= list.bit;
        for (std::string w : plain) {
            const std::uint32_t shape = std::uint32_t{1} << std::min<std::size_t>(w.size(), 31);
            if (!list.caseless) {
                g_.plain_shapes_[static_cast<unsigned char>(w[0])] |= shape;
                g_.plain_words_[w] |= list.bit;
                continue;
            }
            for (char& ch : w) ch = ascii_lower(ch);
            g_.plain_shapes_[static_cast<unsigned char>(w[0])] |= shape;
            g_.plain_shapes_[static_cast<unsigned char>(ascii_upper(w[0]))] |= shape;
            g_.folded_words_[w] |= list.bit;
            g_.longest_folded_ = std::max(g_.longest_folded_, w.size());
        }
        if (g_.word_list_of_.size() <= static_cast<std::size_t>(regex))
            g_.word_list_of_.resize(static_cast<std::size_t>(regex) + 1, -1);
        g_.word_list_of_[static_cast<std::size_t>(regex)] = static_cast<int>(g_.word_lists_.size());
        g_.word_lists_.push_back(std::move(list));
    }

    GrammarNode::SubPattern sub_pattern(const LanguageDefinition& lang,
                                        const ContextDefinition& parent,
                                        const ContextDefinition& sub) {
        GrammarNode::SubPattern s;
        s.end = sub.where_end;
        s.style = sub.style_ref.empty() ? NO_STYLE : style(qualify_style(lang, sub.style_ref));
        const std::string& group = sub.sub_pattern;
        if (!group.empty() && group.find_first_not_of("0123456789") == std::string::npos) {
            s.group = group.size() < 4 ? std::stoi(group) : -1;
        } else {
            // A name is looked up in the pattern it belongs to.
            const PatternText& p = s.end                                ? parent.end
                                   : parent.kind == ContextKind::SIMPLE ? parent.match
                                                                        : parent.start;
            Regex re(expand_pattern(library_, lang, p.text), options_of(lang, p));
            s.group = re.group_number(group);
        }
        return s;
    }
};

std::shared_ptr<const Grammar> Grammar::build(LanguageLibrary& library, std::string_view id,
                                              std::string* error, bool utf) {
    const LanguageDefinition* lang = library.language(id);
    if (lang == nullptr) {
        if (error != nullptr) *error = "no language " + std::string(id);
        return nullptr;
    }
    auto grammar = std::make_shared<Grammar>();
    grammar->language_id_ = lang->id;
    GrammarBuilder builder(library, *grammar, utf);
    if (!builder.build(*lang, error)) return nullptr;
    return grammar;
}

std::uint64_t Grammar::folded_lists_holding(std::string_view word) const {
    char lower[LONGEST_FOLDED_WORD];
    if (word.size() > sizeof lower) return 0;
    for (std::size_t i = 0; i < word.size(); ++i) lower[i] = ascii_lower(word[i]);
    auto it = folded_words_.find(std::string_view(lower, word.size()));
    return it == folded_words_.end() ? 0 : it->second;
}

int Grammar::find_style(std::string_view name) const {
    auto it = style_ids_.find(name);
    return it == style_ids_.end() ? NO_STYLE : it->second;
}

}  // namespace kelva
