// The pop-up pager: shows a buffer over the screen a page at a time, with
// "--- more ---" on the message line between pages, and draws the page again
// when the terminal changes its size.
#include <algorithm>
#include <string>

#include "display/cells.h"
#include "display/display.h"
#include "display/message.h"
#include "display/video.h"
#include "display/windows.h"
#include "terminal/terminal.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"
#include "text/seams.h"

namespace kelva {

namespace {

constexpr int POP_RULE_LENGTH = 42;

bool ready() {
    return term != nullptr && !virtual_image.empty() && window_list != nullptr &&
           current_window != nullptr;
}

// A pop-up row: a line from column 0 in the global colours.
void render_pop_row(int row, const TextLine* lp) {
    render_row(row, lp, 0, 0, global_fg_color, global_bg_color);
    if (VideoRow* v = window_row(row)) {
        v->flags &= ~ROW_SHIFTED;
    }
}

// The pop-up page on the terminal, so that a change of the terminal's size
// can draw it again: its buffer, its first line and, once drawn, its last.
struct PopPage {
    Buffer* buffer = nullptr;
    const TextLine* rule = nullptr;
    const TextLine* first = nullptr;
    const TextLine* last = nullptr;
    bool more = false;  // "--- more ---" waits below it
};
PopPage pop_page;

// The windows' rows: the bottom mode line and the hint line stay in sight.
int pop_page_rows() {
    const int last = windows_last_row(term->last_row);
    return std::max(modeflag ? last : last + 1, 1);
}

const TextLine* pop_next(const TextLine* lp) {
    if (lp == pop_page.rule) return nullptr;
    return lp->next == pop_page.buffer->header ? pop_page.rule : lp->next;
}

// Draws a page from its first line; a page that is not the first is filled
// to its end, so that it never shows the end of the page before it.
void draw_pop_page(bool fill, bool force) {
    const int page = pop_page_rows();
    int row = 0;
    const TextLine* lp = pop_page.first;
    for (; lp != nullptr && row < page; lp = pop_next(lp)) {
        render_pop_row(row++, lp);
        pop_page.last = lp;
    }
    pop_page.more = lp != nullptr;
    if (fill || pop_page.more)
        for (int r = row; r < page; ++r) render_pop_row(r, nullptr);
    update_physical(force);
    if (pop_page.more) message("--- more ---");
    term->flush();
}

}  // namespace

int pop_buffer(Buffer* b) {
    if (b == nullptr || !ready()) return TRUE;
    // The listing ends with a rule of dashes. It is drawn after the last line
    // but never added to the buffer, which may hold a file's text.
    TextLine* rule = line_alloc_text(std::string(POP_RULE_LENGTH, '-'));
    if (rule == nullptr) return FALSE;
    struct EndPopUp {
        TextLine* line;
        ~EndPopUp() {
            pop_page = PopPage{};
            line_release(line);
        }
    } end_pop_up{rule};
    pop_page = PopPage{b, rule, nullptr, nullptr, false};
    pop_page.first = b->first_line() == b->header ? rule : b->first_line();

    bool later_page = false;
    for (;;) {
        draw_pop_page(later_page, false);
        if (!pop_page.more) break;
        if (popwait) {
            // A change of size while waiting draws the page again, which
            // may change where it ends.
            int key = user_seam.read_key();
            if (key != ' ') {
                user_seam.unread_key(key);
                redraw_all_windows();
                return TRUE;
            }
            if (!pop_page.more) {
                redraw_all_windows();
                return TRUE;
            }
        }
        pop_page.first = pop_next(pop_page.last);
        later_page = true;
    }
    if (popwait) {
        int key = user_seam.read_key();
        if (key != ' ') user_seam.unread_key(key);
    }
    redraw_all_windows();
    return TRUE;
}

bool redraw_pop_page() {
    if (pop_page.buffer == nullptr || !ready()) return false;
    draw_pop_page(true, true);
    return true;
}

}  // namespace kelva
