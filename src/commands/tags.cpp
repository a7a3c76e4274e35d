// Tags. Each directory in which a tags file was opened keeps a record with
// the open file, the tag being looked up, where the last entry found ended (so
// that re-tag-word reads on from there) and the file to go back to. A file
// that says it is sorted, or says nothing, is bisected on byte offsets to its
// first entry for a tag; an unsorted one is read from the top. Nothing in a
// tags file is ever run: an address is a line number or a text searched for.
#include "commands/tags.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "commands/movement.h"
#include "commands/words.h"
#include "core/command_loop.h"
#include "core/prompts.h"
#include "display/message.h"
#include "files/file_commands.h"
#include "text/records.h"
#include "text/state.h"

namespace kelva {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// How the entries of a file are ordered, as its header says.
enum class TagsOrder { SORTED, FOLDED, UNSORTED };

struct TagsFile {
    std::string directory;  // ends in "/"; "./" for the current directory
    std::unique_ptr<std::FILE, FileCloser> file;
    TagsOrder order = TagsOrder::SORTED;
    std::string tag;
    std::string return_file;
    long next_offset = -1;  // where the line after the last entry found starts
};

std::vector<std::unique_ptr<TagsFile>> tags_files;
TagsFile* current_tags = nullptr;
bool tag_in_same_file = false;
int last_tag_result = FALSE;

// A tag compares by bytes, or with letters folded for a file sorted that way.
int compare_names(std::string_view a, std::string_view b, bool folded) {
    if (!folded) return a.compare(b);
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        int x = std::toupper(static_cast<unsigned char>(a[i]));
        int y = std::toupper(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Reads the line at the file's position, without its line end; false at the
// end of the file. A line longer than the limit comes back empty.
bool read_line(std::FILE* f, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    bool too_long = false;
    while ((c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line.size() < MAX_TAGS_LINE)
            line += static_cast<char>(c);
        else
            too_long = true;
    }
    if (too_long) line.clear();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

// The name field of a line (the whole line when it has no tab).
std::string_view name_of(std::string_view line) { return line.substr(0, line.find('\t')); }

TagsOrder read_order(std::FILE* f) {
    std::string line;
    std::rewind(f);
    while (read_line(f, line) && line.rfind("!_TAG_", 0) == 0) {
        if (line.rfind("!_TAG_FILE_SORTED\t", 0) == 0) {
            char kind = line.size() > 18 ? line[18] : '1';
            if (kind == '0') return TagsOrder::UNSORTED;
            if (kind == '2') return TagsOrder::FOLDED;
            return TagsOrder::SORTED;
        }
    }
    return TagsOrder::SORTED;
}

// The offset of the first line whose name is not before the tag, found by
// bisection: every line starting before lo sorts before the tag, every line
// starting at hi or after does not.
long first_candidate(std::FILE* f, std::string_view tag, bool folded) {
    if (std::fseek(f, 0, SEEK_END) != 0) return 0;
    long lo = 0;
    long hi = std::ftell(f);
    std::string line;
    while (lo < hi) {
        long mid = lo + (hi - lo) / 2;
        long start = mid;
        if (mid > lo) {
            std::fseek(f, mid - 1, SEEK_SET);
            int c;
            while ((c = std::getc(f)) != EOF && c != '\n') {
            }
            start = std::ftell(f);
        } else {
            std::fseek(f, mid, SEEK_SET);
        }
        if (start >= hi) {
            hi = mid;
            continue;
        }
        read_line(f, line);
        long after = std::ftell(f);
        if (compare_names(name_of(line), tag, folded) < 0)
            lo = after;
        else
            hi = start;
    }
    return lo;
}

// Reads on from the offset to the next entry for the tag; the entry, with
// next_offset moved past it, or nothing once the order says there is none.
std::optional<TagEntry> next_entry(TagsFile& t, long from) {
    std::FILE* f = t.file.get();
    if (std::fseek(f, from, SEEK_SET) != 0) return std::nullopt;
    bool folded = t.order == TagsOrder::FOLDED;
    std::string line;
    while (read_line(f, line)) {
        std::string_view name = name_of(line);
        if (line.rfind("!_TAG_", 0) == 0) continue;
        if (t.order != TagsOrder::UNSORTED) {
            int order = compare_names(name, t.tag, folded);
            if (order > 0) return std::nullopt;
            if (order < 0) continue;
        }
        if (name != t.tag) continue;
        std::optional<TagEntry> entry = parse_tags_line(line);
        if (!entry) continue;
        t.next_offset = std::ftell(f);
        return entry;
    }
    return std::nullopt;
}

std::string directory_of(std::string_view file_name) {
    std::size_t slash = file_name.rfind('/');
    if (slash == std::string_view::npos) return "./";
    return std::string(file_name.substr(0, slash + 1));
}

// The record of the current file's directory, opened when there is none yet.
TagsFile* find_tags_file() {
    std::string directory = directory_of(current_buffer->file_name.view());
    if (directory.size() > MAX_TAG_DIRECTORY) return nullptr;
    for (auto& t : tags_files)
        if (t->directory == directory) return current_tags = t.get();
    std::FILE* f = std::fopen((directory + "tags").c_str(), "r");
    if (f == nullptr) return nullptr;
    auto record = std::make_unique<TagsFile>();
    record->directory = directory;
    record->file.reset(f);
    record->order = read_order(f);
    record->return_file = current_buffer->file_name.str();
    tags_files.insert(tags_files.begin(), std::move(record));
    return current_tags = tags_files.front().get();
}

void put_point(TextLine* line, std::int32_t offset) {
    Window* w = current_window;
    w->point_line = line;
    w->point_offset = offset;
    w->flags |= REDRAW_CURSOR;
}

bool line_matches(const TextLine* lp, const TagAddress& a) {
    std::string_view line(lp->text(), static_cast<std::size_t>(lp->used));
    if (a.at_line_start && a.at_line_end) return line == a.text;
    if (a.at_line_start) return line.substr(0, a.text.size()) == a.text;
    return line.find(a.text) != std::string_view::npos;
}

// Puts the point on the definition in the current buffer: at the tag within
// the line the address names. False when there is no such line.
bool go_to_address(const TagAddress& a, std::string_view tag) {
    Buffer* b = current_buffer;
    TextLine* found = nullptr;
    std::int32_t number = 1;
    for (TextLine* lp = b->first_line(); lp != b->header; lp = lp->next, ++number) {
        if (a.line > 0 ? number == a.line : line_matches(lp, a)) {
            found = lp;
            break;
        }
    }
    if (found == nullptr) return false;
    std::string_view line(found->text(), static_cast<std::size_t>(found->used));
    std::size_t at = line.find(tag);
    put_point(found, at == std::string_view::npos ? 0 : static_cast<std::int32_t>(at));
    return true;
}

// The entry's file as it is to be read: relative names are relative to the
// tags file's directory.
std::string entry_path(const TagsFile& t, std::string_view file) {
    if (file.empty() || file[0] == '/' || t.directory == "./") return std::string(file);
    return t.directory + std::string(file);
}

int find_tag(const char* not_found, bool re_tag) {
    TagsFile& t = *current_tags;
    message("[Tagging '%s'...]", t.tag);
    long from = t.next_offset;
    std::optional<TagEntry> entry = next_entry(t, from);
    if (!entry) {
        message(not_found, t.tag);
        return FALSE;
    }
    std::optional<TagAddress> address = parse_tag_address(entry->address);
    std::string path = entry_path(t, entry->file);
    // The entry may spell the current buffer's file another way ("./f.c",
    // a link, a path through the tags file's directory).
    bool same_file = buffer_for_file(path) == current_buffer;
    // Only the first jump decides how back-from-tag-word returns: after a
    // jump to another file, further entries must not turn the way back into
    // a swap with the mark.
    if (!re_tag) tag_in_same_file = same_file;
    if (!same_file && get_file(path, true) != TRUE) return FALSE;
    if (same_file && !re_tag) set_mark(FALSE, 1);
    if (address && go_to_address(*address, t.tag)) return TRUE;
    if (same_file && !re_tag)
        exchange_point_and_mark(FALSE, 1);
    else if (!t.return_file.empty())
        get_file(t.return_file, true);
    message("[Failed to tag '%s']", t.tag);
    return FALSE;
}

// The word at the point, from its first character, at most MAX_TAG of them.
std::string word_at_point() {
    const Window* w = current_window;
    const TextLine* line = w->point_line;
    std::int32_t start = w->point_offset;
    while (start > 0 && is_word_char(line->at(start - 1))) --start;
    std::string word;
    for (std::int32_t i = start; i < line->used && is_word_char(line->at(i)); ++i) {
        if (word.size() == MAX_TAG) break;
        word += static_cast<char>(line->at(i));
    }
    return word;
}

}  // namespace

std::optional<TagEntry> parse_tags_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.rfind("!_TAG_", 0) == 0) return std::nullopt;
    std::size_t tab1 = line.find('\t');
    if (tab1 == std::string_view::npos || tab1 == 0) return std::nullopt;
    std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos || tab2 == tab1 + 1) return std::nullopt;
    TagEntry entry;
    entry.name = line.substr(0, tab1);
    entry.file = line.substr(tab1 + 1, tab2 - tab1 - 1);
    if (entry.file.size() > MAX_TAG_FILE) return std::nullopt;
    std::string_view rest = line.substr(tab2 + 1);
    // A pattern may hold tabs and ';"' of its own: it ends at its closing
    // delimiter. Other addresses end where the extension fields begin.
    std::size_t end = rest.size();
    if (!rest.empty() && (rest[0] == '/' || rest[0] == '?')) {
        char delimiter = rest[0];
        std::size_t i = 1;
        while (i < rest.size() && rest[i] != delimiter) i += rest[i] == '\\' ? 2 : 1;
        if (i >= rest.size()) return std::nullopt;
        end = i + 1;
    } else {
        std::size_t fields = rest.find(";\"");
        if (fields != std::string_view::npos) end = fields;
        std::size_t tab = rest.find('\t');
        if (tab != std::string_view::npos) end = std::min(end, tab);
    }
    entry.address = rest.substr(0, end);
    if (entry.address.empty()) return std::nullopt;
    return entry;
}

std::optional<TagAddress> parse_tag_address(std::string_view address) {
    TagAddress a;
    if (address.empty()) return std::nullopt;
    if (std::isdigit(static_cast<unsigned char>(address[0]))) {
        long number = 0;
        for (char c : address) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            number = number * 10 + (c - '0');
            if (number > 0x7fffffff) return std::nullopt;
        }
        if (number == 0) return std::nullopt;
        a.line = static_cast<std::int32_t>(number);
        return a;
    }
    char delimiter = address[0];
    if ((delimiter != '/' && delimiter != '?') || address.size() < 2 || address.back() != delimiter)
        return std::nullopt;
    std::string_view body = address.substr(1, address.size() - 2);
    if (!body.empty() && body[0] == '^') {
        a.at_line_start = true;
        body.remove_prefix(1);
    }
    // A "$" at the end anchors the end unless it is escaped.
    if (!body.empty() && body.back() == '$' && (body.size() < 2 || body[body.size() - 2] != '\\')) {
        a.at_line_end = true;
        body.remove_suffix(1);
    }
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '\\' && i + 1 < body.size()) c = body[++i];
        if (a.text.size() == MAX_TAG_PATTERN) {
            // A pattern cut short can only be looked for as the start of its line.
            a.at_line_end = false;
            break;
        }
        a.text += c;
    }
    if (a.text.empty() && !(a.at_line_start && a.at_line_end)) return std::nullopt;
    return a;
}

void reset_tags_state() {
    tags_files.clear();
    current_tags = nullptr;
    tag_in_same_file = false;
    last_tag_result = FALSE;
}

const StateReset tags_state_reset{Floor::COMMANDS, "tags", reset_tags_state};

int tag_word(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    if (find_tags_file() == nullptr) {
        message("[Sorry, can't find any 'tags']");
        return FALSE;
    }
    TagsFile& t = *current_tags;
    if (in_word()) {
        t.tag = word_at_point();
    } else {
        std::string reply;
        if (ask_reply("Word to tag: ", reply, MAX_TAG + 1) != TRUE) return FALSE;
        t.tag = reply;
    }
    t.return_file = current_buffer->file_name.str();
    t.next_offset = t.order == TagsOrder::UNSORTED
                        ? 0
                        : first_candidate(t.file.get(), t.tag, t.order == TagsOrder::FOLDED);
    last_tag_result = find_tag("[No tag entry for '%s' found]", false);
    return last_tag_result;
}

int re_tag_word(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    if (current_tags == nullptr || current_tags->return_file.empty() || last_tag_result != TRUE ||
        current_tags->next_offset < 0)
        return FALSE;
    return find_tag("[No additional tag entry for '%s' found]", true);
}

int back_from_tag_word(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    if (current_tags == nullptr || current_tags->return_file.empty()) return TRUE;
    if (tag_in_same_file)
        exchange_point_and_mark(FALSE, 1);
    else
        get_file(current_tags->return_file, true);
    current_tags->return_file.clear();
    return TRUE;
}

}  // namespace kelva
