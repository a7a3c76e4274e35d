// File locks: before a file is read for editing, the editor creates a small
// lock file in a directory "_xlk" beside it, naming the process, user, host
// and time, so that a second editor on the same file can warn its user.
//
// The lock file is created exclusively, through a descriptor of the lock
// directory opened without following links, so two editors started at the
// same moment cannot both get it and a link planted in its place is never
// followed. A lock left by a process of this host that no longer exists is
// taken over; the takeover happens under an advisory lock of the lock
// directory, so that two editors cannot both take over one stale lock (and
// the second remove the first one's fresh lock). A lock file's contents are
// outside input: read with a bound, parsed field by field, any field missing
// or malformed making it a lock of an unknown owner.
//
// The locks this process made are remembered, and all of them are removed
// when the editor ends, the emergency path included.
#pragma once

#include <string>
#include <string_view>

namespace kelva {

constexpr int MAX_LOCKS = 256;
constexpr const char* LOCK_DIRECTORY = "_xlk";

// TRUE when the file may be edited normally: locked now, already locked by
// this process, the user chose to go on although another holds the lock, or
// the name leads to something other than a regular file (a device, a pipe),
// which is never locked.
// ABORT when it should be read in VIEW mode (the lock is refused, cannot be
// made, or the table is full), after a message or the question.
int lock_check(std::string_view file_name);
// Removes every lock this process made, last first. FALSE when a removal
// failed (after a message); the table is empty afterwards either way.
int release_locks();
// The same for the emergency path: plain system calls on texts prepared when
// the locks were taken, no messages, no allocation.
void release_locks_now();

// Makes the lock file: an empty text when it was made, else an error text
// beginning with "LOCK" or the description of the lock's owner.
std::string take_lock(std::string_view file_name);
// Removes this process's lock file and, when it is then empty, the lock
// directory: an empty text, or an error text.
std::string remove_lock(std::string_view file_name);

// Whether this process made the file's lock (not merely went on although
// another holds it).
bool holds_lock(std::string_view file_name);

// The number of locks held, for tests.
int lock_count();
void reset_locks_state();

}  // namespace kelva
