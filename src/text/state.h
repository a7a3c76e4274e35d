// Putting the editor-wide state back to its start-up values with one call.
// Each subsystem registers the function that resets its own state beside the
// state itself, with a file-scope StateReset; reset_all_state runs them all,
// so that the editor can be built again from nothing (the tests do this).
//
// Order: by stage, then floors bottom first (a subsystem's reset may rely on
// the state of the floors below it having been reset already), then by name.
// Resets of one stage and floor must not depend on one another; one that must
// run before the records are freed, or that frees them, says so by its stage.
#pragma once

#include <string_view>
#include <vector>

namespace kelva {

enum class ResetStage {
    RELEASE,  // lets go of buffers and windows while they still exist
    RECORDS,  // frees the screens, windows and buffers
    STATE,    // everything else, once no record is left
};

// The floors bottom first, as src/README.md lists them.
enum class Floor { TEXT, SYNTAX, TERMINAL, DISPLAY, CORE, FILES, COMMANDS, HOST, MACRO, PROGRAM };

using ResetFunction = void (*)();

// Registers reset under name; meant for a file-scope constant, so that a
// subsystem linked into the program is reset and one left out costs nothing.
struct StateReset {
    StateReset(Floor floor, std::string_view name, ResetFunction reset,
               ResetStage stage = ResetStage::STATE);
};

// Runs every registered reset in the order above.
void reset_all_state();

// The registered resets' names in the order reset_all_state runs them.
std::vector<std::string_view> state_reset_names();

}  // namespace kelva
