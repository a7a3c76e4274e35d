// The hint line names a key and what it does for each of a few things, most
// used first, and drops whole hints from the end when the row is too narrow.
// A hint names either a command, whose key is looked up in the bindings each
// time the line is drawn (so a user's rebinding shows, and a command bound to
// no key is left out), or a key that the situation reads for itself.
#include "display/hint_line.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "display/cells.h"
#include "display/display.h"
#include "display/message.h"
#include "display/video.h"
#include "display/windows.h"
#include "terminal/terminal.h"
#include "text/keys.h"
#include "text/records.h"
#include "text/seams.h"
#include "text/state.h"

namespace kelva {

bool hintline = false;

namespace {

// Where a hint's key comes from.
enum HintKey { BOUND, FIXED, DONE };

struct Hint {
    HintKey kind;
    const char* key;  // the command's name (BOUND) or the key's text (FIXED)
    const char* label;
};

constexpr std::array editing_hints{
    Hint{BOUND, "find-file", "Open"},
    Hint{BOUND, "save-file", "Save"},
    Hint{BOUND, "exit-kelva", "Leave"},
    Hint{BOUND, "search-forward", "Search"},
    Hint{BOUND, "undo", "Undo"},
    Hint{BOUND, "help", "Help"},
    Hint{BOUND, "kill-region", "Cut"},
    Hint{BOUND, "yank", "Paste"},
    Hint{BOUND, "query-replace-string", "Replace"},
    Hint{BOUND, "redo", "Redo"},
    Hint{BOUND, "execute-named-command", "Command"},
};

constexpr std::array reply_hints{
    Hint{DONE, "", "Done"},
    Hint{BOUND, "abort-command", "Cancel"},
    Hint{FIXED, "^U", "Erase"},
    Hint{FIXED, "^K", "Empty reply"},
    Hint{BOUND, "quote-character", "Quote"},
};

constexpr std::array name_hints{
    Hint{FIXED, "Enter", "Done"}, Hint{FIXED, "Tab", "Complete"},         Hint{FIXED, "?", "List"},
    Hint{FIXED, "^U", "Erase"},   Hint{BOUND, "abort-command", "Cancel"},
};

constexpr std::array query_replace_hints{
    Hint{FIXED, "Y", "Replace"},
    Hint{FIXED, "N", "Skip"},
    Hint{FIXED, "!", "All"},
    Hint{FIXED, "L", "Last"},
    Hint{FIXED, "U", "Undo last"},
    Hint{FIXED, ".", "Back"},
    Hint{BOUND, "abort-command", "Cancel"},
    Hint{FIXED, "?", "Help"},
};

constexpr std::array isearch_hints{
    Hint{BOUND, "search-forward", "Next"},
    Hint{BOUND, "search-reverse", "Previous"},
    Hint{BOUND, "delete-previous-character", "Take back"},
    Hint{DONE, "", "Done"},
    Hint{BOUND, "abort-command", "Cancel"},
    Hint{BOUND, "quote-character", "Quote"},
};

std::span<const Hint> hints_of(HintSituation situation) {
    switch (situation) {
        case HINT_REPLY:
            return reply_hints;
        case HINT_NAME:
            return name_hints;
        case HINT_QUERY_REPLACE:
            return query_replace_hints;
        case HINT_ISEARCH:
            return isearch_hints;
        case HINT_EDITING:
            break;
    }
    return editing_hints;
}

std::string no_key(std::string_view) { return {}; }

HintKeyNamer key_namer = no_key;
HintSituation situation = HINT_EDITING;
std::string done_key_text;

// The keys that end a reply or a search, as a user knows them.
std::string key_name(KeyCode key) {
    if (key == (KEY_CTRL | 'M')) return "Enter";
    if (key == (KEY_CTRL | '[')) return "Esc";
    return key_to_text(key);
}

struct ShownHint {
    std::string key;
    const char* label;
};

// The hints that fit in cols columns, two blanks between them.
std::vector<ShownHint> fitting_hints(HintSituation s, int cols) {
    std::vector<ShownHint> shown;
    int used = 0;
    for (const Hint& h : hints_of(s)) {
        std::string key = h.kind == BOUND  ? key_namer(h.key)
                          : h.kind == DONE ? done_key_text
                                           : std::string(h.key);
        if (key.empty()) continue;
        const int width = static_cast<int>(key.size() + 1 + std::string_view(h.label).size());
        const int gap = shown.empty() ? 0 : 2;
        if (used + gap + width > cols) break;
        used += gap + width;
        shown.push_back({std::move(key), h.label});
    }
    return shown;
}

// The row the hint line takes on the current screen, or -1.
int hint_row() {
    if (term == nullptr || !hint_line_shown(term->last_row)) return -1;
    return term->last_row - 1;
}

// Sends the hint line to the terminal now, for a situation that waits for a
// key with no update: the cursor goes back to where it was.
void show_hint_line_now() {
    const int row = hint_row();
    if (row < 0 || user_seam.playing_macro()) return;
    const auto r = static_cast<std::size_t>(row);
    if (r >= virtual_image.size() || r >= physical_image.size()) return;
    const int saved_row = term_row;
    const int saved_col = term_col;
    paint_hint_line();
    update_row(row, virtual_image[r], physical_image[r]);
    plain_attributes();
    if (saved_row >= 0 && saved_row <= term->last_row) {
        // Past the right edge the cursor waits in the last column, but the
        // prompt goes on counting from where its text ends.
        move_cursor(saved_row, std::min(saved_col, term->cols - 1));
        term_col = saved_col;
    }
    term->flush();
}

}  // namespace

HintScope::HintScope(HintSituation s, KeyCode done_key)
    : previous_situation(situation), previous_done_key(std::move(done_key_text)) {
    situation = s;
    done_key_text = done_key != 0 ? key_name(done_key) : std::string();
    if (hintline) show_hint_line_now();
}

HintScope::~HintScope() {
    situation = previous_situation;
    done_key_text = std::move(previous_done_key);
}

void install_hint_keys(HintKeyNamer namer) { key_namer = namer != nullptr ? namer : no_key; }

bool hint_line_shown(int message_row) {
    // Above it stay at least a window's text row and its mode line.
    return hintline && message_row >= 3;
}

std::string hint_text(HintSituation s, int cols) {
    std::string text;
    for (const ShownHint& h : fitting_hints(s, cols)) {
        if (!text.empty()) text += "  ";
        text.append(h.key).append(" ").append(h.label);
    }
    return text;
}

void paint_hint_line() {
    const int row = hint_row();
    if (row < 0) return;
    VideoRow* v = window_row(row);
    if (v == nullptr) return;
    const int cols = screen_cols();
    render_row(row, nullptr, 0, 0, global_fg_color, global_bg_color);
    vt_move(row, 0);
    bool first = true;
    for (const ShownHint& h : fitting_hints(situation, cols)) {
        if (!first) vt_puts("  ");
        first = false;
        const int start = vt_column();
        vt_puts(h.key);
        v->paint(start, vt_column(), REVERSE_ATTR);
        vt_putc(' ');
        vt_puts(h.label);
    }
    v->flags |= ROW_CHANGED;
}

void hint_line_changed() {
    fit_windows_to_screens();
    redraw_all_windows();
}

void reset_hint_line_state() {
    hintline = false;
    situation = HINT_EDITING;
    done_key_text.clear();
}

const StateReset hint_line_state_reset{Floor::DISPLAY, "hint line", reset_hint_line_state};

}  // namespace kelva
