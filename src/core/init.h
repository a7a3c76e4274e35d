// Building the editor's first state, and the two creating operations the rest
// of the editor uses whenever a buffer or a screen is made.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/records.h"

namespace kelva {

// The buffer of that name; if none and create is set, a new buffer in its
// sorted place with the given flags; otherwise (or out of memory) nullptr.
// Names longer than MAX_NAME characters are cut.
Buffer* find_buffer(std::string_view name, bool create, std::uint8_t flags);

// A new screen with one window showing the buffer, appended to screen_list;
// it does not become current. nullptr when memory runs out.
Screen* create_screen(std::string_view name, Buffer* buffer);

// The hooks, the first buffer and the listing buffers, the screen "MAIN".
void init_editor(std::string_view first_buffer_name);

// Frees a buffer's lines, narrowing chains, parameters and undo stack, and the
// record itself. The caller unlinks it from buffer_list first.
void free_buffer_record(Buffer* buffer);
// Frees a screen and its windows (the caller unlinks it).
void free_screen_record(Screen* screen);

// Frees every record and puts every subsystem back to its start-up state, so
// that the editor can be built again from nothing (the tests do this).
void shutdown_editor();

}  // namespace kelva
