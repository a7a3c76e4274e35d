#include "files/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "display/message.h"
#include "files/file_io.h"
#include "text/records.h"

namespace kelva {

bool ssave = true;

namespace {

// Buffers whose files were read with carriage return and line feed endings.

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

// The low 16 bits of a small generator's next number, for temporary names.
unsigned next_temp_number() {
    if (temp_state == 0)
        temp_state = static_cast<std::uint32_t>(std::time(nullptr)) ^
                     (static_cast<std::uint32_t>(::getpid()) << 16) ^ 0x9E3779B9u;
    temp_state ^= temp_state << 13;
    temp_state ^= temp_state >> 17;
    temp_state ^= temp_state << 5;
    return temp_state & 0xFFFF;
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

// The file name cut just after the first character of its last component.
std::string temp_stem(const std::string& path) {
    std::size_t c = last_component(path);
    return path.substr(0, std::min(c + 1, path.size()));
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
        if (write_line(lp->text(), lp->used) != FIO_SUCCESS) return false;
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
    std::string stem = temp_stem(path);
    for (int tries = 0; tries < 1000; ++tries) {
        temp = stem + std::to_string(next_temp_number());
        if (create_for_write(temp, terminator) == FIO_SUCCESS) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Gives up a temporary file that was not renamed.
void abandon(const std::string& temp) {
    close_file();
    ::unlink(temp.c_str());
}

int replace_by_rename(const Buffer* b, const std::string& target, const struct stat& st,
                      std::string_view terminator, std::int32_t& count) {
    std::string temp;
    if (!create_temp(target, terminator, temp)) {
        message("%%Cannot create a temporary file beside %s: %s", target, system_reason());
        return FALSE;
    }
    if (write_lines(b, count) != FIO_SUCCESS) {
        abandon(temp);
        return FALSE;
    }
    // The owner first: changing it may clear the set-id bits that the mode then puts back.
    int fd = write_descriptor();
    [[maybe_unused]] int ignored = ::fchown(fd, st.st_uid, st.st_gid);
    ignored = ::fchmod(fd, st.st_mode & 07777);
    if (sync_file() != FIO_SUCCESS || close_file() != FIO_SUCCESS) {
        abandon(temp);
        return FALSE;
    }
    if (fault_injected(STEP_RENAME) || ::rename(temp.c_str(), target.c_str()) != 0) {
        std::string reason = system_reason();
        ::unlink(temp.c_str());
        message("%%Cannot rename %s to %s: %s", temp, target, reason);
        return FALSE;
    }
    if (!flush_directory(target)) {
        message("%%Cannot flush the directory of %s to disk: %s", target, system_reason());
        return FALSE;
    }
    return TRUE;
}

// Copies the file's bytes into a new exclusive file. False with errno kept;
// a copy begun and not finished is removed again.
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

int rewrite_in_place(const Buffer* b, const std::string& target, std::string_view terminator,
                     std::int32_t& count) {
    std::string stem = temp_stem(target);
    std::string copy;
    bool copied = false;
    for (int tries = 0; tries < 1000 && !copied; ++tries) {
        copy = stem + std::to_string(next_temp_number());
        copied = copy_file(target, copy);
        if (!copied && errno != EEXIST) break;
    }
    if (!copied) {
        message("%%Cannot copy %s to a temporary file: %s", target, system_reason());
        return FALSE;
    }
    if (open_for_write(target, "w", terminator) != FIO_SUCCESS) {
        ::unlink(copy.c_str());
        return FALSE;
    }
    bool written = write_lines(b, count) == FIO_SUCCESS && sync_file() == FIO_SUCCESS;
    if (close_file() != FIO_SUCCESS || !written) {
        message("%%Cannot write %s; its old text is in %s", target, copy);
        return FALSE;
    }
    ::unlink(copy.c_str());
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

std::string_view line_terminator_for(const Buffer* b) {
    if (!lterm.empty()) return lterm;
    return b->crlf ? "\r\n" : "\n";
}

int write_buffer_lines(const Buffer* b, std::string_view file_name, std::string_view mode,
                       std::int32_t& count) {
    count = 0;
    std::string name(file_name);
    std::string_view terminator = line_terminator_for(b);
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
    if (st.st_nlink > 1) return rewrite_in_place(b, target, terminator, count);
    return replace_by_rename(b, target, st, terminator, count);
}

void reset_save_state() { ssave = true; }

}  // namespace kelva
