// The command line: the files to edit and the options that go with them.
#pragma once

namespace kelva {

// Takes the arguments after the program name: each file named gets a buffer
// whose file is read when the buffer is first made current, and the first is
// read and shown at once; -v and -c switch VIEW mode on and off for the files
// that follow; -r restricts the editor; -g (or "+") and -p give the line and
// the character to start on, -s a text to search for. Call once, after
// start_editor and before the command loop. TRUE.
int process_command_line(int argc, const char* const* argv);

}  // namespace kelva
