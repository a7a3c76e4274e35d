// The help command: the help file that comes with the editor, shown in a
// window of its own.
#pragma once

namespace kelva {

int help(int f, int n);

}  // namespace kelva
