#include "files/save.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "display/message.h"
#include "files/cipher.h"
#include "files/file_io.h"
#include "text/records.h"
#include "text/state.h"

namespace kelva {

bool ssave = true;

namespace {

std::uint32_t temp_state = 0;

// Closes a descriptor on every way out.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int d) : fd(d) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// A small generator's next number, for the unique part of temporary names;
// creating them exclusively is what makes them safe.
std::uint32_t next_temp_number() {
    if (temp_state == 0)
        temp_state = static_cast<std::uint32_t>(std::time(nullptr)) ^
                     (static_cast<std::uint32_t>(::getpid()) << 16) ^ 0x9E3779B9u;
    temp_state ^= temp_state << 13;
    temp_state ^= temp_state >> 17;
    temp_state ^= temp_state << 5;
    return temp_state;
}

std::size_t last_component(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string directory_of(const std::string& path) {
    std::size_t c = last_component(path);
    if (c == 0) return ".";
    return c == 1 ? "/" : path.substr(0, c - 1);
}

std::string base_of(const std::string& path) { return path.substr(last_component(path)); }

constexpr std::size_t NAME_MAX_BYTES = 255;
constexpr const char* SAVE_MARK = ".kelva-save-";
constexpr const char* COPY_MARK = ".kelva-copy-";

// A hidden name that says what the file is: ".", the original's name (cut so
// that the whole fits a directory entry), the mark, and six letters or digits.
std::string temp_name(const std::string& base, const char* mark, std::string_view tag = {}) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string unique;
    std::uint32_t r = next_temp_number();
    for (int i = 0; i < 6; ++i) {
        unique += letters[r % 36];
        r /= 36;
        if (r == 0) r = next_temp_number();
    }
    std::size_t fixed = 1 + std::strlen(mark) + tag.size() + unique.size();
    return "." + base.substr(0, NAME_MAX_BYTES - fixed) + mark + std::string(tag) + unique;
}

// The tag of a copy kept away from its file: which directory the file is in.
std::string directory_tag(const std::string& path) {
    std::string dir = directory_of(path);
    char* resolved = ::realpath(dir.c_str(), nullptr);
    if (resolved != nullptr) {
        dir = resolved;
        std::free(resolved);
    }
    std::uint32_t h = 2166136261u;
    for (char c : dir) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x-", h);
    return tag;
}

bool flush_directory(const std::string& path) {
    Descriptor dir(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return false;
    if (fault_injected(STEP_SYNC) || ::fsync(dir.fd) != 0) return errno == EINVAL;
    return true;
}

// The whole text: narrowing is a view, and the lines it hides above and
// below are the file's too.
int write_lines(const Buffer* b, std::int32_t& count) {
    count = 0;
    auto put = [&](const TextLine* lp) {
        if (write_line(lp->text(), lp->used, lp->end) != FIO_SUCCESS) return false;
        ++count;
        return true;
    };
    for (const TextLine* lp = b->narrow_top; lp != nullptr; lp = lp->next)
        if (!put(lp)) return FIO_ERROR;
    for (const TextLine* lp = b->header->next; lp != b->header; lp = lp->next)
        if (!put(lp)) return FIO_ERROR;
    for (const TextLine* lp = b->narrow_bottom; lp != nullptr; lp = lp->next)
        if (!put(lp)) return FIO_ERROR;
    return FIO_SUCCESS;
}

// Creates a temporary file beside the path through the file layer, with a
// name no file has; false with errno kept.
bool create_temp(const std::string& path, std::string_view terminator, std::string& temp) {
    std::string dir = directory_of(path);
    std::string base = base_of(path);
    for (int tries = 0; tries < 1000; ++tries) {
        temp = dir + "/" + temp_name(base, SAVE_MARK);
        if (create_for_write(temp, terminator) == FIO_SUCCESS) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Gives up a temporary file that was not renamed.
void abandon(const std::string& temp) {
    int saved = errno;
    close_file();
    ::unlink(temp.c_str());
    errno = saved;
}

// The user's own directory for copies of files whose directory they cannot
// write: $HOME/.kelva-copies, else one in /tmp named for the user; made
// owner-only, and used only when it is a real directory of the user's that no
// one else may enter. Empty (errno set) when there is none.
std::string private_copy_directory() {
    std::string dir;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/') {
        dir = std::string(home) + "/.kelva-copies";
    } else {
        dir = "/tmp/kelva-copies-" + std::to_string(::geteuid());
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return {};
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EACCES;
        return {};
    }
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return {};
    return dir;
}

// Copies the file's bytes into a new exclusive owner-only file. False with
// errno kept; a copy begun and not finished is removed again.
bool copy_file(const std::string& from, const std::string& to) {
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return false;
    Descriptor out(
        fault_injected(STEP_CREATE)
            ? -1
            : ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) return false;
    auto fail = [&] {
        int saved = errno;
        ::unlink(to.c_str());
        errno = saved;
        return false;
    };
    char block[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in.fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail();
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t k = fault_injected(STEP_WRITE) ? -1 : ::write(out.fd, block + done, n - done);
            if (k < 0 && errno == EINTR) continue;
            if (k < 0) return fail();
            done += k;
        }
    }
    if (fault_injected(STEP_SYNC) || ::fsync(out.fd) != 0) return fail();
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) return fail();
    return true;
}

// Copies the file's old text to a new file: beside it unless away is set or
// its directory cannot take one, else in the user's private directory.
bool keep_old_text(const std::string& target, bool away, std::string& copy) {
    std::string base = base_of(target);
    for (int place = away ? 1 : 0; place < 2; ++place) {
        std::string dir = place == 0 ? directory_of(target) : private_copy_directory();
        if (dir.empty()) return false;
        std::string tag = place == 0 ? std::string() : directory_tag(target);
        for (int tries = 0; tries < 1000; ++tries) {
            copy = dir + "/" + temp_name(base, COPY_MARK, tag);
            if (copy_file(target, copy)) return true;
            if (errno != EEXIST) break;
        }
        bool refused = errno == EACCES || errno == EPERM || errno == EROFS;
        if (!refused) return false;
    }
    return false;
}

// The bytes the buffer's text takes on disk, as it would be written now.
std::int64_t encoded_size(const Buffer* b, std::string_view terminator) {
    // Measured by writing it nowhere: in the clear (the cipher's size follows
    // from the text's), and out of reach of the tests' injected failures.
    bool crypt = crypt_active;
    auto fault = file_fault;
    crypt_active = false;
    file_fault = nullptr;
    std::int32_t count = 0;
    std::int64_t size = -1;
    if (open_for_write("/dev/null", "w", terminator) == FIO_SUCCESS &&
        write_lines(b, count) == FIO_SUCCESS)
        size = text_bytes_written();
    close_file();
    crypt_active = crypt;
    file_fault = fault;
    return size >= 0 && crypt ? cipher_stream_size(size) : size;
}

// Rewrites the file where it is, so that its inode (its hard links, its owner,
// its group) stays: its old text is copied first, the new size is reserved
// before the first byte is overwritten (a full disk fails here, with nothing
// changed), and the copy is removed only once the new text is on disk.
int rewrite_in_place(const Buffer* b, const std::string& target, bool copy_away,
                     std::string_view terminator, std::int32_t& count) {
    std::int64_t size = encoded_size(b, terminator);
    if (size < 0) {
        message("%%Cannot save %s: %s", target, system_reason());
        return FALSE;
    }
    std::string copy;
    if (!keep_old_text(target, copy_away, copy)) {
        message("%%Cannot copy %s to a temporary file: %s", target, system_reason());
        return FALSE;
    }
    struct stat before {};
    if (open_for_write(target, "r+", terminator) != FIO_SUCCESS ||
        ::fstat(write_descriptor(), &before) != 0) {
        close_file();
        ::unlink(copy.c_str());
        return FALSE;
    }
    int reserved =
        fault_injected(STEP_RESERVE) ? ENOSPC : ::posix_fallocate(write_descriptor(), 0, size);
    // A file system that cannot reserve space is written all the same.
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL && reserved != ENOSYS) {
        // Whatever the failed reservation added is taken back.
        struct stat now {};
        if (::fstat(write_descriptor(), &now) == 0 && now.st_size != before.st_size)
            [[maybe_unused]]
            int ignored = ::ftruncate(write_descriptor(), before.st_size);
        close_file();
        ::unlink(copy.c_str());
        errno = reserved;
        message("%%Cannot save %s: %s; nothing was changed", target, system_reason());
        return FALSE;
    }
    bool written = write_lines(b, count) == FIO_SUCCESS && sync_file() == FIO_SUCCESS;
    if (written && (::ftruncate(write_descriptor(), size) != 0 || ::fsync(write_descriptor()) != 0))
        written = false;
    if (close_file() != FIO_SUCCESS || !written) {
        message("%%Cannot write %s; its old text is in %s", target, copy);
        return FALSE;
    }
    ::unlink(copy.c_str());
    return TRUE;
}

// A directory others may write and the user does not own (a sticky one such
// as /tmp): a copy of a file's text is kept away from it.
bool shared_directory(const std::string& path) {
    struct stat st {};
    if (::stat(directory_of(path).c_str(), &st) != 0) return true;
    return (st.st_mode & S_ISVTX) != 0 && st.st_uid != ::geteuid();
}

// Why a temporary file or a rename was refused: a directory the user may not
// change, where a rewrite in place can still save the file.
bool refused_here(int error) { return error == EACCES || error == EPERM; }

int replace_by_rename(const Buffer* b, const std::string& target, const struct stat& st,
                      std::string_view terminator, std::int32_t& count) {
    std::string temp;
    if (!create_temp(target, terminator, temp)) {
        if (refused_here(errno)) return rewrite_in_place(b, target, true, terminator, count);
        message("%%Cannot create a temporary file beside %s: %s", target, system_reason());
        return FALSE;
    }
    // The owner and group first (changing them may clear the set-id bits that
    // the mode then puts back). A file whose owner or group this user cannot
    // give the new file is rewritten in place instead, so that they stay.
    int fd = write_descriptor();
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        struct stat made {};
        if (::fstat(fd, &made) != 0 || made.st_uid != st.st_uid || made.st_gid != st.st_gid) {
            abandon(temp);
            return rewrite_in_place(b, target, shared_directory(target), terminator, count);
        }
    }
    [[maybe_unused]] int ignored = ::fchmod(fd, st.st_mode & 07777);
    if (write_lines(b, count) != FIO_SUCCESS) {
        abandon(temp);
        return FALSE;
    }
    if (sync_file() != FIO_SUCCESS || close_file() != FIO_SUCCESS) {
        abandon(temp);
        return FALSE;
    }
    if (fault_injected(STEP_RENAME) || ::rename(temp.c_str(), target.c_str()) != 0) {
        int error = errno;
        std::string reason = system_reason();
        ::unlink(temp.c_str());
        // A sticky directory lets the user make files but not replace another's.
        if (refused_here(error)) return rewrite_in_place(b, target, true, terminator, count);
        message("%%Cannot rename %s to %s: %s", temp, target, reason);
        return FALSE;
    }
    if (!flush_directory(target)) {
        message("%%Cannot flush the directory of %s to disk: %s", target, system_reason());
        return FALSE;
    }
    return TRUE;
}

int write_plain(const Buffer* b, const std::string& name, std::string_view mode,
                std::string_view terminator, std::int32_t& count) {
    struct stat before {};
    bool existed = ::stat(name.c_str(), &before) == 0;
    if (open_for_write(name, mode, terminator) != FIO_SUCCESS) return FALSE;
    bool written = write_lines(b, count) == FIO_SUCCESS && sync_file() == FIO_SUCCESS;
    if (close_file() != FIO_SUCCESS || !written) return FALSE;
    // A new name is on disk only once its directory is.
    if (!existed) flush_directory(name);
    return TRUE;
}

}  // namespace

std::string_view line_terminator_for(const Buffer* b) {
    if (!lterm.empty()) return lterm;
    return line_end_bytes(b->line_end == END_NONE ? std::uint8_t{END_LF} : b->line_end);
}

std::string_view line_end_override() { return lterm; }

FileStamp file_stamp(std::string_view file_name) {
    FileStamp stamp;
    stamp.known = true;
    std::string name(file_name);
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        stamp.link = true;
        char target[MAX_FILE_NAME + 1];
        ssize_t n = ::readlink(name.c_str(), target, sizeof target);
        if (n > 0) stamp.link_target = std::string_view(target, static_cast<std::size_t>(n));
    }
    if (::stat(name.c_str(), &st) == 0) {
        stamp.exists = true;
        stamp.device = st.st_dev;
        stamp.inode = st.st_ino;
        stamp.size = st.st_size;
        stamp.mtime_sec = st.st_mtim.tv_sec;
        stamp.mtime_nsec = st.st_mtim.tv_nsec;
    }
    return stamp;
}

DiskChange disk_change(const FileStamp& before, const FileStamp& now) {
    if (!before.known) return DISK_SAME;
    if (before.link != now.link || before.link_target.view() != now.link_target.view())
        return DISK_RELINKED;
    if (before.exists && !now.exists) return DISK_GONE;
    if (before.exists != now.exists || before.device != now.device || before.inode != now.inode ||
        before.size != now.size || before.mtime_sec != now.mtime_sec ||
        before.mtime_nsec != now.mtime_nsec)
        return DISK_CHANGED;
    return DISK_SAME;
}

bool planted_link(std::string_view file_name) {
    std::string name(file_name);
    struct stat link {};
    if (::lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
    struct stat dir {};
    if (::stat(directory_of(name).c_str(), &dir) != 0) return false;
    bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    return shared && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid;
}

int write_buffer_lines(const Buffer* b, std::string_view file_name, std::string_view mode,
                       std::int32_t& count) {
    count = 0;
    std::string name(file_name);
    std::string_view terminator = line_end_override();
    bool overwrite = mode.empty() || mode[0] != 'a';
    struct stat st {};
    if (!ssave || !overwrite || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return write_plain(b, name, mode, terminator, count);

    // Through a symbolic link the target is what gets replaced.
    std::string target = name;
    struct stat link {};
    if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* resolved = ::realpath(name.c_str(), nullptr);
        if (resolved == nullptr) {
            message("%%Cannot follow the link %s: %s", name, system_reason());
            return FALSE;
        }
        target = resolved;
        std::free(resolved);
    }
    // Replacing the file must not get round its being read-only.
    if (::access(target.c_str(), W_OK) != 0) {
        message("%%Cannot open %s for writing: %s", name, system_reason());
        return FALSE;
    }
    if (st.st_nlink > 1) return rewrite_in_place(b, target, false, terminator, count);
    return replace_by_rename(b, target, st, terminator, count);
}

namespace {

// The copies a directory held when it was last read, kept while the
// directory is unchanged, so that opening many files of one directory reads
// it once rather than once a file.
struct DirectoryCopies {
    bool kept = false;  // whether the listing may serve the next look
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
    std::vector<std::string> names;
};
std::unordered_map<std::string, DirectoryCopies> copies_seen;

// The names in dir that look like copies left by a save.
const std::vector<std::string>* copies_in(const std::string& dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    DirectoryCopies& seen = copies_seen[dir];
    if (seen.kept && seen.device == st.st_dev && seen.inode == st.st_ino &&
        seen.changed.tv_sec == st.st_mtim.tv_sec && seen.changed.tv_nsec == st.st_mtim.tv_nsec)
        return &seen.names;
    seen.names.clear();
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        copies_seen.erase(dir);
        return nullptr;
    }
    while (dirent* e = ::readdir(d))
        if (std::strstr(e->d_name, COPY_MARK) != nullptr) seen.names.emplace_back(e->d_name);
    ::closedir(d);
    // A listing serves again only when the directory's time is well before
    // the reading began: a change made within the same tick of the file
    // system's clock after the reading would leave the time as it was.
    constexpr long long MARGIN_NS = 100'000'000;
    auto ns = [](const timespec& t) {
        return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
    };
    seen.kept = ns(st.st_mtim) + MARGIN_NS < ns(now);
    seen.device = st.st_dev;
    seen.inode = st.st_ino;
    seen.changed = st.st_mtim;
    return &seen.names;
}

}  // namespace

std::string leftover_copy(std::string_view file_name) {
    std::string path(file_name);
    std::string base = base_of(path);
    auto find_in = [&](const std::string& dir, const std::string& tag) -> std::string {
        std::size_t fixed = 1 + std::strlen(COPY_MARK) + tag.size() + 6;
        std::string prefix = "." + base.substr(0, NAME_MAX_BYTES - fixed) + COPY_MARK + tag;
        const std::vector<std::string>* names = copies_in(dir);
        if (names == nullptr) return {};
        for (const std::string& name : *names)
            if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
                return dir + "/" + name;
        return {};
    };
    std::string found = find_in(directory_of(path), "");
    if (found.empty()) {
        const char* home = std::getenv("HOME");
        std::string dir = home != nullptr && *home == '/'
                              ? std::string(home) + "/.kelva-copies"
                              : "/tmp/kelva-copies-" + std::to_string(::geteuid());
        found = find_in(dir, directory_tag(path));
    }
    return found;
}

void reset_save_state() { ssave = true; }

const StateReset save_state_reset{Floor::FILES, "save", reset_save_state};

}  // namespace kelva
