// The tab commands: the tab key, and converting tabs and spaces over the region.
#pragma once

namespace kelva {

int handle_tab(int f, int n);
int detab_region(int f, int n);
int entab_region(int f, int n);
int trim_region(int f, int n);

// Back to the start-up state: no soft tabs.
void reset_tabs_state();

}  // namespace kelva
