// Emergency copies: when the editor is cut off (a hangup, a termination
// signal, a fatal signal, a terminal that can no longer be read), the text of
// every changed buffer is written to a new file beside its own before the
// program ends, so that no text is lost.
//
// A buffer's copy is its file name with ".save" added, or ".save.1",
// ".save.2" ... when that exists; a buffer without a file name uses its name
// in the current directory. Copies are created exclusively with owner-only
// permissions, so an existing file is never overwritten and a planted link is
// never followed. Everything here runs in a signal handler's context: plain
// system calls and fixed storage, no allocation, no locks.
#pragma once

namespace kelva {

// Writes the copies; only the first call does anything. The number of copies
// written. A buffer in CRYPT mode is never written in plain text: its copy
// is enciphered with its key (a buffer without a key is skipped, and the
// report says so). A copy that cannot be written whole is removed again.
int write_emergency_copies();
// Writes one line per buffer copied, skipped or not copied to the descriptor.
void report_emergency_copies(int fd);
// Writes the copies, removes this process's file locks, gives the terminal back, writes the reason
// (when not null) and the report on standard error, and ends the program with status 1.
[[noreturn]] void emergency_exit(const char* reason);

// The body of the handlers of the signals that end the process. SIGINT ends
// it at once without copies (the locks go, the terminal is given back);
// for the others the copies are written, the terminal given back, the reason and the
// report written on standard error, and the signal raised again with its
// default action, so that the exit status names it. A fault of the program
// (SIGSEGV, SIGBUS, ...), or any signal that arrives while the editor waits
// for a key, ends the program at once; another signal during a command is
// left for emergency_exit_if_requested, so that the command's change is
// complete before the text is copied, but for a tenth of a second at most:
// then (through SIGALRM, or at a second signal) it is acted on where the
// command stands.
void emergency_signal(int sig);
// Ends the program if a signal is waiting; the command loop calls it
// between commands, and long work (macro lines, scans) as it goes.
void emergency_exit_if_requested();

void reset_emergency_state();

}  // namespace kelva
