#include "commands/window_commands.h"

#include "commands/movement.h"
#include "display/windows.h"
#include "text/records.h"

namespace kelva {

namespace {

// Runs a paging command in the next window and comes back.
int page_next_window(int (*page)(int, int), int f, int n) {
    next_window(FALSE, 1);
    int status = page(f, n);
    previous_window(FALSE, 1);
    return status;
}

}  // namespace

int scroll_next_up(int f, int n) { return page_next_window(previous_page, f, n); }
int scroll_next_down(int f, int n) { return page_next_window(next_page, f, n); }

}  // namespace kelva
