// Small files the editor keeps for itself in its state directory (beside the
// journals): read whole, replaced whole, so a reader sees the old text or the
// new one and never part of either.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelva {

// The text of the state file name, or empty when there is none, it is not a
// regular file of this user's, or it is larger than most bytes.
std::string read_state_file(std::string_view name, std::size_t most);
// Replaces the state file name with text, through a file of its own beside
// it renamed over it; durable waits for the disk first. False when it could
// not.
bool write_state_file(std::string_view name, std::string_view text, bool durable);

// Lets the editor's language detection keep what it read from every language
// definition in the state directory, so that a start reads none of them.
void language_cache_install();

}  // namespace kelva
