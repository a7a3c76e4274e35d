// Finds the search's matches in the lines a window shows, for the layer that
// highlights them all, matching as the search itself does.
#pragma once

namespace kelva {

// True while an incremental search reads its keys.
extern bool incremental_search_running;

}  // namespace kelva
