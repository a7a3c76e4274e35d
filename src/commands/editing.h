// Editing helpers that other subsystems call.
#pragma once

#include <string_view>

namespace kelva {

// A killing command starts a new kill unless the one before it killed too,
// and marks itself so that the next one appends.
void begin_kill();

// $softtab: when not 0, handle-tab inserts spaces to the next multiple of it.
extern int softtab;

// Replaces the text of the point's line (the old text goes to the kill ring
// as kill-to-end-of-line would put it there) and leaves the point at its start.
int replace_current_line(std::string_view text);

}  // namespace kelva
