// Abbreviations. The table is a sorted vector: names are few and short, and
// lookups happen once per typed word. The pending word follows the typing:
// word characters join it, anything else ends it, and every bound command
// empties it, so it is always the text just before the point when it is
// expanded; the expansion checks that once more before it deletes anything.
#include "commands/abbrevs.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "commands/words.h"
#include "core/buffer_clear.h"
#include "core/command_loop.h"
#include "core/input.h"
#include "core/prompts.h"
#include "display/display.h"
#include "display/message.h"
#include "display/windows.h"
#include "files/buffer_switch.h"
#include "terminal/terminal.h"
#include "text/buffers.h"
#include "text/columns.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/state.h"
#include "text/undo.h"
#include "text/values.h"

namespace kelva {

bool abbell = false;
bool abquick = false;
bool abcap = false;

namespace {

std::vector<Abbreviation> table;
std::string pending;
// The keyboard macro's mode when the pending word was last touched: a macro
// starting or ending is a word boundary, so that a replay expands exactly what
// the recording did.
MacroMode pending_macro_mode = MACRO_IDLE;

constexpr std::size_t NAME_SIZE = MAX_ABBREV_NAME + 1;
constexpr std::size_t VALUE_SIZE = 4096;
constexpr std::size_t LISTING_WIDTH = 127;
constexpr std::size_t LISTING_NAME_COLUMN = 20;

bool expanding_buffer() {
    return current_buffer->has_mode(MODE_ABBREV) && !current_buffer->has_mode(MODE_VIEW);
}

void follow_macro_mode() {
    if (keyboard_macro_mode != pending_macro_mode) {
        pending.clear();
        pending_macro_mode = keyboard_macro_mode;
    }
}

std::vector<Abbreviation>::iterator lower_bound_of(std::string_view name) {
    return std::lower_bound(table.begin(), table.end(), name,
                            [](const Abbreviation& a, std::string_view n) { return a.name < n; });
}

// True when the pending word stands just before the point as a word of its
// own: the same bytes, on the point's line, with no word character before it.
bool pending_word_is_at_point() {
    const Window* w = current_window;
    const TextLine* line = w->point_line;
    auto size = static_cast<std::int32_t>(pending.size());
    if (line == current_buffer->header || w->point_offset < size) return false;
    std::int32_t start = w->point_offset - size;
    for (std::int32_t i = 0; i < size; ++i)
        if (line->at(start + i) != static_cast<unsigned char>(pending[static_cast<std::size_t>(i)]))
            return false;
    return start == 0 || !is_word_char(line->at(start - 1));
}

int insert_expansion(const std::string& text) {
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == ' ' && current_buffer->has_mode(MODE_WRAP) && fillcol > 0 &&
            current_column() > fillcol)
            run_hook(wraphook);
        if (insert_chars(1, c) != TRUE) return FALSE;
    }
    return TRUE;
}

}  // namespace

const std::vector<Abbreviation>& abbreviations() { return table; }

const std::string& pending_word() { return pending; }

void note_word_char(int c) {
    follow_macro_mode();
    if (!current_buffer->has_mode(MODE_ABBREV)) return;
    if (pending.size() >= MAX_PENDING_WORD) pending.erase(0, 1);
    pending += static_cast<char>(c);
}

void expand_pending_word() {
    follow_macro_mode();
    if (pending.empty()) return;
    std::string word;
    word.swap(pending);
    if (!expanding_buffer()) return;
    const std::string* expansion = find_abbreviation(word);
    if (expansion == nullptr) return;
    pending = word;
    bool in_place = pending_word_is_at_point();
    pending.clear();
    if (!in_place) return;
    // The expansion is an undo step of its own, and so is whatever follows it:
    // one undo gives the typed word back.
    std::string text = *expansion;
    undo_record(UNDO_CMND, 0);
    if (delete_chars(-static_cast<std::int32_t>(word.size()), false) != TRUE) return;
    insert_expansion(text);
    undo_record(UNDO_CMND, 0);
    if (abbell && term != nullptr) term->beep();
}

void expand_quick_abbrev() {
    follow_macro_mode();
    if (abquick && expanding_buffer() && !pending.empty() && find_abbreviation(pending) != nullptr)
        expand_pending_word();
}

int add_abbreviation(std::string_view name, std::string_view expansion) {
    if (name.size() > MAX_ABBREV_NAME) name = name.substr(0, MAX_ABBREV_NAME);
    remove_abbreviation(name);
    try {
        table.insert(lower_bound_of(name), Abbreviation{std::string(name), std::string(expansion)});
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

const std::string* find_abbreviation(std::string_view name) {
    auto it = lower_bound_of(name);
    return it != table.end() && it->name == name ? &it->expansion : nullptr;
}

int remove_abbreviation(std::string_view name) {
    auto it = lower_bound_of(name);
    if (it == table.end() || it->name != name) return FALSE;
    table.erase(it);
    return TRUE;
}

int clear_abbreviations() {
    table.clear();
    return TRUE;
}

void reset_abbrev_state() {
    table.clear();
    pending.clear();
    pending_macro_mode = MACRO_IDLE;
    abbell = abquick = abcap = false;
}

const StateReset abbrevs_state_reset{Floor::COMMANDS, "abbrevs", reset_abbrev_state};

int add_abbrev(int f, int n) {
    std::string name;
    int status = ask_reply("Abbreviation to set: ", name, NAME_SIZE);
    if (status != TRUE) return status;
    std::string value;
    if (f) {
        value = from_int(n);
    } else {
        status = ask_reply("Value: ", value, VALUE_SIZE);
        if (status == ABORT) return ABORT;
    }
    return add_abbreviation(name, value);
}

int delete_abbrev(int /*f*/, int /*n*/) {
    std::string name;
    int status = ask_reply("Abbreviation to delete: ", name, NAME_SIZE);
    if (status != TRUE) return status;
    return remove_abbreviation(name);
}

int kill_abbrevs(int /*f*/, int /*n*/) { return clear_abbreviations(); }

int describe_abbrevs(int /*f*/, int /*n*/) {
    Buffer* listing = find_buffer("Abbreviation list", true, BUF_INVISIBLE);
    if (listing == nullptr) {
        message("Can not display abbreviation list");
        return FALSE;
    }
    listing->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    if (clear_buffer(listing) != TRUE) {
        message("Can not display abbreviation list");
        return FALSE;
    }
    message("[Building Abbreviation list]");
    for (const Abbreviation& a : table) {
        std::string row = a.name;
        if (row.size() < LISTING_NAME_COLUMN) row.append(LISTING_NAME_COLUMN - row.size(), ' ');
        row += a.expansion;
        if (row.size() > LISTING_WIDTH) row.resize(LISTING_WIDTH);
        if (append_line(listing, row) != TRUE) return FALSE;
    }
    int status = popup_buffer(listing);
    message_erase();
    return status;
}

int insert_abbrevs(int /*f*/, int /*n*/) {
    // Added at the end of the buffer as one change that undo and the journal
    // see, and that marks the buffer changed, so that it is not lost.
    std::vector<TextLine*> lines;
    auto give_up = [&lines] {
        for (TextLine* l : lines) line_release(l);
        return FALSE;
    };
    for (const Abbreviation& a : table) {
        for (const std::string* text : {&a.name, &a.expansion}) {
            TextLine* line = line_alloc_text(*text);
            if (line == nullptr) return give_up();
            lines.push_back(line);
        }
    }
    if (insert_lines(current_buffer->header, lines) != TRUE) return give_up();
    return TRUE;
}

int define_abbrevs(int /*f*/, int /*n*/) {
    Buffer* next = next_visible_buffer();
    Buffer* source =
        ask_buffer("Define Abbreviations in buffer",
                   next != nullptr ? next->name.view() : std::string_view("main"), false);
    if (source == nullptr) return ABORT;
    int status = TRUE;
    for (const TextLine* lp = source->first_line(); lp != source->header; lp = lp->next) {
        const TextLine* value = lp->next;
        if (value == source->header) break;
        auto cut = [](const TextLine* line) {
            return std::string(std::string_view(line->text(), static_cast<std::size_t>(line->used))
                                   .substr(0, MAX_ABBREV_NAME));
        };
        status = add_abbreviation(cut(lp), cut(value));
        lp = value;
    }
    return status;
}

}  // namespace kelva
