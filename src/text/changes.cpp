// The change seam's state.
#include "text/changes.h"

#include "text/records.h"

namespace kelva {

const ChangeListener* change_listeners[CHANGE_STAGES] = {};

void set_change_listener(ChangeStage stage, const ChangeListener* listener) {
    const auto i = static_cast<std::size_t>(stage);
    if (i >= FIRST_LISTENED && i < END_LISTENED) change_listeners[i] = listener;
}

PointBefore point_before{};

}  // namespace kelva
