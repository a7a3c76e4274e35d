// The journals this process keeps: their directory, the buffers given up and
// the journals kept after a recovery, and the face the rest of the editor
// sees (installing the listener, writing before a key wait, a save, an exit,
// the emergency path). Records are built as the change listener hears of
// changes and kept in memory until the key reader next waits (or 200 ms have
// passed), when they are written with one write() each; a background thread
// calls fdatasync on journals written since its last round, once a second.
#include "files/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/message.h"
#include "files/journal_internal.h"
#include "text/state.h"
#include "text/utf8.h"

namespace kelva {

bool journal_enabled = false;
bool recover_without_asking = false;

namespace journal_detail {

std::vector<std::unique_ptr<Journal>> journals;

std::string directory;

namespace {

enum class DirectoryState { UNKNOWN, READY, FAILED } directory_state = DirectoryState::UNKNOWN;

}  // namespace

unsigned serial = 0;

std::string system_reason() { return std::strerror(errno); }

namespace {

// The first entry of the directory that is not a plain file of this user's
// that only this user may write, with one name (so not planted as a link),
// nor the undo histories' own directory holding only such files; empty when
// there is none.
std::string stranger_in(const std::string& dir, bool histories_allowed = true) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return "what cannot be listed";
    std::string found;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
            found = std::string(name);
            break;
        }
        if (S_ISDIR(st.st_mode) && histories_allowed && name == "undo") {
            std::string inside = stranger_in(dir + "/undo", false);
            if (inside.empty()) continue;
            found = "undo/" + inside;
            break;
        }
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
            found = std::string(name);
            break;
        }
    }
    ::closedir(d);
    return found;
}

}  // namespace

}  // namespace journal_detail

std::string make_state_directory(const std::string& state) {
    if (state.empty()) return "there is no state directory";
    for (std::size_t slash = state.find('/', 1); slash != std::string::npos;
         slash = state.find('/', slash + 1))
        ::mkdir(state.substr(0, slash).c_str(), 0700);
    ::mkdir(state.c_str(), 0700);
    struct stat st {};
    if (::lstat(state.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return state + " is not a private directory";
    // A directory others could enter is made private again only when nothing
    // in it can have come from them.
    if ((st.st_mode & 077) != 0) {
        if (std::string stranger = journal_detail::stranger_in(state); !stranger.empty())
            return state + " was open to others and holds " + stranger;
        if (::chmod(state.c_str(), 0700) != 0) return journal_detail::system_reason();
    }
    return {};
}

namespace journal_detail {

// Makes the directory and its missing parents; the last one must end up a
// real directory of this user's that nobody else can enter.
bool prepare_directory() {
    if (directory_state == DirectoryState::READY) return true;
    if (directory_state == DirectoryState::FAILED) return false;
    directory = journal_directory();
    directory_state = DirectoryState::FAILED;
    if (directory.empty()) return false;
    if (std::string why = make_state_directory(directory); !why.empty()) {
        message("%%Changes are not journalled: %s", why);
        return false;
    }
    directory_state = DirectoryState::READY;
    return true;
}

// Buffers whose journal could not be made or written: nothing more is tried
// for them (one message, not one a change) until they are read or saved again.
std::vector<const Buffer*> given_up;

namespace {

// Journals left behind that a recovery did not wholly take in (a record
// damaged or not fitting the text), or whose text has no durable journal of
// this process yet: kept, with the buffer recovered from them, until its text
// is saved or the user discards it.
// The changes of a journal that could not be applied to a changed file are
// kept with the file's buffer until it is saved (the user has seen them
// listed); that buffer, which holds none of them, lets them go only then.
struct KeptJournal {
    const Buffer* buffer;
    std::string file;
    bool until_saved = false;
};

std::vector<KeptJournal> kept_journals;

}  // namespace

void keep_journal(const Buffer* b, const std::string& file, bool until_saved) {
    kept_journals.push_back(KeptJournal{b, file, until_saved});
}

// Removes the buffer's kept journals (saved: all of them; discarded: those
// whose changes it held, the others being merely forgotten); emptied first
// when their text must not stay readable on the disk.
void remove_kept_journals(const Buffer* b, bool empty_first, bool saved) {
    std::erase_if(kept_journals, [b, empty_first, saved](const KeptJournal& k) {
        if (k.buffer != b) return false;
        if (k.until_saved && !saved && !empty_first) return true;
        if (empty_first) {
            int fd = ::open(k.file.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat st {};
            if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) [[maybe_unused]]
                int ignored = ::ftruncate(fd, 0);
            if (fd >= 0) ::close(fd);
        }
        ::unlink(k.file.c_str());
        return true;
    });
}

bool is_kept(const std::string& file) {
    return std::ranges::any_of(kept_journals,
                               [&file](const KeptJournal& k) { return k.file == file; });
}

// The records that count as changes, in the listing and in a recovery alike:
// a base and the lines that go on from it are the text the changes start from.
bool is_change(const JournalRecord& r) { return r.kind != JOURNAL_BASE && r.kind != JOURNAL_MORE; }

std::string absolute(std::string_view name) {
    if (name.empty() || name[0] == '/') return std::string(name);
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return std::string(name);
    return std::string(cwd) + "/" + std::string(name);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int create_exclusive(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND,
                  0600);
}

void drop(Journal* j, bool remove_file) {
    abandon_compaction(j);
    close_descriptor(j->fd);
    j->fd = -1;
    if (remove_file && !j->path.empty()) ::unlink(j->path.c_str());
    for (auto it = journals.begin(); it != journals.end(); ++it)
        if (it->get() == j) {
            journals.erase(it);
            break;
        }
}

namespace {

// A buffer put in CRYPT mode: nothing of its text may stay on the disk in
// the clear. Its journal is emptied before its name goes, so that no
// descriptor still open on it (the sync thread's) reaches anything, and what
// waited to be written goes with it, with a compaction under way.
void empty_file(int fd) {
    if (fd >= 0) [[maybe_unused]]
        int ignored = ::ftruncate(fd, 0);
}

}  // namespace

void scrub(Journal* j) {
    empty_file(j->next_fd);
    empty_file(j->fd);
    drop(j, true);
}

void failed(Journal* j) {
    message_important("%Changes to " + std::string(j->buffer->name.view()) +
                      " are no longer journalled: " + system_reason());
    given_up.push_back(j->buffer);
    drop(j, true);
}

namespace {

// The buffer's text is now its file's (just read or saved): a journal begun
// on it may be tried again, and starts from the file.
void remember_file_text(Buffer* b, std::uint64_t hash, std::int64_t bytes, bool hashed) {
    forget_read_text(b);
    std::erase(given_up, b);
    no_read_text = nullptr;
    read_texts.push_back(
        ReadText{b, hash, b->header->next, b->header->prev, b->line_count, bytes, hashed});
}

// The open typing record written straight from its text, after what is
// pending: the emergency path allocates nothing (the signal may have come in
// the middle of an allocation).
void write_open_directly(Journal* j) {
    if (!j->has_open) return;
    j->has_open = false;
    const JournalRecord& r = j->open;
    char head[INSERT_HEAD_SIZE];
    insert_head(head, r.line_no, r.offset, r.text.size(), 0, false);
    const char tail[5] = {};  // no breaks, no endings
    Checksum sum;
    sum.add(std::string_view(head + INSERT_HEAD_PAYLOAD, INSERT_HEAD_SIZE - INSERT_HEAD_PAYLOAD));
    sum.add(r.text);
    sum.add(std::string_view(tail, sizeof tail));
    set_insert_checksum(head, sum.value());
    if (write_all(j->fd, std::string_view(head, sizeof head)) && write_all(j->fd, r.text) &&
        write_all(j->fd, std::string_view(tail, sizeof tail)))
        j->file_bytes += static_cast<std::int64_t>(sizeof head + r.text.size() + sizeof tail);
}

}  // namespace

}  // namespace journal_detail

using journal_detail::checked_at_key;
using journal_detail::coarse_now;
using journal_detail::compactions_held;
using journal_detail::directory;
using journal_detail::directory_state;
using journal_detail::DirectoryState;
using journal_detail::drop;
using journal_detail::empty_file;
using journal_detail::flush_one;
using journal_detail::given_up;
using journal_detail::has_pending;
using journal_detail::Journal;
using journal_detail::journal_of;
using journal_detail::journals;
using journal_detail::kept_journals;
using journal_detail::LATER_BLOCK_SIZE;
using journal_detail::later_block_size;
using journal_detail::listener;
using journal_detail::no_read_text;
using journal_detail::read_texts;
using journal_detail::remember_file_text;
using journal_detail::remove_kept_journals;
using journal_detail::scrub;
using journal_detail::text_chunk;
using journal_detail::WRITE_DELAY;
using journal_detail::write_open_directly;
using journal_detail::write_pending;

std::string journal_directory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/kelva";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    return std::string(home) + "/.local/state/kelva";
}

void journal_install() {
    // KELVA_JOURNAL=off: the user wants no journal (a slow or shared disk).
    const char* setting = std::getenv("KELVA_JOURNAL");
    if (setting != nullptr && std::string_view(setting) == "off") {
        set_change_listener(ChangeStage::JOURNAL, nullptr);
        journal_enabled = false;
        return;
    }
    set_change_listener(ChangeStage::JOURNAL, &listener);
    journal_enabled = true;
}

void journal_text_read(Buffer* buffer, const TextHash& hash) {
    remember_file_text(buffer, hash.value(), static_cast<std::int64_t>(hash.size()), true);
}

void journal_set_later_block_size(std::size_t size) { later_block_size = size; }

void journal_set_text_chunk(std::size_t size) { text_chunk = size; }

void journal_hold_compactions(bool hold) { compactions_held = hold; }

void journal_flush(bool sync) {
    for (std::size_t i = 0; i < journals.size();) {
        Journal* j = journals[i].get();
        flush_one(j, sync);
        if (i < journals.size() && journals[i].get() == j) ++i;
    }
}

void journal_before_key(bool idle) {
    checked_at_key = true;
    // A buffer no longer changed (saved, or marked unchanged) needs no journal.
    for (std::size_t i = 0; i < journals.size();) {
        Journal* j = journals[i].get();
        if ((j->buffer->flags & BUF_CHANGED) == 0) {
            drop(j, true);
            continue;
        }
        if (j->buffer->has_mode(MODE_CRYPT)) {
            journal_buffer_enciphered(j->buffer);
            continue;
        }
        if (has_pending(j) && (idle || coarse_now() - j->pending_since >= WRITE_DELAY))
            flush_one(j, false);
        if (i < journals.size() && journals[i].get() == j) ++i;
    }
}

void journal_buffer_enciphered(Buffer* b) {
    if (Journal* j = journal_of(b)) scrub(j);
    remove_kept_journals(b, true);
}

void journal_buffer_saved(Buffer* b) {
    if (Journal* j = journal_of(b)) drop(j, true);
    remove_kept_journals(b, false);
    remember_file_text(b, 0, -1, false);
}

void journal_shutdown(bool normal_exit) {
    if (normal_exit) {
        while (!journals.empty()) drop(journals.back().get(), true);
    } else {
        journal_flush(true);
    }
}

void journal_emergency_flush() {
    // Its own buffer: the signal may have come in the middle of a write.
    static char buffer[64 * 1024];
    for (auto& j : journals) {
        // The old file holds everything; a compaction under way is let go.
        if (j->next_fd >= 0) {
            ::unlink(j->next_path.c_str());
            j->next_fd = -1;
        }
        // Nothing of a buffer put in CRYPT mode goes out (its journal was
        // removed when the mode was set; this is for a signal in between).
        if (j->buffer->has_mode(MODE_CRYPT)) {
            empty_file(j->fd);
            ::unlink(j->path.c_str());
            continue;
        }
        if (j->fd < 0 || (j->pending.empty() && j->blocks.empty() && !j->has_open)) continue;
        write_pending(j.get(), buffer, sizeof buffer);
        write_open_directly(j.get());
        ::fdatasync(j->fd);
    }
}

std::string journal_path_of(const Buffer* buffer) {
    const Journal* j = journal_of(buffer);
    return j != nullptr ? j->path : std::string();
}

void reset_journal_state() {
    while (!journals.empty()) drop(journals.back().get(), false);
    kept_journals.clear();
    read_texts.clear();
    given_up.clear();
    no_read_text = nullptr;
    compactions_held = false;
    later_block_size = LATER_BLOCK_SIZE;
    text_chunk = JOURNAL_TEXT_CHUNK;
    set_change_listener(ChangeStage::JOURNAL, nullptr);
    journal_enabled = false;
    recover_without_asking = false;
    directory.clear();
    directory_state = DirectoryState::UNKNOWN;
}

const StateReset journal_state_reset{Floor::FILES, "journal", reset_journal_state,
                                     ResetStage::RELEASE};

}  // namespace kelva
