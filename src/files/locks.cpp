#include "files/locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <utility>

#include "core/input.h"
#include "display/display.h"
#include "display/message.h"
#include "text/records.h"
#include "text/state.h"
#include "text/utf8.h"

namespace kelva {

namespace {

constexpr std::size_t FIELD_LIMIT = 127;  // characters kept of a lock file's line
constexpr std::size_t READ_LIMIT = 4096;  // bytes read of a lock file
constexpr std::size_t OWNER_LIMIT = 127;  // characters of an owner description

// A lock this process made: the name as asked for, and the absolute paths
// of its lock file and lock directory for the removal.
struct LockEntry {
    std::string name;
    std::string file;
    std::string directory;
};
std::array<LockEntry, MAX_LOCKS> table;
// Entries [0, count) are complete: the emergency path reads them.
volatile int count = 0;

// The error number behind the last error text, for its report.
int lock_errno = 0;

struct Paths {
    std::string directory;  // D
    std::string lock_directory;
    std::string base;
};

Paths paths_of(std::string_view name) {
    Paths p;
    std::size_t slash = name.rfind('/');
    p.base = std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
    p.directory = slash == std::string_view::npos || slash == 0
                      ? std::string(".")
                      : std::string(name.substr(0, slash));
    // "/x" has its only slash first: its directory is the root.
    if (slash == 0) p.directory = "/";
    p.lock_directory = (p.directory == "/" ? "" : p.directory) + "/" + LOCK_DIRECTORY;
    return p;
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char here[4096];
    if (::getcwd(here, sizeof here) == nullptr) return path;
    return std::string(here) + "/" + path;
}

std::string this_host() {
    char host[257] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return {};
    return host;
}

// A field of outside origin as it may be shown or written: one line, no
// control characters, bounded. A name in another script stays whole: a
// valid UTF-8 character is kept or dropped as one, and only a control
// character or a byte that begins no character becomes '?'. What reaches
// the terminal is escaped where it is drawn.
std::string clean_field(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        char32_t cp = 0;
        int length = decode_utf8(text, at, cp);
        bool text_char = length > 0 && cp >= 32 && (cp < 127 || cp >= 160);
        std::size_t take = length > 0 ? static_cast<std::size_t>(length) : 1;
        if (out.size() + (text_char ? take : 1) > FIELD_LIMIT) break;
        if (text_char)
            out.append(text.substr(at, take));
        else
            out += '?';
        at += take;
    }
    return out;
}

// The text cut to at most limit bytes, never inside a character.
std::string cut_whole(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

std::string lock_text() {
    const char* user = std::getenv("USER");
    const char* host = std::getenv("HOST");
    std::string text = std::to_string(static_cast<unsigned>(::getpid())) + "\n";
    text += (user != nullptr ? clean_field(user) : std::string("<unknown>")) + "\n";
    text += (host != nullptr ? clean_field(host) : clean_field(this_host())) + "\n";
    std::time_t now = std::time(nullptr);
    char when[64] = {};
    if (const char* t = std::ctime(&now); t != nullptr) std::strncpy(when, t, sizeof when - 1);
    std::size_t n = std::strlen(when);
    while (n > 0 && (when[n - 1] == '\n' || when[n - 1] == '\r')) when[--n] = '\0';
    text += std::string(when) + "\n";
    return text;
}

// What a lock file says, parsed with suspicion.
struct LockInfo {
    long pid = 0;  // 0: none that can be trusted
    std::string user, host, when;
};

std::string trim_end(std::string_view s) {
    while (!s.empty() &&
           (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return std::string(s);
}

LockInfo parse_lock(std::string_view bytes) {
    std::array<std::string_view, 4> lines{};
    for (std::size_t i = 0; i < lines.size() && !bytes.empty(); ++i) {
        std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        // Bounded by clean_field, which keeps characters whole.
        lines[i] = line;
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    }
    LockInfo info;
    std::string_view digits = lines[0];
    while (!digits.empty() && (digits.back() == '\r' || digits.back() == ' '))
        digits.remove_suffix(1);
    if (!digits.empty() && digits.size() <= 9 &&
        digits.find_first_not_of("0123456789") == std::string_view::npos) {
        long pid = 0;
        for (char c : digits) pid = pid * 10 + (c - '0');
        info.pid = pid;
    }
    info.user = clean_field(trim_end(lines[1]));
    info.host = clean_field(trim_end(lines[2]));
    info.when = clean_field(trim_end(lines[3]));
    return info;
}

std::string owner_description(const LockInfo& info) {
    if (info.user.empty() || info.host.empty()) return "an unknown owner";
    std::string text = info.user + "@" + info.host;
    if (!info.when.empty()) text += " at " + info.when;
    return cut_whole(std::move(text), OWNER_LIMIT);
}

std::string lock_error(const char* what) {
    lock_errno = errno;
    return std::string("LOCK ERROR -- ") + what;
}

// Closes a descriptor on every way out.
struct Descriptor {
    int fd;
    explicit Descriptor(int d) : fd(d) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Reads at most READ_LIMIT bytes of the lock file; false with errno set.
bool read_lock(int dir, const std::string& base, std::string& bytes, struct stat& st) {
    Descriptor fd(::openat(dir, base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.fd < 0) return false;
    if (::fstat(fd.fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    char block[READ_LIMIT];
    std::size_t got = 0;
    while (got < sizeof block) {
        ssize_t n = ::read(fd.fd, block + got, sizeof block - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.assign(block, got);
    return true;
}

// Creates the lock file: 0 when made, else the errno of the failure.
int create_lock(int dir, const std::string& base) {
    int fd =
        ::openat(dir, base.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    std::string text = lock_text();
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlinkat(dir, base.c_str(), 0);
        return error == 0 ? EIO : error;
    }
    return 0;
}

// Holds the advisory lock of the lock directory for a takeover. A holder
// keeps it only for a moment, so waiting is bounded; past that, going on
// without it is no worse than the protocol without it.
struct DirectoryGuard {
    int fd;
    explicit DirectoryGuard(int d) : fd(d) {
        for (int tries = 0; tries < 200; ++tries) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            ::usleep(5000);
        }
    }
    ~DirectoryGuard() { ::flock(fd, LOCK_UN); }
};

// Whether the lock file at path names this process: only then is it ours to
// remove. Plain system calls, for the emergency path too.
bool names_this_process(const char* path) {
    int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    char text[16];
    ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0) return false;
    unsigned long pid = 0;
    ssize_t i = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        pid = pid * 10 + static_cast<unsigned long>(text[i] - '0');
    return i > 0 && i < n && text[i] == '\n' && pid == static_cast<unsigned long>(::getpid());
}

}  // namespace

std::string take_lock(std::string_view file_name) {
    Paths p = paths_of(file_name);
    struct stat st {};
    if (::stat(p.directory.c_str(), &st) != 0) return lock_error("Path not found");
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return lock_error("Illegal Path");
    }
    if (p.base.empty() || p.base == "." || p.base == "..") {
        errno = EISDIR;
        return lock_error("Illegal Path");
    }
    if (::mkdir(p.lock_directory.c_str(), 0777) != 0 && errno != EEXIST) {
        if (errno == ENOENT || errno == ENOTDIR) return lock_error("No such file or directory");
        if (errno == EACCES || errno == EPERM || errno == EROFS)
            return lock_error("Permission Denied");
        return lock_error("");
    }
    // A link planted as the lock directory is never followed.
    Descriptor dir(
        ::open(p.lock_directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.fd < 0) return lock_error("Can not open lock file");

    int error = create_lock(dir.fd, p.base);
    if (error == 0) return {};
    if (error != EEXIST) {
        errno = error;
        return lock_error("Can not open lock file");
    }
    DirectoryGuard guard(dir.fd);
    std::string host = this_host();
    for (int tries = 0; tries < 3; ++tries) {
        error = create_lock(dir.fd, p.base);
        if (error == 0) return {};
        if (error != EEXIST) {
            errno = error;
            return lock_error("Can not open lock file");
        }
        std::string bytes;
        struct stat held {};
        if (!read_lock(dir.fd, p.base, bytes, held)) {
            // Gone in the meantime: try again to make it.
            if (errno == ENOENT) continue;
            return lock_error("Can not read lock file");
        }
        LockInfo info = parse_lock(bytes);
        bool dead = info.pid > 0 && !host.empty() && info.host == host &&
                    (info.pid == ::getpid() ||
                     (::kill(static_cast<pid_t>(info.pid), 0) != 0 && errno == ESRCH));
        if (!dead) return owner_description(info);
        // Remove only the stale file that was read, not one made since.
        struct stat now {};
        if (::fstatat(dir.fd, p.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_ino != held.st_ino || now.st_dev != held.st_dev ||
            ::unlinkat(dir.fd, p.base.c_str(), 0) != 0)
            return owner_description(info);
    }
    errno = EAGAIN;
    return lock_error("Can not open lock file");
}

std::string remove_lock(std::string_view file_name) {
    Paths p = paths_of(file_name);
    std::string file = p.lock_directory + "/" + p.base;
    if (names_this_process(file.c_str()) && ::unlink(file.c_str()) != 0) {
        lock_errno = errno;
        return "could not remove lock file";
    }
    // Only an empty directory goes; any failure here is of no concern.
    ::rmdir(p.lock_directory.c_str());
    return {};
}

namespace {

void report_lock_error(const std::string& text) {
    const char* reason = lock_errno != 0 ? std::strerror(lock_errno) : nullptr;
    message_important(text + " - " +
                      (reason != nullptr ? reason : "[can not get system error message]"));
    update(true);
}

}  // namespace

int lock_check(std::string_view file_name) {
    for (int i = 0; i < count; ++i)
        if (table[static_cast<std::size_t>(i)].name == file_name) return TRUE;
    // Only a file of text is locked: a device, a pipe or a directory gets no
    // lock directory beside it (none in /dev). A file not made yet is.
    struct stat st {};
    if (::stat(std::string(file_name).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return TRUE;
    if (count >= MAX_LOCKS) {
        message_important("LOCK ERROR: Lock table full");
        return ABORT;
    }
    lock_errno = 0;
    std::string text = take_lock(file_name);
    if (!text.empty()) {
        if (text.rfind("LOCK", 0) == 0) {
            report_lock_error(text);
            return ABORT;
        }
        return ask_yes_no("File in use by " + text + ", overide?") == TRUE ? TRUE : ABORT;
    }
    Paths p = paths_of(file_name);
    LockEntry& e = table[static_cast<std::size_t>(count)];
    e.name = std::string(file_name);
    e.directory = absolute(p.lock_directory);
    e.file = e.directory + "/" + p.base;
    count = count + 1;
    return TRUE;
}

int release_locks() {
    bool failed = false;
    while (count > 0) {
        LockEntry& e = table[static_cast<std::size_t>(count - 1)];
        if (names_this_process(e.file.c_str()) && ::unlink(e.file.c_str()) != 0) {
            lock_errno = errno;
            report_lock_error("could not remove lock file");
            failed = true;
        }
        ::rmdir(e.directory.c_str());
        count = count - 1;
        e = LockEntry{};
    }
    return failed ? FALSE : TRUE;
}

void release_locks_now() {
    while (count > 0) {
        const LockEntry& e = table[static_cast<std::size_t>(count - 1)];
        if (names_this_process(e.file.c_str())) ::unlink(e.file.c_str());
        ::rmdir(e.directory.c_str());
        count = count - 1;
    }
}

int lock_count() { return count; }

bool holds_lock(std::string_view file_name) {
    for (int i = 0; i < count; ++i)
        if (table[static_cast<std::size_t>(i)].name == file_name) return true;
    return false;
}

void reset_locks_state() {
    release_locks_now();
    for (LockEntry& e : table) e = LockEntry{};
    lock_errno = 0;
}

const StateReset locks_state_reset{Floor::FILES, "locks", reset_locks_state};

}  // namespace kelva
