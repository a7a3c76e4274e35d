#include "files/places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <unordered_set>

#include "core/buffer_clear.h"
#include "core/command_loop.h"
#include "core/prompts.h"
#include "display/display.h"
#include "display/message.h"
#include "display/windows.h"
#include "files/file_commands.h"
#include "files/journal.h"
#include "files/state_files.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/state.h"

namespace kelva {

bool placeflag = true;
const Buffer* place_not_restored = nullptr;

namespace {

constexpr std::string_view HEADER = "kelva places 1";
constexpr const char* LIST_BUFFER = "[Recent files]";
// A list file larger than this is not one this editor wrote.
constexpr std::uintmax_t MOST_FILE_BYTES = 4 << 20;

bool installed = false;

bool places_on() { return installed && placeflag && !restricted_mode; }

std::string escaped(std::string_view path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : path) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '%') {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool unescaped(std::string_view text, std::string& path) {
    path.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            std::size_t run = std::min(text.find('%', i), text.size());
            path.append(text.substr(i, run - i));
            i = run - 1;
            continue;
        }
        if (i + 2 >= text.size()) return false;
        int high = hex_value(text[i + 1]);
        int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return false;
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// A number from 0 (or 1) to INT32_MAX, digits only, then one space.
bool take_number(std::string_view& text, std::int32_t least, std::int32_t& value) {
    std::size_t space = text.find(' ');
    if (space == 0 || space == std::string_view::npos) return false;
    std::string_view digits = text.substr(0, space);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value < least) return false;
    text.remove_prefix(space + 1);
    return true;
}

// The absolute path a file name stands for: links, "." and ".." resolved as
// far as the path exists.
std::string path_key(std::string_view file_name) {
    if (file_name.empty()) return {};
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(std::string(file_name), error);
    if (error) return {};
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    return (error ? absolute.lexically_normal() : resolved).string();
}

// The buffer's place, from the window that shows it (the current one
// first), else from what the buffer kept when its last window went.
bool place_of(Buffer* b, Place& place) {
    if (b->file_name.view().empty() || (b->flags & BUF_INVISIBLE) != 0 || !b->active ||
        b->has_mode(MODE_CRYPT) || (b->flags & BUF_NARROWED) != 0)
        return false;
    place.path = path_key(b->file_name.view());
    // A file never written has no place to come back to.
    struct stat st {};
    if (place.path.empty() || ::stat(place.path.c_str(), &st) != 0) return false;
    Window* shown =
        current_window != nullptr && current_window->buffer == b ? current_window : nullptr;
    if (shown == nullptr)
        for_each_window([&](Window* w) {
            if (shown == nullptr && w->buffer == b) shown = w;
        });
    TextLine* point = shown != nullptr ? shown->point_line : b->point_line;
    std::int32_t offset = shown != nullptr ? shown->point_offset : b->point_offset;
    if (point == nullptr) return false;
    place.line = line_number(b, point);
    place.offset = std::max(offset, 0);
    place.top = shown != nullptr && shown->top_line != nullptr ? line_number(b, shown->top_line)
                                                               : place.line;
    if (place.top > place.line) place.top = place.line;
    return true;
}

// Writes the list through a file of its own beside it, renamed over it, so
// that a reader sees the old list or the new one, never part of one. A list
// lost in a crash costs only places: not worth waiting for the disk.
bool write_places(const std::vector<Place>& places) {
    return write_state_file("places", format_places(places), false);
}

bool same_places(const std::vector<Place>& a, const std::vector<Place>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Place& p, const Place& q) {
        return p.line == q.line && p.offset == q.offset && p.top == q.top && p.path == q.path;
    });
}

// Puts the new places in front of those in the file, each file once; a list
// that comes out as it was is not written again.
void keep_places(const std::vector<Place>& fresh) {
    if (fresh.empty()) return;
    std::vector<Place> old = read_places();
    std::vector<Place> places;
    // Room for all, so that the names the set looks at never move.
    places.reserve(fresh.size() + old.size());
    std::unordered_set<std::string_view> known;
    for (const Place& p : fresh)
        if (known.insert(p.path).second) places.push_back(p);
    for (const Place& o : old) {
        if (places.size() >= MAX_PLACES) break;
        if (!known.contains(o.path)) places.push_back(o);
    }
    if (places.size() > MAX_PLACES) places.resize(MAX_PLACES);
    if (!same_places(places, old)) write_places(places);
}

}  // namespace

void places_install() { installed = true; }

std::string places_file() {
    std::string directory = journal_directory();
    return directory.empty() ? std::string() : directory + "/places";
}

std::vector<Place> parse_places(std::string_view text) {
    std::vector<Place> places;
    // The names the set looks at must never move.
    places.reserve(MAX_PLACES);
    std::unordered_set<std::string_view> known;
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos || text.substr(0, end) != HEADER) return places;
    text.remove_prefix(end + 1);
    while (!text.empty() && places.size() < MAX_PLACES) {
        end = text.find('\n');
        // A last line cut short is not a place.
        if (end == std::string_view::npos) break;
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // Control bytes are always escaped in a name this editor wrote.
        if (std::any_of(line.begin(), line.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
            continue;
        Place p;
        if (!take_number(line, 1, p.line) || !take_number(line, 0, p.offset) ||
            !take_number(line, 1, p.top) || line.empty() || line.front() != '/' ||
            !unescaped(line, p.path))
            continue;
        if (known.contains(p.path)) continue;
        places.push_back(std::move(p));
        known.insert(places.back().path);
    }
    return places;
}

std::string format_places(const std::vector<Place>& places) {
    std::string text(HEADER);
    text += '\n';
    for (const Place& p : places) {
        text += std::to_string(p.line) + ' ' + std::to_string(p.offset) + ' ' +
                std::to_string(p.top) + ' ' + escaped(p.path) + '\n';
    }
    return text;
}

std::vector<Place> read_places() {
    return parse_places(read_state_file("places", MOST_FILE_BYTES).value_or(std::string()));
}

void remember_place(Buffer* buffer) {
    if (!places_on()) return;
    Place p;
    if (place_of(buffer, p)) keep_places({p});
}

void remember_all_places() {
    if (!places_on()) return;
    // The current buffer first, then the others from the one used last.
    std::vector<Buffer*> buffers;
    for (Buffer* b = buffer_list; b != nullptr; b = b->next) buffers.push_back(b);
    std::stable_sort(buffers.begin(), buffers.end(), [](const Buffer* a, const Buffer* b) {
        if ((a == current_buffer) != (b == current_buffer)) return a == current_buffer;
        return a->last_used > b->last_used;
    });
    std::vector<Place> fresh;
    Place p;
    for (Buffer* b : buffers) {
        if (!place_of(b, p)) continue;
        bool known = std::any_of(fresh.begin(), fresh.end(),
                                 [&](const Place& q) { return q.path == p.path; });
        if (!known) fresh.push_back(p);
    }
    keep_places(fresh);
}

void restore_place(Buffer* b) {
    if (!places_on() || b == place_not_restored || b->has_mode(MODE_CRYPT)) return;
    const std::string key = path_key(b->file_name.view());
    if (key.empty()) return;
    for (const Place& p : read_places()) {
        if (p.path != key) continue;
        TextLine* line = line_at_number(b, p.line);
        // The line must still be there.
        if (line == b->header) return;
        std::int32_t offset = std::min<std::int32_t>(p.offset, line->used);
        TextLine* top = line_at_number(b, std::min(p.top, p.line));
        for_each_window([&](Window* w) {
            if (w->buffer != b) return;
            w->point_line = line;
            w->point_offset = offset;
            w->top_line = top;
            // The top line as it was, not one chosen around the point.
            w->flags = static_cast<std::uint8_t>((w->flags & ~REDRAW_REFRAME) | REDRAW_ALL);
        });
        b->point_line = line;
        b->point_offset = offset;
        return;
    }
}

int recent_files(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    std::vector<Place> places = read_places();
    std::erase_if(places, [](const Place& p) { return p.path.size() > MAX_FILE_NAME; });
    if (places.empty()) {
        message("[No recent files]");
        return FALSE;
    }
    Buffer* list = find_buffer(LIST_BUFFER, true, BUF_INVISIBLE);
    if (list == nullptr || clear_buffer(list) != TRUE) {
        message("Can not display the recent files");
        return FALSE;
    }
    std::vector<std::string> names;
    for (const Place& p : places) {
        names.push_back(p.path);
        if (append_line(list, p.path) != TRUE) return FALSE;
    }
    list->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    popup_buffer(list);
    // A list in a window is shown before the question, which waits for the
    // answer; a pop-up list is on the screen already.
    if (!popflag) update(true);
    // The most recent file that is not the one being edited.
    const std::string current = path_key(current_buffer->file_name.view());
    std::string default_name;
    for (const std::string& name : names)
        if (name != current) {
            default_name = name;
            break;
        }
    completion_names = &names;
    const char* name = complete_name("Recent file", default_name, COMPLETE_LIST, FILE_REPLY_SIZE);
    completion_names = nullptr;
    if (name == nullptr) return ABORT;
    if (*name == '\0') return FALSE;
    return get_file(name, true);
}

void reset_places_state() {
    installed = false;
    placeflag = true;
    place_not_restored = nullptr;
}

const StateReset places_state_reset{Floor::FILES, "places", reset_places_state};

}  // namespace kelva
