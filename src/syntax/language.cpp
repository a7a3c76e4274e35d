#include "syntax/language.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace kelva {

const ContextDefinition* LanguageDefinition::find_context(std::string_view key) const {
    auto it = context_ids.find(key);
    return it == context_ids.end() ? nullptr : &contexts[static_cast<std::size_t>(it->second)];
}

const RegexDefinition* LanguageDefinition::find_regex(std::string_view key) const {
    for (const RegexDefinition& r : regexes)
        if (r.id == key) return &r;
    return nullptr;
}

const StyleDefinition* LanguageDefinition::find_style(std::string_view key) const {
    for (const StyleDefinition& s : styles)
        if (s.id == key) return &s;
    return nullptr;
}

namespace {

std::optional<bool> boolean_attribute(const XmlElement& e, std::string_view key) {
    const std::string* v = e.attribute(key);
    if (v == nullptr) return std::nullopt;
    return *v == "true" || *v == "TRUE" || *v == "1";
}

std::vector<std::string> split_list(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    auto separator = [](char c) {
        return c == ';' || c == ',' || c == ' ' || c == '\n' || c == '\t';
    };
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !separator(text[i])) continue;
        if (i > start) out.emplace_back(text.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

std::string trimmed(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

PatternText pattern_of(const XmlElement& e) {
    PatternText p;
    p.present = true;
    p.text = e.text;
    p.case_sensitive = boolean_attribute(e, "case-sensitive");
    p.extended = boolean_attribute(e, "extended");
    // "/pattern/options": the slashes keep spaces at either end, and the
    // letters after the last one switch options on, or off after a "-".
    if (p.text.size() >= 2 && p.text.front() == '/') {
        std::size_t last = p.text.rfind('/');
        std::string_view options = std::string_view(p.text).substr(last + 1);
        bool only_options = last > 1 && options.find_first_not_of("ixs-") == std::string_view::npos;
        // Without options the slashes only matter around spaces; "//" and
        // "/.*/" are patterns that match slashes.
        bool spaced = last > 1 && (p.text[1] == ' ' || p.text[last - 1] == ' ');
        if (only_options && (!options.empty() || spaced)) {
            bool on = true;
            for (char c : options) {
                if (c == '-') on = false;
                if (c == 'i') p.case_sensitive = !on;
                if (c == 'x') p.extended = on;
            }
            p.text = p.text.substr(1, last - 1);
        }
    }
    return p;
}

class DefinitionReader {
public:
    explicit DefinitionReader(LanguageDefinition& lang) : lang_(lang) {}

    // Reads one <context> element into a new entry; its index, or -1 when
    // it is nothing the engine knows.
    int context(const XmlElement& e, int depth) {
        if (depth > 100) return -1;
        ContextDefinition c;
        c.id = e.attribute_or("id", "");
        c.style_ref = e.attribute_or("style-ref", "");
        c.extend_parent = boolean_attribute(e, "extend-parent").value_or(true);
        c.end_parent = boolean_attribute(e, "end-parent").value_or(false);
        c.end_at_line_end = boolean_attribute(e, "end-at-line-end").value_or(false);
        c.first_line_only = boolean_attribute(e, "first-line-only").value_or(false);
        c.once_only = boolean_attribute(e, "once-only").value_or(false);
        c.style_inside = boolean_attribute(e, "style-inside").value_or(false);
        c.ignore_style = boolean_attribute(e, "ignore-style").value_or(false);
        c.original = boolean_attribute(e, "original").value_or(false);
        if (const std::string* ref = e.attribute("ref")) {
            c.kind = ContextKind::REFERENCE;
            c.ref = *ref;
            c.id.clear();
            return add(std::move(c));
        }
        if (const std::string* sub = e.attribute("sub-pattern")) {
            c.kind = ContextKind::SUB_PATTERN;
            c.sub_pattern = *sub;
            c.where_end = e.attribute_or("where", "") == "end";
            return add(std::move(c));
        }
        std::string prefix = "\\%[", suffix = "\\%]";
        const XmlElement* include = nullptr;
        for (const XmlElement& child : e.children) {
            if (child.name == "match")
                c.match = pattern_of(child);
            else if (child.name == "start")
                c.start = pattern_of(child);
            else if (child.name == "end")
                c.end = pattern_of(child);
            else if (child.name == "prefix")
                prefix = pattern_of(child).text;
            else if (child.name == "suffix")
                suffix = pattern_of(child).text;
            else if (child.name == "keyword")
                c.keywords.push_back({pattern_of(child).text, prefix, suffix});
            else if (child.name == "include")
                include = &child;
        }
        if (c.match.present)
            c.kind = ContextKind::SIMPLE;
        else if (!c.keywords.empty())
            c.kind = ContextKind::KEYWORDS;
        else
            c.kind = ContextKind::CONTAINER;
        // A container needs a start or an id to be referred to by.
        if (c.kind == ContextKind::CONTAINER && !c.start.present && c.id.empty()) return -1;
        int index = add(std::move(c));
        if (include != nullptr) {
            std::vector<int> children;
            for (const XmlElement& child : include->children) {
                if (child.name == "context") {
                    int k = context(child, depth + 1);
                    if (k >= 0) children.push_back(k);
                } else if (child.name == "define-regex") {
                    regex(child);
                }
            }
            lang_.contexts[static_cast<std::size_t>(index)].include = std::move(children);
        }
        return index;
    }

    void regex(const XmlElement& e) {
        RegexDefinition r;
        r.id = e.attribute_or("id", "");
        r.pattern = pattern_of(e);
        if (!r.id.empty()) lang_.regexes.push_back(std::move(r));
    }

private:
    LanguageDefinition& lang_;

    int add(ContextDefinition c) {
        int index = static_cast<int>(lang_.contexts.size());
        if (!c.id.empty()) lang_.context_ids.emplace(c.id, index);
        lang_.contexts.push_back(std::move(c));
        return index;
    }
};

}  // namespace

std::unique_ptr<LanguageDefinition> parse_language(std::string_view xml, std::string* error) {
    XmlDocument doc = parse_xml(xml);
    auto fail = [&](std::string why) -> std::unique_ptr<LanguageDefinition> {
        if (error != nullptr) *error = std::move(why);
        return nullptr;
    };
    if (!doc.ok()) return fail(doc.error);
    const XmlElement& root = doc.root;
    if (root.name != "language") return fail("not a language definition");
    auto lang = std::make_unique<LanguageDefinition>();
    lang->id = root.attribute_or("id", "");
    if (lang->id.empty() || lang->id.find(':') != std::string::npos)
        return fail("the language has no usable id");
    lang->name = root.attribute_or("name", root.attribute_or("_name", lang->id));
    lang->hidden = boolean_attribute(root, "hidden").value_or(false);
    DefinitionReader reader(*lang);
    for (const XmlElement& part : root.children) {
        if (part.name == "metadata") {
            for (const XmlElement& p : part.children) {
                if (p.name != "property") continue;
                std::string key = p.attribute_or("name", "");
                if (key == "globs") lang->globs = split_list(p.text);
                if (key == "mimetypes") lang->mimetypes = split_list(p.text);
                if (key == "line-comment-start") lang->line_comment_start = trimmed(p.text);
                if (key == "block-comment-start") lang->block_comment_start = trimmed(p.text);
                if (key == "block-comment-end") lang->block_comment_end = trimmed(p.text);
            }
        } else if (part.name == "styles") {
            for (const XmlElement& s : part.children)
                if (s.name == "style" && s.attribute("id") != nullptr)
                    lang->styles.push_back(
                        {s.attribute_or("id", ""), s.attribute_or("map-to", "")});
        } else if (part.name == "keyword-char-class") {
            lang->keyword_char_class = part.text;
        } else if (part.name == "default-regex-options") {
            lang->case_sensitive = boolean_attribute(part, "case-sensitive").value_or(true);
            lang->extended = boolean_attribute(part, "extended").value_or(false);
        } else if (part.name == "definitions") {
            for (const XmlElement& d : part.children) {
                if (d.name == "context")
                    reader.context(d, 0);
                else if (d.name == "define-regex")
                    reader.regex(d);
                else if (d.name == "replace")
                    lang->replacements.emplace_back(d.attribute_or("id", ""),
                                                    d.attribute_or("ref", ""));
            }
        }
    }
    return lang;
}

std::vector<std::string> syntax_data_directories() {
    std::vector<std::string> dirs;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home != nullptr && home[0] == '/') {
        dirs.push_back(std::string(home) + "/gtksourceview-5");
    } else if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
        dirs.push_back(std::string(h) + "/.local/share/gtksourceview-5");
    }
    const char* list = std::getenv("XDG_DATA_DIRS");
    std::string data = list != nullptr && list[0] != '\0' ? list : "/usr/local/share:/usr/share";
    std::size_t at = 0;
    while (at <= data.size()) {
        std::size_t colon = data.find(':', at);
        if (colon == std::string::npos) colon = data.size();
        std::string dir = data.substr(at, colon - at);
        // Relative entries are ignored, as the standard asks.
        if (!dir.empty() && dir[0] == '/') dirs.push_back(dir + "/gtksourceview-5");
        at = colon + 1;
    }
    return dirs;
}

bool read_whole_file(const std::string& path, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out.clear();
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool good = std::ferror(f) == 0;
    std::fclose(f);
    return good;
}

namespace {

// The start of a definition up to its styles or its definitions, read a
// piece at a time: detection looks at every definition's metadata alone.
bool read_file_start(const std::string& path, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out.clear();
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // A tag may straddle two pieces: look again a little before the new one.
        std::size_t from = out.size() > 16 ? out.size() - 16 : 0;
        out.append(buf, n);
        if (out.find("<styles", from) != std::string::npos ||
            out.find("<definitions", from) != std::string::npos)
            break;
    }
    bool good = std::ferror(f) == 0;
    std::fclose(f);
    return good;
}

}  // namespace

LanguageLibrary::LanguageLibrary(std::vector<std::string> directories)
    : directories_(directories.empty() ? syntax_data_directories() : std::move(directories)) {}

namespace {

// The definitions' file names in a folder, sorted; false when it cannot be
// listed.
bool definition_names(const std::string& folder, std::vector<std::string>& names) {
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return false;
    while (dirent* ent = readdir(d)) {
        std::string_view name = ent->d_name;
        if (name.size() > 5 && name.ends_with(".lang") && name[0] != '.') names.emplace_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return true;
}

std::string time_of(const struct stat& st) {
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

void LanguageLibrary::scan() {
    if (scanned_) return;
    scanned_ = true;
    // What the folders look like, taken before anything is read from them:
    // a folder changed meanwhile makes the cache written now wrong for it,
    // and so unbelieved.
    std::vector<std::string> folders;
    std::vector<std::string> users;
    for (std::size_t i = 0; i < directories_.size(); ++i) {
        // The language definitions, in their folder of the data directory.
        const std::string& folder =
            folders.emplace_back(directories_[i] + "/" + std::string(DEFINITIONS_FOLDER));
        signature_ += folder;
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            signature_ += " none\n";
            continue;
        }
        signature_ += " " + time_of(st) + "\n";
        // A file changed in place leaves its folder's time alone: those of
        // the first folder, the user's own, are looked at one by one.
        if (i == 0 && definition_names(folder, users))
            for (const std::string& name : users) {
                struct stat file {};
                if (::stat((folder + "/" + name).c_str(), &file) == 0)
                    signature_ +=
                        name + " " + time_of(file) + " " + std::to_string(file.st_size) + "\n";
            }
    }
    if (load_cache(folders)) return;
    cache_stale_ = true;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        std::vector<std::string> names;
        if (i == 0)
            names = std::move(users);
        else if (!definition_names(folders[i], names))
            continue;
        for (const std::string& name : names) {
            std::string id = name.substr(0, name.size() - 5);
            // The first directory that has a file for an id wins: the user's.
            if (entries_.contains(id)) continue;
            Entry& e = entries_[id];
            e.path = folders[i] + "/" + name;
            e.folder = i;
        }
    }
}

namespace {

constexpr std::string_view CACHE_HEADER = "kelva languages 2\n";
constexpr std::string_view CACHE_ENTRIES = "entries\n";
constexpr std::string_view CACHE_END = "end\n";

std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& item : list) {
        if (!out.empty()) out += ';';
        out += item;
    }
    return out;
}

// One field of a cache line, up to its tab or the line's end.
std::string_view take_field(std::string_view& line) {
    std::size_t tab = line.find('\t');
    std::string_view field = line.substr(0, tab);
    line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    return field;
}

bool cacheable(std::string_view text) {
    return text.find_first_of("\t\n") == std::string_view::npos;
}

}  // namespace

// After the folders as they were: a line a definition, its key (the file's
// name without .lang), the number of its folder, then "-" for a definition
// that could not be read, "!" for one to read from its file each time, or
// its id, whether it is hidden, its globs and its mimetypes; then "end".
// Anything else, and the whole cache is passed over.
bool LanguageLibrary::load_cache(const std::vector<std::string>& folders) {
    if (cache_ == nullptr) return false;
    const std::string text = cache_->load();
    const std::string expected =
        std::string(CACHE_HEADER) + signature_ + std::string(CACHE_ENTRIES);
    if (!std::string_view(text).starts_with(expected) || !text.ends_with(CACHE_END)) return false;
    std::string_view rest = std::string_view(text).substr(expected.size());
    rest.remove_suffix(CACHE_END.size());
    auto believed = [&]() {
        while (!rest.empty()) {
            std::size_t end = rest.find('\n');
            if (end == std::string_view::npos) return false;
            std::string_view line = rest.substr(0, end);
            rest.remove_prefix(end + 1);
            std::string_view key = take_field(line);
            std::string_view folder = take_field(line);
            std::size_t index = 0;
            for (char c : folder) index = c >= '0' && c <= '9' ? index * 10 + (c - '0') : SIZE_MAX;
            // The cache lists the keys in order, each once: the next goes at the end.
            if (key.empty() || folder.empty() || folder.size() > 3 || index >= folders.size() ||
                key.find('/') != std::string_view::npos ||
                (!entries_.empty() && std::prev(entries_.end())->first >= key))
                return false;
            Entry& e = entries_.emplace_hint(entries_.end(), std::string(key), Entry{})->second;
            e.path = folders[index] + "/" + std::string(key) + ".lang";
            e.folder = index;
            std::string_view id = take_field(line);
            if (id.empty()) return false;
            if (id == "!") {
                e.uncached = true;
                continue;
            }
            e.header_read = true;
            if (id == "-") continue;
            auto header = std::make_unique<LanguageDefinition>();
            header->id = id;
            header->hidden = take_field(line) == "1";
            header->globs = split_list(take_field(line));
            header->mimetypes = split_list(take_field(line));
            e.header = std::move(header);
        }
        return true;
    };
    if (believed()) return true;
    entries_.clear();
    return false;
}

void LanguageLibrary::save_cache() {
    if (cache_ == nullptr || !cache_stale_) return;
    std::string text = std::string(CACHE_HEADER) + signature_ + std::string(CACHE_ENTRIES);
    for (auto& [key, e] : entries_) {
        if (!e.header_read && !e.uncached) return;  // not every header known yet
        // Every definition is in the cache or none is.
        if (!cacheable(key)) return;
        const LanguageDefinition* h = e.header.get();
        text += key + "\t" + std::to_string(e.folder);
        if (e.uncached)
            text += "\t!";
        else if (h == nullptr)
            text += "\t-";
        else if (!cacheable(h->id) || !cacheable(joined(h->globs)) ||
                 !cacheable(joined(h->mimetypes)))
            text += "\t!";
        else
            text += "\t" + h->id + (h->hidden ? "\t1\t" : "\t0\t") + joined(h->globs) + "\t" +
                    joined(h->mimetypes);
        text += '\n';
    }
    text += CACHE_END;
    cache_stale_ = false;
    cache_->save(text);
}

LanguageLibrary::Entry* LanguageLibrary::entry(std::string_view id) {
    scan();
    if (auto it = entries_.find(id); it != entries_.end()) return &it->second;
    // A file's name need not be its language's id.
    for (auto& [key, e] : entries_) {
        (void)key;
        const LanguageDefinition* h = header(e);
        if (h != nullptr && h->id == id) return &e;
    }
    return nullptr;
}

const LanguageDefinition* LanguageLibrary::header(Entry& e) {
    if (e.loaded) return e.definition.get();
    if (!e.header_read) {
        e.header_read = true;
        if (!e.uncached) cache_stale_ = true;
        std::string text;
        if (read_file_start(e.path, text)) {
            // The metadata comes before the styles and the definitions: the
            // start of the file, closed, is enough, and much faster to read.
            std::size_t cut = std::min(text.find("<styles"), text.find("<definitions"));
            if (cut != std::string::npos) {
                text.resize(cut);
                text += "</language>";
            }
            e.header = parse_language(text, nullptr);
        }
    }
    return e.header.get();
}

const LanguageDefinition* LanguageLibrary::language(std::string_view id) {
    scan();
    auto it = entries_.find(id);
    Entry* e = it != entries_.end() ? &it->second : nullptr;
    if (e == nullptr) {
        e = entry(id);
        if (e == nullptr) return nullptr;
    }
    if (!e->loaded) {
        e->loaded = true;
        std::string text;
        if (read_whole_file(e->path, text)) e->definition = parse_language(text, nullptr);
    }
    return e->definition.get();
}

std::vector<std::string> LanguageLibrary::language_ids() {
    scan();
    std::vector<std::string> ids;
    for (auto& [key, e] : entries_) {
        const LanguageDefinition* d = language(key);
        if (d != nullptr) ids.push_back(d->id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

namespace {

// How much of a glob is literal: "Makefile" says more than "*.mk".
std::size_t literal_length(std::string_view glob) {
    std::size_t n = 0;
    for (char c : glob)
        if (c != '*' && c != '?' && c != '[' && c != ']') ++n;
    return n;
}

// Most globs are "*.ext": those need no pattern matcher.
bool glob_matches(std::string_view glob, const std::string& name) {
    if (glob.size() > 1 && glob[0] == '*' &&
        glob.find_first_of("*?[\\", 1) == std::string_view::npos)
        return std::string_view(name).ends_with(glob.substr(1));
    return fnmatch(std::string(glob).c_str(), name.c_str(), 0) == 0;
}

std::string interpreter_of(std::string_view first_line) {
    if (!first_line.starts_with("#!")) return {};
    std::string_view rest = first_line.substr(2);
    auto word = [&]() {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        std::size_t end = rest.find_first_of(" \t\r");
        std::string_view w = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        return w;
    };
    std::string_view program = word();
    std::size_t slash = program.rfind('/');
    if (slash != std::string_view::npos) program = program.substr(slash + 1);
    if (program == "env") {
        program = word();
        while (program.starts_with("-")) program = word();
    }
    std::string name(program);
    // "python3.11" is python 3.
    while (!name.empty() &&
           (std::isdigit(static_cast<unsigned char>(name.back())) || name.back() == '.'))
        name.pop_back();
    if (name.empty()) return {};
    if (program.size() > name.size() && program[name.size()] == '3' && name == "python")
        return "python3";
    return name;
}

}  // namespace

std::string LanguageLibrary::detect(std::string_view file_name, std::string_view first_line) {
    std::string id = detect_language(file_name, first_line);
    save_cache();
    return id;
}

std::string LanguageLibrary::detect_language(std::string_view file_name,
                                             std::string_view first_line) {
    scan();
    std::string base(file_name.substr(
        file_name.rfind('/') == std::string_view::npos ? 0 : file_name.rfind('/') + 1));
    std::string best;
    std::size_t best_length = 0;
    for (auto& [key, e] : entries_) {
        const LanguageDefinition* d = header(e);
        if (d == nullptr || d->hidden) continue;
        for (const std::string& glob : d->globs) {
            if (!glob_matches(glob, base)) continue;
            std::size_t length = literal_length(glob) + 1;
            // Ties go to the later id: python3 before python.
            if (length > best_length || (length == best_length && d->id > best)) {
                best = d->id;
                best_length = length;
            }
        }
    }
    if (!best.empty()) return best;
    if (first_line.starts_with("\xEF\xBB\xBF")) first_line.remove_prefix(3);
    if (first_line.starts_with("<?xml")) return entry("xml") != nullptr ? "xml" : "";
    std::string program = interpreter_of(first_line);
    if (program.empty()) return {};
    static const std::pair<const char*, const char*> known[] = {
        {"bash", "sh"},       {"dash", "sh"},        {"ksh", "sh"},       {"zsh", "sh"},
        {"ash", "sh"},        {"mksh", "sh"},        {"node", "js"},      {"nodejs", "js"},
        {"gawk", "awk"},      {"mawk", "awk"},       {"nawk", "awk"},     {"tclsh", "tcl"},
        {"wish", "tcl"},      {"python", "python3"}, {"pypy", "python3"}, {"runghc", "haskell"},
        {"make", "makefile"}, {"guile", "scheme"},   {"Rscript", "r"},
    };
    std::vector<std::string> candidates = {program};
    for (const auto& [from, to] : known)
        if (program == from) candidates.insert(candidates.begin(), to);
    for (const std::string& c : candidates) {
        Entry* e = entry(c);
        const LanguageDefinition* d = e != nullptr ? header(*e) : nullptr;
        if (d != nullptr && d->id == c) return c;
    }
    // Mimetypes name interpreters too: text/x-perl, application/x-ruby.
    for (auto& [key, e] : entries_) {
        const LanguageDefinition* d = header(e);
        if (d == nullptr || d->hidden) continue;
        for (const std::string& m : d->mimetypes) {
            std::size_t slash = m.find('/');
            std::string_view sub =
                std::string_view(m).substr(slash == std::string::npos ? 0 : slash + 1);
            if (sub.starts_with("x-")) sub.remove_prefix(2);
            if (sub == program) return d->id;
        }
    }
    return {};
}

}  // namespace kelva
