// Stand-ins for the commands whose subsystems are still being written: each
// beeps, says so and fails. A command leaves this list when its real
// definition lands in its subsystem, and its declaration moves to that
// subsystem's header.
#pragma once

namespace kelva {


}  // namespace kelva
