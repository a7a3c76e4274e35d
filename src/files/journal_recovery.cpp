// Recovery: reading journals left behind, replaying their records onto a
// buffer, and listing them for kelva --recover.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include "display/message.h"
#include "files/journal_internal.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/undo.h"
#include "text/utf8.h"

namespace kelva {

namespace journal_detail {

namespace {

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

}  // namespace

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

namespace {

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
        empty_buffer(b, true);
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

}  // namespace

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

}  // namespace journal_detail

using journal_detail::date_text;
using journal_detail::is_change;
using journal_detail::is_kept;
using journal_detail::JournalFile;
using journal_detail::journals;
using journal_detail::process_alive;
using journal_detail::replay;
using journal_detail::SUFFIX;
using journal_detail::this_host;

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

std::size_t replay_journal(const std::vector<JournalRecord>& records) {
    return replay(records, false).records;
}

}  // namespace kelva
