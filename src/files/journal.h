// The journal: every change to a buffer's text, appended to a file of its
// own in a private directory as the change is made, so that a kill -9, a
// crash or a power cut loses at most the last moment of typing. A journal
// starts at a buffer's first change after it was read or saved, is handed to
// the kernel within 200 ms of a change (when the key reader waits, or on the
// next key after that), is made durable by a background thread at most once a
// second, is rewritten as one snapshot when it grows past twice the text, and
// is removed when the buffer is saved, emptied or deleted, or the editor
// leaves normally. Opening a file whose journal was left behind by a process
// that is gone offers to replay it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "files/journal_format.h"

namespace kelva {

struct Buffer;

extern bool journal_enabled;  // off in restricted mode and until installed
// Set by --recover FILE: opening a file recovers its journal without asking.
extern bool recover_without_asking;

// Installs the change listener and the key reader's idle hook.
void journal_install();
// Hands every pending record to the kernel; with sync, makes them durable too.
void journal_flush(bool sync);
// Called by the key reader before it waits: idle when no key is waiting.
void journal_before_key(bool idle);
// The buffer's text is now its file's (saved, or read anew): its journal goes.
void journal_buffer_saved(Buffer* buffer);
// The buffer was put in CRYPT mode: its journal, with everything it wrote or
// was about to write, is removed at once, and no more is kept for it.
void journal_buffer_enciphered(Buffer* buffer);
// A normal exit removes every journal; any other flushes them.
void journal_shutdown(bool normal_exit);
// For the emergency path of a signal: writes what is pending, nothing else.
void journal_emergency_flush();

// The text of the buffer was just read from its file, with this hash of its
// lines and their ends: its first change need not hash the text again.
void journal_text_read(Buffer* buffer, const TextHash& hash);
// For tests: insertions from this size on are written from the lines later;
// compactions under way wait (as if the disk were slow) while held; records
// carry at most this much text.
void journal_set_later_block_size(std::size_t size);
void journal_hold_compactions(bool hold);
void journal_set_text_chunk(std::size_t size);

// The directory journals live in ($XDG_STATE_HOME/kelva, ~/.local/state/kelva).
std::string journal_directory();
// Makes the state directory state (and its missing parents) a directory of
// this user's that nobody else can enter: a directory that was open to others
// only when nothing in it can have come from them. Empty when done, else why
// not. Everything kept there (journals, places, undo histories) goes through it.
std::string make_state_directory(const std::string& state);

// A journal found in the directory.
struct JournalInfo {
    std::string file;  // the journal file's path
    JournalHeader header;
    std::size_t changes = 0;
    JournalEnd end = JournalEnd::COMPLETE;
    bool owner_alive = false;  // its process still runs on this host
    bool other_host = false;
    std::string problem;  // why it cannot be read (then nothing else is known)
};

// Every journal in the directory, with its header read (and its records
// counted, when asked); one that cannot be read (not a regular file of this
// user's that nobody else can write, or not a journal) comes with a problem.
std::vector<JournalInfo> find_journals(bool count_records);

// After the current buffer's file was read: offers (or, with ask off, makes)
// the recovery of a journal left behind for it. TRUE when changes were
// recovered, FALSE when there were none or they were declined.
int offer_recovery(bool ask);
// kelva --recover: lists the journals on out. The count listed.
int list_journals(std::FILE* out);

// The path of the buffer's journal, empty when it has none; and the replay of
// records onto the current buffer, each an undo step (the count applied).
std::string journal_path_of(const Buffer* buffer);
std::size_t replay_journal(const std::vector<JournalRecord>& records);

void reset_journal_state();

}  // namespace kelva
