// The buffer commands: switching, deleting, naming and listing buffers.
#pragma once

namespace kelva {

// Fills "[Buffers]" with one row per buffer (invisible ones only when asked).
int build_buffer_list(bool show_invisible);

// Commands.
int delete_buffer(int f, int n);
int list_buffers(int f, int n);
int name_buffer(int f, int n);
int next_buffer(int f, int n);
int pop_buffer(int f, int n);
int select_buffer(int f, int n);
int unmark_buffer(int f, int n);

}  // namespace kelva
