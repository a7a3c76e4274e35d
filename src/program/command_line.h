// The command line: the files to edit and the options that go with them.
#pragma once

#include <string_view>

namespace kelva {

// Runs a start-up file: the name (".cmd" added when it has no "."), or the
// default start-up file when empty, found by the support-file search. TRUE
// when it ran without error or does not exist. A file that others could have
// written is never run, and the default one found in the current directory
// only once the user has trusted its content.
int run_startup_file(std::string_view name);

// Takes the arguments after the program name: each file named gets a buffer
// whose file is read when the buffer is first made current, and the first is
// read and shown at once; -v and -c switch VIEW mode on and off for the files
// that follow; -r restricts the editor; -g (or "+") and -p give the line and
// the character to start on, -s a text to search for; -i sets a variable;
// "@" names a start-up file and -e runs "error.cmd", either in place of the
// default start-up file, which runs otherwise. Call once, after start_editor
// and before the command loop. TRUE.
int process_command_line(int argc, const char* const* argv);

// The options that end the program before the editor starts: --help prints
// the usage on standard output, --version the version, --colour writes the
// files named in colour (with --scheme and --language), and an option the
// editor does not know (of one dash or two) "kelva: unknown option" with it,
// escaped, and the usage lines on standard error. The exit status (0, or 2
// for an unknown option), or -1 when the editor is to start. "--" ends the
// options: every argument after it is a file name.
int process_long_options(int argc, const char* const* argv);

// The usage summary that --help prints, and its first lines, the usage
// itself, which an unknown option prints.
const char* usage_text();
const char* usage_lines();

}  // namespace kelva
