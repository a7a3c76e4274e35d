// Editing helpers that other subsystems call.
#pragma once

#include <string_view>

namespace kelva {

// Replaces the text of the point's line (the old text goes to the kill ring
// as kill-to-end-of-line would put it there) and leaves the point at its start.
int replace_current_line(std::string_view text);

}  // namespace kelva
