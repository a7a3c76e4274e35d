// The journal. Records are built as the change listener hears of changes and
// kept in memory until the key reader next waits (or 200 ms have passed),
// when they are written with one write() each; a background thread calls
// fdatasync on journals written since its last round, once a second. The
// thread takes copies of the descriptors in its set under a mutex, and syncs
// the copies without it.
#include "files/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "core/command_loop.h"
#include "core/input.h"
#include "display/display.h"
#include "display/message.h"
#include "display/windows.h"
#include "terminal/tty.h"
#include "text/buffers.h"
#include "text/changes.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/undo.h"
#include "text/utf8.h"

namespace kelva {

bool journal_enabled = false;
bool recover_without_asking = false;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto WRITE_DELAY = std::chrono::milliseconds(200);

// The time to the few milliseconds the 200 ms rule needs, read before every
// key: the coarse clock costs a fraction of the precise one.
Clock::time_point coarse_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
}
constexpr auto SYNC_INTERVAL = std::chrono::seconds(1);
constexpr std::int64_t COMPACTION_SLACK = 64 * 1024;
constexpr std::int64_t MAX_BASE_COPY = 1 << 20;  // base texts up to this size travel in the journal
constexpr std::string_view SUFFIX = ".kj";
constexpr std::size_t OPEN_RECORD_LIMIT = 4096;
// Insertions from this size on are written from the lines rather than copied
// on the keystroke's path.
constexpr std::size_t LATER_BLOCK_SIZE = 64 * 1024;
std::size_t later_block_size = LATER_BLOCK_SIZE;

// An insertion whose text stands in the buffer's lines: it is written from
// there when the journal is next written, which happens before any change
// that could touch it.
struct LaterBlock {
    std::size_t at = 0;        // where its record goes in pending
    std::int32_t line_no = 0;  // counting the lines cut off above a narrowed region
    std::int32_t offset = 0;
    std::size_t size = 0;
    std::size_t breaks = 0;
    bool has_ends = false;
    std::int32_t end_line = 0;  // where the text ends
    std::int32_t end_offset = 0;
};

struct Journal {
    Buffer* buffer = nullptr;
    int fd = -1;
    std::string path;
    JournalHeader header;
    std::string pending;
    Clock::time_point pending_since{};
    std::int64_t file_bytes = 0;
    std::int64_t text_bytes = 0;
    // Typing goes into one insertion record while it continues where the
    // last one ended; it is encoded when something else comes.
    JournalRecord open;
    bool has_open = false;
    // The line number of the end of a narrowed region with lines cut off
    // below it, when the change under way began there (0 otherwise).
    std::int32_t region_end_line = 0;
    // Large insertions not yet encoded: their text is read from the lines
    // when they are written (their records go at their places in pending).
    std::vector<struct LaterBlock> blocks;
    // A compaction under way: the snapshot, written to a file of its own,
    // is being made durable by the thread; until then every record goes to
    // both files, and the new one replaces the old when the thread is done.
    int next_fd = -1;
    std::string next_path;
    unsigned next_token = 0;
    std::int64_t next_bytes = 0;
};

std::vector<std::unique_ptr<Journal>> journals;
std::string directory;
enum class DirectoryState { UNKNOWN, READY, FAILED } directory_state = DirectoryState::UNKNOWN;
unsigned serial = 0;

// The durability thread: started with the first journal and left running
// until the process ends (its state is never freed, so that it outlives every
// static object).
struct SyncState {
    std::mutex mutex;
    std::condition_variable wakeup;
    std::set<int> to_sync;
    std::map<unsigned, int> to_finish;  // compactions' snapshots, by token
    std::set<unsigned> finished;        // those made durable
};
unsigned last_token = 0;
SyncState* sync_state = nullptr;

[[noreturn]] void sync_loop(SyncState* state) {
    std::unique_lock<std::mutex> lock(state->mutex);
    std::vector<int> copies;
    for (;;) {
        state->wakeup.wait_for(lock, SYNC_INTERVAL);
        // The syncs run on copies of the descriptors and without the lock,
        // which the keystroke path takes: a sync that waits on a busy disk
        // never holds it up, and a journal closed meanwhile stays open here.
        for (int fd : state->to_sync)
            if (int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0); copy >= 0) copies.push_back(copy);
        state->to_sync.clear();
        std::vector<std::pair<unsigned, int>> snapshots;
        for (auto [token, fd] : state->to_finish)
            if (int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0); copy >= 0)
                snapshots.emplace_back(token, copy);
        state->to_finish.clear();
        lock.unlock();
        for (int fd : copies) {
            ::fdatasync(fd);
            ::close(fd);
        }
        copies.clear();
        std::vector<unsigned> done;
        for (auto [token, fd] : snapshots) {
            if (::fdatasync(fd) == 0) done.push_back(token);
            ::close(fd);
        }
        lock.lock();
        state->finished.insert(done.begin(), done.end());
    }
}

void start_sync_thread() {
    if (sync_state == nullptr) {
        sync_state = new SyncState;
        // Every signal stays with the main thread, whose waits they must
        // interrupt: the thread starts with all of them blocked.
        sigset_t all;
        sigset_t old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        std::thread(sync_loop, sync_state).detach();
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
}

void ask_sync(int fd) {
    start_sync_thread();
    std::lock_guard<std::mutex> lock(sync_state->mutex);
    sync_state->to_sync.insert(fd);
}

// Asks the thread to make a compaction's snapshot durable; the token says
// when it has.
unsigned ask_finish(int fd) {
    start_sync_thread();
    std::lock_guard<std::mutex> lock(sync_state->mutex);
    unsigned token = ++last_token;
    sync_state->to_finish[token] = fd;
    sync_state->wakeup.notify_one();
    return token;
}

// True once the snapshot of that token is durable (asked once).
bool finished(unsigned token) {
    if (sync_state == nullptr) return false;
    std::lock_guard<std::mutex> lock(sync_state->mutex);
    return sync_state->finished.erase(token) > 0;
}

// Closes a journal's descriptor and takes it out of the thread's sets.
void close_descriptor(int fd) {
    if (fd < 0) return;
    if (sync_state == nullptr) {
        ::close(fd);
        return;
    }
    std::lock_guard<std::mutex> lock(sync_state->mutex);
    sync_state->to_sync.erase(fd);
    std::erase_if(sync_state->to_finish, [fd](const auto& entry) { return entry.second == fd; });
    ::close(fd);
}

std::string system_reason() { return std::strerror(errno); }

// The first entry of the directory that is not a plain file of this user's
// that only this user may write, with one name (so not planted as a link);
// empty when there is none.
std::string stranger_in(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return "what cannot be listed";
    std::string found;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0 ||
            st.st_nlink != 1) {
            found = std::string(name);
            break;
        }
    }
    ::closedir(d);
    return found;
}

// Makes the directory and its missing parents; the last one must end up a
// real directory of this user's that nobody else can enter.
bool prepare_directory() {
    if (directory_state == DirectoryState::READY) return true;
    if (directory_state == DirectoryState::FAILED) return false;
    directory = journal_directory();
    directory_state = DirectoryState::FAILED;
    if (directory.empty()) return false;
    for (std::size_t slash = directory.find('/', 1); slash != std::string::npos;
         slash = directory.find('/', slash + 1))
        ::mkdir(directory.substr(0, slash).c_str(), 0700);
    ::mkdir(directory.c_str(), 0700);
    struct stat st {};
    if (::lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        message("%%Changes are not journalled: %s is not a private directory", directory);
        return false;
    }
    // A directory others could enter is made private again only when nothing
    // in it can have come from them.
    if ((st.st_mode & 077) != 0) {
        if (std::string stranger = stranger_in(directory); !stranger.empty()) {
            message("%%Changes are not journalled: %s was open to others and holds %s", directory,
                    stranger);
            return false;
        }
        if (::chmod(directory.c_str(), 0700) != 0) {
            message("%%Changes are not journalled: %s", system_reason());
            return false;
        }
    }
    directory_state = DirectoryState::READY;
    return true;
}

Journal* journal_of(const Buffer* b) {
    for (auto& j : journals)
        if (j->buffer == b) return j.get();
    return nullptr;
}

// Buffers whose journal could not be made or written: nothing more is tried
// for them (one message, not one a change) until they are read or saved again.
std::vector<const Buffer*> given_up;

bool gave_up(const Buffer* b) { return !given_up.empty() && std::ranges::count(given_up, b) > 0; }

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

void keep_journal(const Buffer* b, const std::string& file, bool until_saved = false) {
    kept_journals.push_back(KeptJournal{b, file, until_saved});
}

// Removes the buffer's kept journals (saved: all of them; discarded: those
// whose changes it held, the others being merely forgotten); emptied first
// when their text must not stay readable on the disk.
void remove_kept_journals(const Buffer* b, bool empty_first, bool saved = true) {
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

bool journalled(const Buffer* b) {
    return journal_enabled && !restricted_mode && (b->flags & BUF_INVISIBLE) == 0 &&
           !b->has_mode(MODE_VIEW) && !b->has_mode(MODE_CRYPT) && !gave_up(b);
}

std::string absolute(std::string_view name) {
    if (name.empty() || name[0] == '/') return std::string(name);
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return std::string(name);
    return std::string(cwd) + "/" + std::string(name);
}

std::string safe_file_part(std::string_view name) {
    std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string out;
    for (char c : name.substr(0, 64)) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '-' || c == '_';
        out += plain ? c : '_';
    }
    return out.empty() ? "buffer" : out;
}

std::uint8_t ending_of(const TextLine* lp) { return lp->end; }

// Every line of the whole text in order, the lines cut off above and below a
// narrowed region included: the journal's positions count them all.
template <typename Fn>
void for_each_line(const Buffer* b, Fn fn) {
    for (const TextLine* lp = b->narrow_top; lp != nullptr; lp = lp->next) fn(lp);
    for (const TextLine* lp = b->header->next; lp != b->header; lp = lp->next) fn(lp);
    for (const TextLine* lp = b->narrow_bottom; lp != nullptr; lp = lp->next) fn(lp);
}

// Set when the key reader has looked at the journals' time, cleared by the
// next change, which need not look again.
bool checked_at_key = false;

// The most text a record carries (smaller in tests).
std::size_t text_chunk = JOURNAL_TEXT_CHUNK;

// Adds a line to a record's text: its characters, a break after them and its
// ending.
void add_line(JournalRecord& r, const TextLine* lp) {
    r.text.append(lp->text(), static_cast<std::size_t>(lp->used));
    r.breaks.push_back(static_cast<std::uint32_t>(r.text.size()));
    r.text += '\n';
    r.ends.push_back(ending_of(lp));
}

// Appends the buffer's whole text as records of the kind (a snapshot or a
// base): every line with its ending and a break after it, the last line's
// included; past the chunk size the lines go on in records of more lines.
void encode_text(const Buffer* b, JournalKind kind, std::string& out,
                 std::int64_t* bytes = nullptr) {
    JournalRecord r;
    r.kind = kind;
    std::int64_t total = 0;
    bool any = false;
    auto emit = [&] {
        encode_record(r, out);
        total += static_cast<std::int64_t>(r.text.size());
        r.kind = JOURNAL_MORE;
        r.text.clear();
        r.breaks.clear();
        r.ends.clear();
        any = true;
    };
    for_each_line(b, [&](const TextLine* lp) {
        auto used = static_cast<std::size_t>(lp->used);
        if (!r.breaks.empty() && r.text.size() + used + 1 > text_chunk) emit();
        add_line(r, lp);
    });
    if (!any || !r.breaks.empty()) emit();
    if (bytes != nullptr) *bytes = total;
}

// The hashes of texts as they were read from their files, taken while the
// reading went over them, so that a buffer's first change need not go over
// its whole text again. One holds while its buffer's lines are the ones read.
struct ReadText {
    const Buffer* buffer;
    std::uint64_t hash;
    const TextLine* first;
    const TextLine* last;
    std::int32_t line_count;
    std::int64_t bytes;  // its lines and their ends; -1 when not counted
    bool hashed = true;  // false for a text as saved, whose hash is taken when needed
};
// The texts of buffers known to be their files' (as read, or as saved), for
// as long as their lines are those.
std::vector<ReadText> read_texts;
// The buffer last found to have none, so that typing does not look each time.
const Buffer* no_read_text = nullptr;

void forget_read_text(const Buffer* b) {
    if (b == no_read_text) return;
    std::erase_if(read_texts, [b](const ReadText& r) { return r.buffer == b; });
    no_read_text = b;
}

const ReadText* read_text_of(const Buffer* b) {
    for (const ReadText& r : read_texts)
        if (r.buffer == b && r.first == b->header->next && r.last == b->header->prev &&
            r.line_count == b->line_count)
            return &r;
    return nullptr;
}

std::uint64_t hash_of(const Buffer* b) {
    if (const ReadText* r = read_text_of(b); r != nullptr && r->hashed) return r->hash;
    TextHash h;
    for_each_line(b, [&h](const TextLine* lp) {
        h.add(std::string_view(lp->text(), static_cast<std::size_t>(lp->used)));
        h.add_byte(static_cast<unsigned char>(0x80 | ending_of(lp)));
    });
    return h.value();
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

// Gives up a compaction under way: the old file still holds everything.
void abandon_compaction(Journal* j) {
    if (j->next_fd < 0) return;
    close_descriptor(j->next_fd);
    ::unlink(j->next_path.c_str());
    j->next_fd = -1;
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

// A buffer put in CRYPT mode: nothing of its text may stay on the disk in
// the clear. Its journal is emptied before its name goes, so that no
// descriptor still open on it (the sync thread's) reaches anything, and what
// waited to be written goes with it, with a compaction under way.
void empty_file(int fd) {
    if (fd >= 0) [[maybe_unused]]
        int ignored = ::ftruncate(fd, 0);
}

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

JournalHeader header_for(const Buffer* b) {
    JournalHeader h;
    h.path = absolute(b->file_name.view());
    struct stat st {};
    if (!b->file_name.empty() && ::stat(h.path.c_str(), &st) == 0) {
        h.device = static_cast<std::uint64_t>(st.st_dev);
        h.inode = static_cast<std::uint64_t>(st.st_ino);
        h.size = static_cast<std::int64_t>(st.st_size);
        h.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        h.mtime_nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    }
    h.text_hash = hash_of(b);
    h.buffer_name = b->name.str();
    h.pid = ::getpid();
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    h.host = host;
    h.time = static_cast<std::int64_t>(std::time(nullptr));
    return h;
}

Journal* start_journal(Buffer* b) {
    if (!prepare_directory()) return nullptr;
    auto j = std::make_unique<Journal>();
    j->buffer = b;
    const ReadText* read = read_text_of(b);
    j->text_bytes = read != nullptr ? read->bytes : -1;
    j->header = header_for(b);
    for (int attempt = 0; attempt < 100 && j->fd < 0; ++attempt) {
        j->path = directory + "/" + safe_file_part(b->name.view()) + "." +
                  std::to_string(::getpid()) + "." + std::to_string(++serial) + std::string(SUFFIX);
        j->fd = create_exclusive(j->path);
        if (j->fd < 0 && errno != EEXIST) break;
    }
    if (j->fd < 0) {
        message("%%Changes to %s are not journalled: %s", b->name.view(), system_reason());
        given_up.push_back(b);
        return nullptr;
    }
    encode_header(j->header, j->pending);
    if (j->text_bytes < 0) {
        j->text_bytes = 0;
        for_each_line(b, [&j](const TextLine* lp) { j->text_bytes += lp->used + 1; });
    }
    // The text it starts from travels with it when small, and always when it
    // is not known to be the file's (a journal begun again on a changed
    // buffer): a recovery cannot take it from the file then.
    if (read == nullptr || j->text_bytes <= MAX_BASE_COPY) {
        encode_text(b, JOURNAL_BASE, j->pending);
    }
    j->pending_since = coarse_now();
    journals.push_back(std::move(j));
    return journals.back().get();
}

// The lines cut off above a narrowed region: positions in the journal count
// them, so that it replays onto the whole text.
std::int32_t hidden_above(const Journal* j) {
    return j->buffer->narrow_top != nullptr ? j->buffer->narrow_top_lines : 0;
}

// The lines of the whole text in order: those cut off above a narrowed
// region, the region's own, then those cut off below it.
struct WholeLines {
    const Buffer* b;
    int part = 0;  // 0 above, 1 the region, 2 below
    const TextLine* next(const TextLine* lp) {
        lp = lp->next;
        if (part == 0 && lp == nullptr) {
            part = 1;
            lp = b->header->next;
        }
        if (part == 1 && lp == b->header) {
            part = 2;
            lp = b->narrow_bottom;
        }
        return lp;
    }
};

// The line of that number in the whole text, counting from 1; nullptr when
// there is none.
const TextLine* whole_line(Journal* j, std::int32_t line_no, WholeLines& walk) {
    Buffer* b = j->buffer;
    std::int32_t hidden = hidden_above(j);
    if (line_no < 1) return nullptr;
    const TextLine* lp = nullptr;
    if (line_no <= hidden) {
        walk.part = 0;
        lp = b->narrow_top;
        for (std::int32_t n = 1; n < line_no && lp != nullptr; ++n) lp = walk.next(lp);
        return lp;
    }
    walk.part = 1;
    lp = line_at_number(b, line_no - hidden);
    if (lp != b->header) return lp;
    // Past the region: count on through the lines below it.
    std::int32_t below = line_no - hidden - line_number(b, b->header);
    walk.part = 2;
    lp = b->narrow_bottom;
    for (std::int32_t n = 0; n < below && lp != nullptr; ++n) lp = walk.next(lp);
    return lp;
}

// Hands the bytes of a later block's record after its head to emit, in
// pieces: the text as it stands in the lines, with a placeholder at each line
// break, then its breaks and endings. False when the lines do not hold such a
// text (they were changed without a word), and nothing sensible was given.
template <typename Emit>
bool emit_block(Journal* j, const LaterBlock& block, Emit emit) {
    WholeLines walk{j->buffer};
    const TextLine* first = whole_line(j, block.line_no, walk);
    if (first == nullptr || first == j->buffer->header || block.offset > first->used) return false;
    WholeLines start = walk;
    static const char placeholder = '\n';
    // The text.
    const TextLine* lp = first;
    std::size_t from = static_cast<std::size_t>(block.offset);
    std::size_t left = block.size;
    for (std::size_t seen = 0;; ++seen) {
        std::size_t here = static_cast<std::size_t>(lp->used) - from;
        if (seen == block.breaks) {
            if (left > here) return false;
            emit(std::string_view(lp->text() + from, left));
            break;
        }
        if (here + 1 > left) return false;
        emit(std::string_view(lp->text() + from, here));
        emit(std::string_view(&placeholder, 1));
        left -= here + 1;
        if (seen + 1 == block.breaks && left == 0) break;
        lp = walk.next(lp);
        if (lp == nullptr || lp == j->buffer->header) return false;
        from = 0;
    }
    // The breaks, from the lengths of the lines they end, and their endings.
    char chunk[256];
    std::size_t used = 0;
    auto put = [&](const char* bytes, std::size_t n) {
        if (used + n > sizeof chunk) {
            emit(std::string_view(chunk, used));
            used = 0;
        }
        std::memcpy(chunk + used, bytes, n);
        used += n;
    };
    char number[4];
    put_le32(number, static_cast<std::uint32_t>(block.breaks));
    put(number, 4);
    walk = start;
    lp = first;
    std::size_t at = 0;
    from = static_cast<std::size_t>(block.offset);
    for (std::size_t i = 0; i < block.breaks; ++i) {
        at += static_cast<std::size_t>(lp->used) - from;
        put_le32(number, static_cast<std::uint32_t>(at));
        put(number, 4);
        ++at;
        from = 0;
        if (i + 1 < block.breaks) lp = walk.next(lp);
    }
    char has_ends = block.has_ends ? 1 : 0;
    put(&has_ends, 1);
    if (block.has_ends) {
        walk = start;
        lp = first;
        for (std::size_t i = 0; i < block.breaks; ++i) {
            char end = static_cast<char>(lp->end);
            put(&end, 1);
            if (i + 1 < block.breaks) lp = walk.next(lp);
        }
    }
    if (used > 0) emit(std::string_view(chunk, used));
    return true;
}

// Gathers what it is given and writes it in large pieces.
struct ChunkWriter {
    int fd;
    char* buffer;
    std::size_t capacity;
    int also_fd = -1;  // a compaction's new file, or -1
    std::size_t used = 0;
    bool ok = true;
    bool also_ok = true;
    std::int64_t written = 0;
    void add(std::string_view bytes) {
        written += static_cast<std::int64_t>(bytes.size());
        while (!bytes.empty()) {
            std::size_t n = std::min(bytes.size(), capacity - used);
            std::memcpy(buffer + used, bytes.data(), n);
            used += n;
            bytes.remove_prefix(n);
            if (used == capacity) flush();
        }
    }
    void flush() {
        if (used > 0 && !write_all(fd, std::string_view(buffer, used))) ok = false;
        if (used > 0 && also_fd >= 0 && !write_all(also_fd, std::string_view(buffer, used)))
            also_ok = false;
        used = 0;
    }
};

enum class BlockWrite { WRITTEN, FAILED, LINES_CHANGED };

// Writes a later block's record: a pass over its text for the checksum, then
// one that writes it, through the given buffer.
BlockWrite write_block(Journal* j, const LaterBlock& block, char* buffer, std::size_t capacity,
                       std::int64_t* written) {
    char head[INSERT_HEAD_SIZE];
    insert_head(head, block.line_no, block.offset, block.size, block.breaks, block.has_ends);
    Checksum sum;
    sum.add(std::string_view(head + INSERT_HEAD_PAYLOAD, INSERT_HEAD_SIZE - INSERT_HEAD_PAYLOAD));
    if (!emit_block(j, block, [&sum](std::string_view bytes) { sum.add(bytes); }))
        return BlockWrite::LINES_CHANGED;
    set_insert_checksum(head, sum.value());
    ChunkWriter out{j->fd, buffer, capacity, j->next_fd};
    out.add(std::string_view(head, INSERT_HEAD_SIZE));
    emit_block(j, block, [&out](std::string_view bytes) { out.add(bytes); });
    out.flush();
    if (written != nullptr) *written += out.written;
    if (!out.also_ok) abandon_compaction(j);
    return out.ok ? BlockWrite::WRITTEN : BlockWrite::FAILED;
}

// A block small enough is encoded at once, read from the lines it went into.
bool encode_block(Journal* j, const LaterBlock& block) {
    char head[INSERT_HEAD_SIZE];
    insert_head(head, block.line_no, block.offset, block.size, block.breaks, block.has_ends);
    std::size_t start = j->pending.size();
    j->pending.append(head, INSERT_HEAD_SIZE);
    if (!emit_block(j, block, [j](std::string_view bytes) { j->pending += bytes; })) {
        j->pending.resize(start);
        return false;
    }
    std::string_view payload(j->pending.data() + start + INSERT_HEAD_PAYLOAD,
                             j->pending.size() - start - INSERT_HEAD_PAYLOAD);
    set_insert_checksum(j->pending.data() + start, journal_checksum(payload));
    return true;
}

bool has_pending(const Journal* j) {
    return !j->pending.empty() || j->has_open || !j->blocks.empty();
}

// Something is about to be added to what waits to be written.
void note_pending(Journal* j) {
    if (!has_pending(j)) j->pending_since = coarse_now();
}

void close_open(Journal* j) {
    if (!j->has_open) return;
    encode_record(j->open, j->pending);
    j->has_open = false;
}

void append(Journal* j, const JournalRecord& r) {
    note_pending(j);
    close_open(j);
    encode_record(r, j->pending);
}

// Rewrites a journal as one snapshot of the text, made durable before it
// replaces the old one (at once: when recovering, or when the journal no
// longer leads to the text). The snapshot holds every change not yet
// written too.
bool compact(Journal* j) {
    abandon_compaction(j);
    std::string temporary = j->path + ".new";
    ::unlink(temporary.c_str());
    int fd = create_exclusive(temporary);
    if (fd < 0) return false;
    std::string bytes = encode_header(j->header);
    encode_text(j->buffer, JOURNAL_SNAPSHOT, bytes, &j->text_bytes);
    if (!write_all(fd, bytes) || ::fdatasync(fd) != 0 ||
        ::rename(temporary.c_str(), j->path.c_str()) != 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    close_descriptor(j->fd);
    j->fd = fd;
    j->file_bytes = static_cast<std::int64_t>(bytes.size());
    j->pending.clear();
    j->blocks.clear();
    j->has_open = false;
    return true;
}

// Starts the compaction of a journal that has grown past twice its text: the
// snapshot is written now and made durable by the thread, off the
// keystroke's path, and replaces the old file at a later write.
void start_compaction(Journal* j) {
    if (j->next_fd >= 0) return;
    std::string temporary = j->path + ".new";
    ::unlink(temporary.c_str());
    int fd = create_exclusive(temporary);
    if (fd < 0) return;
    std::string bytes = encode_header(j->header);
    encode_text(j->buffer, JOURNAL_SNAPSHOT, bytes, &j->text_bytes);
    if (!write_all(fd, bytes)) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return;
    }
    j->next_fd = fd;
    j->next_path = temporary;
    j->next_bytes = static_cast<std::int64_t>(bytes.size());
    j->next_token = ask_finish(fd);
}

bool compactions_held = false;  // journal_hold_compactions

// A compaction whose snapshot is durable: the new file, which has had every
// record since, takes the old one's place.
void finish_compaction(Journal* j) {
    if (j->next_fd < 0 || compactions_held || !finished(j->next_token)) return;
    if (::rename(j->next_path.c_str(), j->path.c_str()) != 0) {
        abandon_compaction(j);
        return;
    }
    close_descriptor(j->fd);
    j->fd = j->next_fd;
    j->file_bytes = j->next_bytes;
    j->next_fd = -1;
}

// The buffer later blocks are written through, made when first needed.
constexpr std::size_t WRITE_BUFFER_SIZE = 256 * 1024;
char* write_buffer() {
    static std::unique_ptr<char[]> buffer;
    if (buffer == nullptr) buffer = std::make_unique<char[]>(WRITE_BUFFER_SIZE);
    return buffer.get();
}

// Writes what waits: the encoded records with the later blocks between them.
BlockWrite write_pending(Journal* j, char* buffer, std::size_t capacity) {
    std::size_t from = 0;
    std::int64_t written = 0;
    // To the journal, and to the new file of a compaction under way.
    auto put = [j, &written](std::string_view bytes) {
        if (!write_all(j->fd, bytes)) return false;
        if (j->next_fd >= 0 && !write_all(j->next_fd, bytes)) abandon_compaction(j);
        written += static_cast<std::int64_t>(bytes.size());
        return true;
    };
    BlockWrite status = BlockWrite::WRITTEN;
    for (const LaterBlock& block : j->blocks) {
        if (!put(std::string_view(j->pending.data() + from, block.at - from)))
            return BlockWrite::FAILED;
        from = block.at;
        status = write_block(j, block, buffer, capacity, &written);
        if (status != BlockWrite::WRITTEN) break;
    }
    if (status == BlockWrite::WRITTEN &&
        !put(std::string_view(j->pending.data() + from, j->pending.size() - from)))
        return BlockWrite::FAILED;
    j->file_bytes += written;
    if (j->next_fd >= 0) j->next_bytes += written;
    j->pending.clear();
    j->blocks.clear();
    return status;
}

void flush_one(Journal* j, bool sync) {
    if (j->buffer->has_mode(MODE_CRYPT)) {
        scrub(j);
        return;
    }
    close_open(j);
    finish_compaction(j);
    if (!j->pending.empty() || !j->blocks.empty()) {
        BlockWrite status = write_pending(j, write_buffer(), WRITE_BUFFER_SIZE);
        if (status == BlockWrite::FAILED) {
            failed(j);
            return;
        }
        // Lines changed behind the journal's back: what it holds no longer
        // leads to the text, so it starts again from the text as it is.
        if (status == BlockWrite::LINES_CHANGED && !compact(j)) {
            failed(j);
            return;
        }
        if (j->file_bytes > 2 * j->text_bytes + COMPACTION_SLACK) start_compaction(j);
        ask_sync(j->fd);
    }
    if (sync) ::fdatasync(j->fd);
}

// True when every later block ends at or before the point.
bool blocks_before_point(Journal* j) {
    Buffer* b = j->buffer;
    if (b != current_buffer || current_window->buffer != b) return false;
    std::int32_t line_no = line_number(b, current_window->point_line) + hidden_above(j);
    std::int32_t offset = current_window->point_offset;
    for (const LaterBlock& block : j->blocks)
        if (line_no < block.end_line || (line_no == block.end_line && offset < block.end_offset))
            return false;
    return true;
}

// The change listener.
void before_change(Buffer* b, ChangeAt where) {
    if (!journalled(b)) {
        forget_read_text(b);
        if (b->has_mode(MODE_CRYPT)) journal_buffer_enciphered(b);
        return;
    }
    Journal* j = journal_of(b);
    if (j == nullptr) {
        // The journal starts from the text as read, with the hash taken
        // while it was read; after this change that text is gone.
        start_journal(b);
        forget_read_text(b);
        j = journal_of(b);
        if (j == nullptr) return;
    } else {
        forget_read_text(b);
        // A change that could touch the text of a later block waits until it
        // is written.
        bool blocks_in_the_way =
            !j->blocks.empty() && !(where == ChangeAt::AFTER_POINT && blocks_before_point(j));
        // So do changes 200 ms old when a command (a macro, a replacement
        // through a large file) goes on making more without waiting for a
        // key; the key reader has just looked at the time for the first
        // change after a key.
        bool time_checked = std::exchange(checked_at_key, false);
        bool overdue =
            !time_checked && has_pending(j) && coarse_now() - j->pending_since >= WRITE_DELAY;
        if (blocks_in_the_way || overdue) flush_one(j, false);
    }
    j->region_end_line = b->narrow_bottom != nullptr && current_window->buffer == b &&
                                 current_window->point_line == b->header
                             ? line_number(b, b->header)
                             : 0;
}

// The pieces of an inserted text of the given size (a line break is one
// character), each at most the chunk size: piece(from, to, line, offset,
// first break, breaks) for each, with where it goes once the pieces before it
// are in, until it returns false.
template <typename Piece>
void for_each_piece(std::size_t size, std::span<const std::uint32_t> breaks, std::int32_t line_no,
                    std::int32_t offset, Piece piece) {
    std::size_t from = 0;
    std::size_t b = 0;
    while (from < size) {
        std::size_t to = std::min(size, from + text_chunk);
        std::size_t first = b;
        while (b < breaks.size() && breaks[b] < to) ++b;
        if (!piece(from, to, line_no, offset, first, b - first)) return;
        if (b > first) {
            line_no += static_cast<std::int32_t>(b - first);
            offset = static_cast<std::int32_t>(to - breaks[b - 1] - 1);
        } else {
            offset += static_cast<std::int32_t>(to - from);
        }
        from = to;
    }
}

// An insertion's record, or the records of its pieces when its text is
// larger than one record carries.
void append_insert(Journal* j, std::int32_t line_no, std::int32_t offset, std::string_view text,
                   std::span<const std::uint32_t> breaks, std::span<const std::uint8_t> ends) {
    for_each_piece(text.size(), breaks, line_no, offset,
                   [&](std::size_t from, std::size_t to, std::int32_t l, std::int32_t o,
                       std::size_t first, std::size_t n) {
                       JournalRecord r;
                       r.kind = JOURNAL_INSERT;
                       r.line_no = l;
                       r.offset = o;
                       for (std::size_t i = first; i < first + n; ++i)
                           r.breaks.push_back(static_cast<std::uint32_t>(breaks[i] - from));
                       if (!ends.empty())
                           r.ends.assign(ends.begin() + first, ends.begin() + first + n);
                       encode_insert(r, text.substr(from, to - from), j->pending);
                       return true;
                   });
}

// Lines put at the end of a narrowed region that has lines cut off below it.
// There the region's end is the start of the first line below, and the same
// insertion would go into that line: the record is of the new lines
// themselves, each with its line break and ending, put before it.
void inserted_at_region_end(Journal* j, std::int32_t line_no) {
    Buffer* b = j->buffer;
    JournalRecord r;
    r.kind = JOURNAL_INSERT;
    r.line_no = line_no + hidden_above(j);
    r.offset = 0;
    for (const TextLine* lp = line_at_number(b, line_no); lp != b->header; lp = lp->next)
        add_line(r, lp);
    j->text_bytes += static_cast<std::int64_t>(r.text.size());
    note_pending(j);
    close_open(j);
    append_insert(j, r.line_no, 0, r.text, r.breaks, r.ends);
}

// Whether an insertion at the line and offset is one at the end of a
// narrowed region with lines below it.
bool at_region_end(Journal* j, std::int32_t line_no, std::int32_t offset) {
    bool at_end = j->region_end_line != 0 && line_no == j->region_end_line && offset == 0;
    j->region_end_line = 0;
    return at_end;
}

void inserted(Buffer* b, std::int32_t line_no, std::int32_t offset, std::string_view text,
              std::span<const std::uint32_t> breaks, std::span<const std::uint8_t> ends) {
    Journal* j = journal_of(b);
    if (j == nullptr) return;
    if (at_region_end(j, line_no, offset)) return inserted_at_region_end(j, line_no);
    line_no += hidden_above(j);
    j->text_bytes += static_cast<std::int64_t>(text.size());
    JournalRecord& open = j->open;
    if (j->has_open && breaks.empty() && open.breaks.empty() && open.line_no == line_no &&
        static_cast<std::size_t>(offset) ==
            static_cast<std::size_t>(open.offset) + open.text.size() &&
        open.text.size() + text.size() <= text_chunk) {
        open.text += text;
        return;
    }
    note_pending(j);
    close_open(j);
    if (!breaks.empty() || text.size() > OPEN_RECORD_LIMIT) {
        append_insert(j, line_no, offset, text, breaks, ends);
        return;
    }
    open.kind = JOURNAL_INSERT;
    open.line_no = line_no;
    open.offset = offset;
    open.text.assign(text);
    open.breaks.assign(breaks.begin(), breaks.end());
    open.ends.assign(ends.begin(), ends.end());
    j->has_open = true;
}

// A block (a yank, a paste, a file inserted): a large one is written from the
// lines later, without a copy on the way; a small one is encoded now.
void inserted_in_lines(Buffer* b, std::int32_t line_no, std::int32_t offset, std::size_t size,
                       std::span<const std::uint32_t> breaks, std::span<const std::uint8_t> ends) {
    Journal* j = journal_of(b);
    if (j == nullptr) return;
    if (at_region_end(j, line_no, offset)) return inserted_at_region_end(j, line_no);
    j->text_bytes += static_cast<std::int64_t>(size);
    note_pending(j);
    close_open(j);
    // One block, or a block for each piece when it is larger than a record carries.
    for_each_piece(size, breaks, line_no + hidden_above(j), offset,
                   [&](std::size_t from, std::size_t to, std::int32_t l, std::int32_t o,
                       std::size_t first, std::size_t n) {
                       LaterBlock block;
                       block.line_no = l;
                       block.offset = o;
                       block.size = to - from;
                       block.breaks = n;
                       block.has_ends = !ends.empty();
                       block.end_line = l + static_cast<std::int32_t>(n);
                       block.end_offset =
                           n == 0 ? o + static_cast<std::int32_t>(to - from)
                                  : static_cast<std::int32_t>(to - breaks[first + n - 1] - 1);
                       block.at = j->pending.size();
                       if (block.size >= later_block_size) {
                           j->blocks.push_back(block);
                           return true;
                       }
                       // The lines cannot differ from what was just put in
                       // them; if they do, the journal starts again from the
                       // text (which holds the rest of the pieces too).
                       if (encode_block(j, block)) return true;
                       if (!compact(j)) failed(j);
                       return false;
                   });
}

void deleted(Buffer* b, std::int32_t line_no, std::int32_t offset, std::int64_t count) {
    Journal* j = journal_of(b);
    if (j == nullptr) return;
    j->region_end_line = 0;
    JournalRecord r;
    r.kind = JOURNAL_DELETE;
    r.line_no = line_no + hidden_above(j);
    r.offset = offset;
    r.count = count;
    j->text_bytes -= count < 0 ? -count : count;
    append(j, r);
}

void ending_set(Buffer* b, std::int32_t line_no, std::uint8_t end) {
    Journal* j = journal_of(b);
    if (j == nullptr) return;
    j->region_end_line = 0;
    JournalRecord r;
    r.kind = JOURNAL_ENDING;
    r.line_no = line_no + hidden_above(j);
    r.count = end;
    append(j, r);
}

void discarded(Buffer* b) {
    forget_read_text(b);
    std::erase(given_up, b);
    if (Journal* j = journal_of(b)) drop(j, true);
    remove_kept_journals(b, false, false);
}

const ChangeListener listener{before_change, inserted,  inserted_in_lines,
                              deleted,       discarded, ending_set};

bool process_alive(std::int64_t pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

std::string this_host() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// A journal file opened for reading: a regular file of this user's that
// nobody else may write. The open does not wait (a FIFO or a device named
// like a journal would hold it up for ever) and the checks are made on what
// was opened; problem says why it cannot be read.
struct JournalFile {
    int fd = -1;
    std::string problem;
    explicit JournalFile(const std::string& path) {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            problem = errno == ELOOP ? "a symbolic link" : system_reason();
            return;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            problem = system_reason();
        else if (!S_ISREG(st.st_mode))
            problem = "not a regular file";
        else if (st.st_uid != ::geteuid())
            problem = "not yours";
        else if ((st.st_mode & 022) != 0)
            problem = "writable by others";
        if (!problem.empty()) {
            ::close(fd);
            fd = -1;
        }
    }
    ~JournalFile() {
        if (fd >= 0) ::close(fd);
    }
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;
    JournalSource source() const {
        int from = fd;
        return [from](std::uint64_t at, char* into, std::size_t size) -> std::size_t {
            for (;;) {
                ssize_t n = ::pread(from, into, size, static_cast<off_t>(at));
                if (n < 0 && errno == EINTR) continue;
                return n > 0 ? static_cast<std::size_t>(n) : 0;
            }
        };
    }
};

// A journal read as a stream, its records kept (only the header with
// header_only).
JournalContents read_journal(const std::string& path, bool header_only, std::string* problem) {
    JournalContents out;
    JournalFile file(path);
    if (file.fd < 0) {
        if (problem != nullptr) *problem = file.problem;
        return out;
    }
    JournalReader reader(file.source());
    if (!reader.read_header(out.header)) {
        if (problem != nullptr) *problem = "not a journal";
        return out;
    }
    out.end = JournalEnd::COMPLETE;
    if (header_only) return out;
    JournalRecord record;
    while (reader.next(record)) out.records.push_back(std::move(record));
    out.end = reader.end();
    if (out.end == JournalEnd::DAMAGED) out.damaged_record = out.records.size();
    return out;
}

// Puts the point at a line (1 for the first; one past the last is the end of
// the buffer) and offset; false when the buffer has no such place.
bool place_point(std::int32_t line_no, std::int32_t offset) {
    Buffer* b = current_buffer;
    if (line_no < 1 || (b->line_count >= 0 && line_no > b->line_count + 1)) return false;
    TextLine* lp = line_at_number(b, line_no);
    if (lp == nullptr || (lp == b->header && offset != 0) || (lp != b->header && offset > lp->used))
        return false;
    current_window->point_line = lp;
    current_window->point_offset = offset;
    return true;
}

// An ending record names the last line: anything else is not this text.
bool ending_fits(const JournalRecord& r) {
    Buffer* b = current_buffer;
    return b->header->prev != b->header && line_number(b, b->header->prev) == r.line_no;
}

bool insert_record_text(const JournalRecord& r) {
    return insert_text(r.text, r.breaks, r.ends) == TRUE;
}

// Puts the lines of a snapshot, base or more-lines record after the current
// buffer's lines, line by line as a file is read; a snapshot or base first
// empties the buffer, and the undo history goes with the old text.
bool replace_text(const JournalRecord& r) {
    Buffer* b = current_buffer;
    if (r.kind != JOURNAL_MORE) {
        std::uint8_t flags = b->flags;
        b->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
        if (clear_buffer(b) != TRUE) return false;
        b->flags = flags;
    }
    std::size_t from = 0;
    for (std::size_t i = 0; i < r.breaks.size(); ++i) {
        std::string_view line(r.text.data() + from, r.breaks[i] - from);
        if (append_line(b, line, i < r.ends.size() ? r.ends[i] : std::uint8_t{END_LF}) != TRUE)
            return false;
        from = r.breaks[i] + 1;
    }
    for (Window* w = window_list; w != nullptr; w = w->next)
        if (w->buffer == b) {
            w->top_line = w->point_line = b->header->next;
            w->point_offset = 0;
        }
    return true;
}

// Deletes count characters from the point (backward when negative) in steps
// the line primitive takes: a deletion may be of more than 2^31 of them.
bool delete_in_steps(std::int64_t count) {
    const auto most = static_cast<std::int64_t>(std::min<std::size_t>(text_chunk, INT32_MAX));
    while (count != 0) {
        std::int64_t step = std::clamp(count, -most, most);
        if (delete_chars(static_cast<std::int32_t>(step), false) != TRUE) return false;
        count -= step;
    }
    return true;
}

// Whether a deletion of count characters from the point (backward when
// negative) stays within the text: the end of the last line counts as one.
bool deletion_fits(std::int64_t count) {
    const Buffer* b = current_buffer;
    const TextLine* lp = current_window->point_line;
    if (count > 0) {
        if (lp == b->header) return false;
        std::int64_t room = lp->used - current_window->point_offset + 1;
        for (lp = lp->next; lp != b->header && room < count; lp = lp->next) room += 1 + lp->used;
        return room >= count;
    }
    std::int64_t room = current_window->point_offset;
    for (lp = lp->prev; lp != b->header && room < -count; lp = lp->prev) room += 1 + lp->used;
    return room >= -count;
}

// What a replay did: the records gone through (a base skipped included),
// the changes among them, and whether every record was applied.
struct Replayed {
    std::size_t records = 0;
    std::size_t changes = 0;
    bool all = true;
};

// Applies the records to the current buffer, each an undo step of its own,
// up to the first that does not fit the text; that one is not applied at all.
Replayed replay(const std::vector<JournalRecord>& records, bool from_base) {
    Replayed done;
    bool skipping_base = false;
    for (const JournalRecord& r : records) {
        // A base, with the lines that go on from it, is only for a recovery
        // beside the file.
        if (r.kind == JOURNAL_BASE)
            skipping_base = !from_base;
        else if (r.kind != JOURNAL_MORE)
            skipping_base = false;
        if (skipping_base) {
            ++done.records;
            continue;
        }
        undo_record(UNDO_CMND, 0);
        bool ok = false;
        switch (r.kind) {
            case JOURNAL_INSERT:
                ok = place_point(r.line_no, r.offset) && insert_record_text(r);
                break;
            case JOURNAL_DELETE:
                ok = place_point(r.line_no, r.offset) && deletion_fits(r.count) &&
                     delete_in_steps(r.count);
                break;
            case JOURNAL_ENDING:
                ok = ending_fits(r);
                if (ok) set_last_line_end(static_cast<std::uint8_t>(r.count));
                break;
            case JOURNAL_BASE:
            case JOURNAL_SNAPSHOT:
            case JOURNAL_MORE:
                ok = replace_text(r);
                break;
            case JOURNAL_HEADER:
                break;
        }
        if (!ok) {
            done.all = false;
            break;
        }
        ++done.records;
        if (is_change(r)) ++done.changes;
    }
    current_window->point_line = current_buffer->header->next;
    current_window->point_offset = 0;
    current_window->flags |= REDRAW_REFRAME | REDRAW_ALL | REDRAW_MODELINE;
    return done;
}

std::string date_text(std::int64_t t) {
    auto when = static_cast<std::time_t>(t);
    std::tm parts{};
    localtime_r(&when, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// Whether the file is the one the journal's header names, as it was then
// (or is still missing).
bool same_stamp(const JournalHeader& h) {
    struct stat st {};
    if (::stat(h.path.c_str(), &st) != 0) return h.size < 0;
    return static_cast<std::uint64_t>(st.st_dev) == h.device &&
           static_cast<std::uint64_t>(st.st_ino) == h.inode &&
           static_cast<std::int64_t>(st.st_size) == h.size &&
           static_cast<std::int64_t>(st.st_mtim.tv_sec) == h.mtime_sec &&
           static_cast<std::int64_t>(st.st_mtim.tv_nsec) == h.mtime_nsec;
}

bool has_kind(const std::vector<JournalRecord>& records, JournalKind kind) {
    for (const JournalRecord& r : records)
        if (r.kind == kind) return true;
    return false;
}

// Recovers into the current buffer. When every record checked and was
// applied, the old journal goes once this process's own journal, which starts
// from a snapshot of the recovered text, is durable; otherwise (or when the
// buffer has no journal of its own) it is kept with the buffer until its text
// is saved or the user discards it.
int recover_into_current(const JournalInfo& info, const JournalContents& contents, bool from_base) {
    Replayed done = replay(contents.records, from_base);
    current_buffer->flags |= BUF_CHANGED;
    Journal* j = journal_of(current_buffer);
    if (j == nullptr && journalled(current_buffer)) j = start_journal(current_buffer);
    bool own_durable = j != nullptr && compact(j);
    if (j != nullptr) flush_one(j, true);
    bool whole = done.all && contents.end != JournalEnd::DAMAGED;
    if (whole && own_durable)
        ::unlink(info.file.c_str());
    else
        keep_journal(current_buffer, info.file);
    auto changes = static_cast<int>(done.changes);
    const char* plural = changes == 1 ? "" : "s";
    if (!done.all)
        message(
            "[Recovered %d change%s; the next record does not fit the text: the journal is kept]",
            changes, plural);
    else if (contents.end == JournalEnd::DAMAGED)
        message(
            "[Recovered %d change%s; the journal's later records could not be read: it is kept]",
            changes, plural);
    else
        message("[Recovered %d change%s]", changes, plural);
    return TRUE;
}

// The text of a record as a readable line: line breaks as "\n", a backslash
// doubled.
std::string readable_text(const JournalRecord& r) {
    std::string out = "\"";
    std::size_t next_break = 0;
    for (std::size_t i = 0; i < r.text.size(); ++i) {
        if (next_break < r.breaks.size() && r.breaks[next_break] == i) {
            out += "\\n";
            ++next_break;
        } else if (r.text[i] == '\\' || r.text[i] == '"') {
            out += '\\';
            out += r.text[i];
        } else {
            out += r.text[i];
        }
    }
    return out + "\"";
}

// The changes of a journal that cannot be applied, listed one a line in a
// pop-up buffer, so that the user can make them by hand; false when the
// buffer cannot be made.
bool list_changes(const JournalInfo& info, const JournalContents& contents,
                  const std::string& name) {
    Buffer* list = find_buffer(name, true, BUF_INVISIBLE);
    if (list == nullptr || clear_buffer(list) != TRUE) return false;
    auto add = [list](const std::string& line) { return append_line(list, line) == TRUE; };
    add("Unsaved changes to " + info.header.path + " from " + date_text(info.header.time) +
        ", made to its text as it was then;");
    add("the file has changed since, so they are not applied. They stay in the journal");
    add(info.file + " until " + std::string(current_buffer->name.view()) + " is saved.");
    add("");
    for (const JournalRecord& r : contents.records) {
        std::string where =
            "line " + std::to_string(r.line_no) + ", column " + std::to_string(r.offset + 1) + ": ";
        bool ok = true;
        if (r.kind == JOURNAL_INSERT)
            ok = add(where + "insert " + readable_text(r));
        else if (r.kind == JOURNAL_DELETE)
            ok = add(where + "delete " + std::to_string(r.count < 0 ? -r.count : r.count) +
                     (r.count < 0 ? " characters before it" : " characters"));
        else if (r.kind == JOURNAL_ENDING)
            ok = add("line " + std::to_string(r.line_no) +
                     (r.count == END_NONE ? ": the last line, without a line end"
                                          : ": the last line, with a line end"));
        if (!ok) return false;
    }
    if (contents.end == JournalEnd::DAMAGED) add("(the journal's later records could not be read)");
    list->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    // In a window of its own beside the file's, without waiting for a key:
    // this comes while a file is being opened.
    bool wait = std::exchange(popflag, false);
    int shown = popup_buffer(list);
    popflag = wait;
    return shown == TRUE;
}

}  // namespace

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

}  // namespace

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

namespace {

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

std::vector<JournalInfo> find_journals(bool count_records) {
    std::vector<JournalInfo> found;
    std::string dir = journal_directory();
    if (dir.empty()) return found;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return found;
    std::string host = this_host();
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name.size() <= SUFFIX.size() || name.substr(name.size() - SUFFIX.size()) != SUFFIX)
            continue;
        JournalInfo info;
        info.file = dir + "/" + std::string(name);
        bool ours = is_kept(info.file);
        for (const auto& j : journals) ours = ours || j->path == info.file;
        if (ours) continue;
        // Read as a stream, the records counted and let go: a journal of any
        // size costs no more than its largest record.
        JournalFile file(info.file);
        JournalReader reader(file.source());
        if (file.fd < 0) {
            info.problem = file.problem;
        } else if (!reader.read_header(info.header)) {
            info.problem = "not a journal";
        } else if (count_records) {
            JournalRecord record;
            while (reader.next(record))
                if (is_change(record)) ++info.changes;
            info.end = reader.end();
        }
        if (!info.problem.empty()) {
            found.push_back(std::move(info));
            continue;
        }
        info.other_host = info.header.host != host;
        // A journal of this process that it no longer holds was left by an
        // earlier run under the same number.
        info.owner_alive =
            !info.other_host && info.header.pid != ::getpid() && process_alive(info.header.pid);
        found.push_back(std::move(info));
    }
    ::closedir(d);
    return found;
}

namespace {

// A buffer named after the file's, with the suffix and a number when one of
// that name exists already.
std::string unused_buffer_name(const Buffer* b, const std::string& suffix) {
    std::string name = std::string(b->name.view()) + "<" + suffix + ">";
    for (int n = 2; find_buffer(name, false, 0) != nullptr && n < 1000; ++n)
        name = std::string(b->name.view()) + "<" + suffix + " " + std::to_string(n) + ">";
    return name;
}

// Recovers into a buffer of its own, beside the file's: the text the
// changes started from is the journal's copy of it, or the file's text when
// its hash is the one the changes start from.
int recover_beside(const JournalInfo& info, const JournalContents& contents, bool copy_file) {
    Buffer* b = current_buffer;
    std::string name = unused_buffer_name(b, "recovered");
    Buffer* recovered = find_buffer(name, true, 0);
    if (recovered == nullptr) return FALSE;
    Buffer* original = current_buffer;
    Window* w = current_window;
    --original->window_count;
    w->buffer = recovered;
    current_buffer = recovered;
    ++recovered->window_count;
    recovered->active = 1;
    if (copy_file) {
        for (const TextLine* lp = original->header->next; lp != original->header; lp = lp->next) {
            append_line(recovered, std::string_view(lp->text(), static_cast<std::size_t>(lp->used)),
                        lp->end);
        }
    }
    w->point_line = recovered->header->next;
    w->point_offset = 0;
    w->top_line = recovered->header;
    return recover_into_current(info, contents, true);
}

}  // namespace

int offer_recovery(bool ask) {
    Buffer* b = current_buffer;
    if (restricted_mode || b->file_name.empty()) return FALSE;
    std::string path = absolute(b->file_name.view());
    std::vector<JournalInfo> found = find_journals(false);
    // The newest first: a journal begun on a recovered text holds that of an
    // older one it was recovered from.
    std::ranges::stable_sort(found, [](const JournalInfo& x, const JournalInfo& y) {
        return x.header.time > y.header.time;
    });
    for (const JournalInfo& info : found) {
        if (!info.problem.empty() || info.header.path != path || info.owner_alive) continue;
        JournalContents contents = read_journal(info.file, false, nullptr);
        if (contents.end == JournalEnd::NOT_A_JOURNAL) continue;
        if (ask) {
            std::string question = "Recover unsaved changes to " + std::string(b->name.view()) +
                                   " from " + date_text(info.header.time);
            if (info.other_host) question += " (host " + info.header.host + ")";
            int answer = ask_yes_no(question);
            if (answer != TRUE) {
                message("[The changes are kept: kelva --recover %s recovers them]",
                        b->file_name.view());
                return FALSE;
            }
        }
        // A snapshot makes the text whatever the file holds now; otherwise the
        // changes go onto the file only when it holds the text they start from.
        if (has_kind(contents.records, JOURNAL_SNAPSHOT) || hash_of(b) == info.header.text_hash)
            return recover_into_current(info, contents, false);
        bool stamp_same = same_stamp(info.header);
        if (has_kind(contents.records, JOURNAL_BASE)) {
            // The file changed since: the recovered text, from the journal's
            // copy of the text the changes start from, goes into a buffer of
            // its own.
            int status = recover_beside(info, contents, false);
            std::string name(current_buffer->name.view());
            if (stamp_same)
                message(
                    "[The changes do not start from the text of %s; the recovered text is in %s]",
                    b->file_name.view(), name);
            else
                message("[%s changed on disk since; the recovered text is in %s]",
                        b->file_name.view(), name);
            return status;
        }
        // Nothing to replay them onto: they are kept, and shown.
        std::string name = unused_buffer_name(b, "changes");
        if (!list_changes(info, contents, name)) {
            message("[%s changed on disk since; its changes cannot be applied to it and are kept]",
                    b->file_name.view());
            return FALSE;
        }
        keep_journal(b, info.file, true);
        message(
            "[%s changed on disk since; its changes cannot be applied to it: they are kept, "
            "and listed in %s]",
            b->file_name.view(), name);
        return FALSE;
    }
    return FALSE;
}

int list_journals(std::FILE* out) {
    std::vector<JournalInfo> found = find_journals(true);
    std::size_t listed = 0;
    for (const JournalInfo& info : found) {
        // Names come from files: they reach the terminal only escaped.
        std::string file = escaped_text(info.file);
        if (!info.problem.empty()) {
            std::fprintf(out, "%s  cannot be read (%s), skipped\n", file.c_str(),
                         info.problem.c_str());
            continue;
        }
        ++listed;
        std::string path = info.header.path.empty() ? "(no file)" : escaped_text(info.header.path);
        std::string host = info.other_host ? "  (host " + escaped_text(info.header.host) + ")" : "";
        const char* torn = info.end == JournalEnd::DAMAGED ? "  (later records damaged)" : "";
        std::fprintf(out, "%s  %s  %s  %zu change%s%s%s%s\n", path.c_str(),
                     escaped_text(info.header.buffer_name).c_str(),
                     date_text(info.header.time).c_str(), info.changes,
                     info.changes == 1 ? "" : "s", torn,
                     info.owner_alive ? "  (still being edited)" : "", host.c_str());
    }
    if (listed == 0)
        std::fprintf(out, "No journals of unsaved changes in %s\n",
                     escaped_text(journal_directory()).c_str());
    return static_cast<int>(listed);
}

std::string journal_path_of(const Buffer* buffer) {
    const Journal* j = journal_of(buffer);
    return j != nullptr ? j->path : std::string();
}

std::size_t replay_journal(const std::vector<JournalRecord>& records) {
    return replay(records, false).records;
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

}  // namespace kelva
