// Building the editor's first state, and taking it all down again.
#pragma once

#include <string_view>

#include "text/records.h"

namespace kelva {

// Hands the command table and the default bindings to the floors that look
// commands up and fill the binding table; before init_bindings.
void install_command_tables();

// The hooks, the first buffer and the listing buffers, the screen "MAIN".
void init_editor(std::string_view first_buffer_name);

// Frees every record and puts every subsystem back to its start-up state
// (reset_all_state), so that the editor can be built again from nothing (the
// tests do this).
void shutdown_editor();

}  // namespace kelva
