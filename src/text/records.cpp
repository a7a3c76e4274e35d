#include "text/records.h"

#include "text/state.h"

namespace kelva {

Screen* screen_list = nullptr;
Window* window_list = nullptr;
Window* current_window = nullptr;
Buffer* current_buffer = nullptr;
Buffer* buffer_list = nullptr;
std::int32_t buffer_switch_counter = 0;
std::uint32_t global_modes = 0;
std::uint8_t global_fg_color = 7;
std::uint8_t global_bg_color = 0;
int gflags = GFLAG_READ_FIRST;

void reset_records_state() {
    screen_list = nullptr;
    window_list = nullptr;
    current_window = nullptr;
    current_buffer = nullptr;
    buffer_list = nullptr;
    buffer_switch_counter = 0;
    global_modes = 0;
    global_fg_color = 7;
    global_bg_color = 0;
}

const StateReset records_state_reset{Floor::TEXT, "records", reset_records_state};

}  // namespace kelva
