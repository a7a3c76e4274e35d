#include "display/windows.h"

#include "display/display.h"

namespace kelva {

int popup_buffer(Buffer* buffer) { return pop_buffer(buffer); }

}  // namespace kelva
