// Moving by paragraphs. A paragraph is a run of lines that ends before an
// empty line, before a line whose first character is in $paralead (an
// indented first line) and around lines whose first character is in $fmtlead,
// which stand alone.
#include "commands/paragraphs.h"

#include "commands/movement.h"
#include "commands/words.h"
#include "text/records.h"
#include "text/state.h"

namespace kelva {

std::string paralead = " \t";
std::string fmtlead;

namespace {

bool starts_with_one_of(const TextLine* line, const std::string& set) {
    return line->used > 0 && set.find(static_cast<char>(line->at(0))) != std::string::npos;
}

int back() { return backward_character(FALSE, 1); }
int forth() { return forward_character(FALSE, 1); }

}  // namespace

int previous_paragraph(int f, int n) {
    if (n < 0) return next_paragraph(f, -n);
    Window* w = current_window;
    while (n-- > 0) {
        int moved = back();
        while (moved == TRUE && !in_word()) moved = back();
        w->point_offset = 0;
        for (;;) {
            TextLine* lp = w->point_line;
            if (lp == w->buffer->first_line() || lp->used == 0 || starts_with_one_of(lp, paralead))
                break;
            TextLine* above = lp->prev;
            if (above->used == 0 || starts_with_one_of(above, fmtlead)) break;
            w->point_line = above;
        }
        while (!in_word() && forth() == TRUE) {
        }
    }
    w->flags |= REDRAW_CURSOR;
    return TRUE;
}

int next_paragraph(int f, int n) {
    if (n < 0) return previous_paragraph(f, -n);
    Window* w = current_window;
    TextLine* header = w->buffer->header;
    while (n-- > 0) {
        int moved = forth();
        while (moved == TRUE && !in_word()) moved = forth();
        w->point_offset = 0;
        if (moved == TRUE) w->point_line = w->point_line->next;
        for (;;) {
            TextLine* lp = w->point_line;
            if (lp == header || lp->used == 0 || starts_with_one_of(lp, paralead) ||
                starts_with_one_of(lp, fmtlead))
                break;
            w->point_line = lp->next;
        }
        do {
            moved = back();
        } while (moved == TRUE && !in_word());
        w->point_offset = w->point_line->used;
    }
    w->flags |= REDRAW_CURSOR;
    return TRUE;
}

void reset_paragraphs_state() {
    paralead = " \t";
    fmtlead.clear();
}

const StateReset paragraphs_state_reset{Floor::COMMANDS, "paragraphs", reset_paragraphs_state};

}  // namespace kelva
