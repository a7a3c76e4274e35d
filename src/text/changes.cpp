// The change seam's state and its built-in last stage.
#include "text/changes.h"

#include "text/records.h"

namespace kelva {

const ChangeListener* change_listeners[CHANGE_STAGES] = {};

void set_change_listener(ChangeStage stage, const ChangeListener* listener) {
    const auto i = static_cast<std::size_t>(stage);
    if (i >= FIRST_LISTENED && i < END_LISTENED) change_listeners[i] = listener;
}

PointBefore point_before{};

void mark_changed(std::uint8_t flag) {
    if (current_buffer->window_count != 1) flag = REDRAW_ALL;
    if ((current_buffer->flags & BUF_CHANGED) == 0) {
        current_buffer->flags |= BUF_CHANGED;
        flag |= REDRAW_MODELINE;
    }
    for_each_window([&](Window* w) {
        if (w->buffer == current_buffer) w->flags |= flag;
    });
}

}  // namespace kelva
