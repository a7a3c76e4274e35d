#include "terminal/terminal.h"

namespace kelva {

Terminal* term = nullptr;

}  // namespace kelva
