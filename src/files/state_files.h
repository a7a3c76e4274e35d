// Small files the editor keeps for itself in its state directory (beside the
// journals): read whole, replaced whole, so a reader sees the old text or the
// new one and never part of either.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelva {

// A state file is named by its path inside the state directory ("places",
// "undo/0123abcd..."): at most one folder deep.

// The text of the state file name, when it is a regular file of this user's
// that nobody else can write, of at most most bytes, read whole.
std::optional<std::string> read_state_file(std::string_view name, std::size_t most);
// Replaces the state file name with text, through a file of its own beside
// it renamed over it, making the state directory and the file's folder
// private first; durable waits for the disk. False when it could not.
bool write_state_file(std::string_view name, std::string_view text, bool durable);

// Lets the editor's language detection keep what it read from every language
// definition in the state directory, so that a start reads none of them.
void language_cache_install();

}  // namespace kelva
