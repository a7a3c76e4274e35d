#include "files/save.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/input.h"
#include "display/message.h"
#include "files/cipher.h"
#include "files/file_io.h"
#include "files/journal_format.h"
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
// A copy being written: it takes the copy's name once it is whole.
constexpr const char* PART_MARK = ".kelva-part-";

// Six letters or digits for a temporary name.
std::string unique_letters() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string unique;
    std::uint32_t r = next_temp_number();
    for (int i = 0; i < 6; ++i) {
        unique += letters[r % 36];
        r /= 36;
        if (r == 0) r = next_temp_number();
    }
    return unique;
}

// A hidden name that says what the file is: ".", the original's name (cut so
// that the whole fits a directory entry), the mark, and six letters or digits.
std::string temp_name(const std::string& base, const char* mark, std::string_view tag = {},
                      const std::string& unique = unique_letters()) {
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

// The hash of the text the last whole write wrote, and of which buffer as
// it then stood: what keeps the undo history needs it next, and hashing the
// lines while they are written spares walking them all again.
struct WrittenText {
    const Buffer* buffer = nullptr;
    const TextLine* first = nullptr;
    const TextLine* last = nullptr;
    std::int32_t line_count = -1;
    std::int32_t undo_count = -1;
    std::uint64_t hash = 0;
};
WrittenText written;

// The whole text: narrowing is a view, and the lines it hides above and
// below are the file's too.
int write_lines(FileWriter& out, const Buffer* b, std::int32_t& count) {
    count = 0;
    written = WrittenText{};
    TextHash hash;
    auto put = [&](const TextLine* lp) {
        if (out.write_line(lp->text(), lp->used, lp->end) != FIO_SUCCESS) return false;
        hash.add(std::string_view(lp->text(), static_cast<std::size_t>(lp->used)));
        hash.add_byte(static_cast<unsigned char>(0x80 | lp->end));
        ++count;
        return true;
    };
    for (const TextLine* lp = b->narrow_top; lp != nullptr; lp = lp->next)
        if (!put(lp)) return FIO_ERROR;
    for (const TextLine* lp = b->header->next; lp != b->header; lp = lp->next)
        if (!put(lp)) return FIO_ERROR;
    for (const TextLine* lp = b->narrow_bottom; lp != nullptr; lp = lp->next)
        if (!put(lp)) return FIO_ERROR;
    written = {b, b->header->next, b->header->prev, b->line_count, b->undo_count, hash.value()};
    return FIO_SUCCESS;
}

// Creates a temporary file beside the path through the file layer, with a
// name no file has; false with errno kept.
bool create_temp(FileWriter& out, const std::string& path, std::string_view terminator,
                 CipherKey* key, std::string& temp) {
    std::string dir = directory_of(path);
    std::string base = base_of(path);
    for (int tries = 0; tries < 1000; ++tries) {
        temp = dir + "/" + temp_name(base, SAVE_MARK);
        if (out.create(temp, terminator, path, key) == FIO_SUCCESS) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Gives up a temporary file that was not renamed.
void abandon(FileWriter& out, const std::string& temp) {
    int saved = errno;
    out.close();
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

// Gives the file at `from` the name `to` unless a file has that name; false
// with errno (EEXIST when it has).
bool rename_without_replacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system that cannot refuse to replace: a second link, then the first goes.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Copies the file's bytes and its time of last change into a new exclusive
// owner-only file. It is written under the name `part` and takes the name
// `to` only once it is whole and on disk, so that a copy by that name always
// holds the whole text. False with errno kept (EEXIST when a name is taken);
// a copy begun and not finished is removed again.
bool copy_file(const std::string& from, const std::string& to, const std::string& part) {
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return false;
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return false;
    Descriptor out(
        fault_injected(STEP_CREATE)
            ? -1
            : ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) return false;
    auto fail = [&] {
        int saved = errno;
        ::unlink(part.c_str());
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
    // The file's time goes with its text: the text put back is then the file
    // as it was, for whatever compares the file with what it was when read.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    [[maybe_unused]] int ignored = ::futimens(out.fd, times);
    if (fault_injected(STEP_SYNC) || ::fsync(out.fd) != 0) return fail();
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) return fail();
    if (!rename_without_replacing(part, to)) return fail();
    flush_directory(to);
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
            std::string unique = unique_letters();
            copy = dir + "/" + temp_name(base, COPY_MARK, tag, unique);
            if (copy_file(target, copy, dir + "/" + temp_name(base, PART_MARK, tag, unique)))
                return true;
            if (errno != EEXIST) break;
        }
        bool refused = errno == EACCES || errno == EPERM || errno == EROFS;
        if (!refused) return false;
    }
    return false;
}

// The bytes the buffer's text takes on disk, as it would be written now.
std::int64_t encoded_size(const Buffer* b, std::string_view terminator, bool crypt) {
    // Measured by writing it nowhere: in the clear (the cipher's size follows
    // from the text's), and out of reach of the tests' injected failures.
    auto fault = file_fault;
    file_fault = nullptr;
    std::int32_t count = 0;
    std::int64_t size = -1;
    FileWriter out;
    if (out.open("/dev/null", "w", terminator) == FIO_SUCCESS &&
        write_lines(out, b, count) == FIO_SUCCESS)
        size = out.text_bytes_written();
    out.close();
    file_fault = fault;
    return size >= 0 && crypt ? cipher_stream_size(size) : size;
}

// An extended attribute of a file: its name and value. A file's ACL is one
// of them (system.posix_acl_access).
struct Attribute {
    std::string name;
    std::string value;
};

constexpr const char* CAPABILITY_ATTRIBUTE = "security.capability";

// The file's extended attributes; false with errno when they cannot be read.
// A file system without them gives none.
bool read_attributes(const std::string& path, std::vector<Attribute>& out) {
    out.clear();
    std::string names;
    for (;;) {
        ssize_t n = ::llistxattr(path.c_str(), nullptr, 0);
        if (n < 0) return errno == ENOTSUP;
        names.resize(static_cast<std::size_t>(n));
        n = ::llistxattr(path.c_str(), names.data(), names.size());
        if (n < 0 && errno == ERANGE) continue;  // grown since it was measured
        if (n < 0) return false;
        names.resize(static_cast<std::size_t>(n));
        break;
    }
    for (std::size_t at = 0; at < names.size();) {
        std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (name.empty()) continue;
        std::string value;
        for (;;) {
            ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
            if (n < 0 && errno == ENODATA) break;  // removed since it was listed
            if (n < 0) return false;
            value.resize(static_cast<std::size_t>(n));
            n = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
            if (n < 0 && errno == ERANGE) continue;
            if (n < 0) return false;
            value.resize(static_cast<std::size_t>(n));
            out.push_back({std::move(name), std::move(value)});
            break;
        }
    }
    return true;
}

// The attribute's value on the open file, or nothing when it has none.
std::optional<std::string> attribute_of(int fd, const std::string& name) {
    ssize_t n = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (n < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(n), '\0');
    n = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (n < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(n));
    return value;
}

// Gives a new file the attributes of the file it replaces: each one it does
// not already have with that value, and no ACL or user attribute that the
// old file lacked (a directory's default ACL gives a new file one). False
// with errno when one cannot be given.
bool give_attributes(int fd, const std::vector<Attribute>& attributes) {
    for (const Attribute& a : attributes) {
        // Written again after the data, which takes it off.
        if (a.name == CAPABILITY_ATTRIBUTE) continue;
        std::optional<std::string> has = attribute_of(fd, a.name);
        if (has && *has == a.value) continue;
        if (fault_injected(STEP_ATTRIBUTES) ||
            ::fsetxattr(fd, a.name.c_str(), a.value.data(), a.value.size(), 0) != 0)
            return false;
    }
    ssize_t n = ::flistxattr(fd, nullptr, 0);
    std::string names(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) n = ::flistxattr(fd, names.data(), names.size());
    for (std::size_t at = 0; n > 0 && at < static_cast<std::size_t>(n);) {
        std::string name(names.c_str() + at);
        at += name.size() + 1;
        bool extra = (name.rfind("user.", 0) == 0 || name == "system.posix_acl_access") &&
                     std::none_of(attributes.begin(), attributes.end(),
                                  [&](const Attribute& a) { return a.name == name; });
        if (extra && ::fremovexattr(fd, name.c_str()) != 0) return false;
    }
    return true;
}

// What writing the data took off a file, put back once it is written and
// flushed: the permission bits with the set-ID bits, and its capabilities.
// The file is flushed again so that they are on disk before it is renamed.
bool settle_after_data(int fd, const std::string& target, mode_t mode,
                       const std::vector<Attribute>& attributes) {
    [[maybe_unused]] int ignored = ::fchmod(fd, mode & 07777);
    for (const Attribute& a : attributes)
        if (a.name == CAPABILITY_ATTRIBUTE)
            ignored = ::fsetxattr(fd, a.name.c_str(), a.value.data(), a.value.size(), 0);
    if (fault_injected(STEP_SYNC) || ::fsync(fd) != 0) {
        message("%%Cannot flush %s to disk: %s", target, system_reason());
        return false;
    }
    return true;
}

// Puts the copy's text back into the file where it is, so that its links,
// owner and mode stay, with the time the file had; the copy goes only once
// the file is on disk, so that being cut off again loses nothing. False with
// errno kept.
bool put_back(const std::string& file, const std::string& copy) {
    std::vector<Attribute> attributes;
    read_attributes(file, attributes);
    Descriptor in(::open(copy.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return false;
    Descriptor out(::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat from {};
    struct stat st {};
    if (out.fd < 0 || ::fstat(in.fd, &from) != 0 || ::fstat(out.fd, &st) != 0) return false;
    char block[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in.fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t k = fault_injected(STEP_WRITE) ? -1 : ::write(out.fd, block + done, n - done);
            if (k < 0 && errno == EINTR) continue;
            if (k < 0) return false;
            done += k;
        }
    }
    if (::ftruncate(out.fd, from.st_size) != 0) return false;
    const timespec times[2] = {from.st_atim, from.st_mtim};
    [[maybe_unused]] int ignored = ::futimens(out.fd, times);
    if (!settle_after_data(out.fd, file, st.st_mode, attributes)) return false;
    ::unlink(copy.c_str());
    return true;
}

// Rewrites the file where it is, so that its inode (its hard links, its owner,
// its group) stays: its old text is copied first, the new size is reserved
// before the first byte is overwritten (a full disk fails here, with nothing
// changed), and the copy is removed only once the new text is on disk.
int rewrite_in_place(const Buffer* b, const std::string& target, bool copy_away,
                     std::string_view terminator, CipherKey* key, std::int32_t& count) {
    std::int64_t size = encoded_size(b, terminator, key != nullptr);
    if (size < 0) {
        message("%%Cannot save %s: %s", target, system_reason());
        return FALSE;
    }
    // What the writing takes off (the set-ID bits, capabilities) is put back.
    std::vector<Attribute> attributes;
    read_attributes(target, attributes);
    std::string copy;
    if (!keep_old_text(target, copy_away, copy)) {
        message("%%Cannot copy %s to a temporary file: %s", target, system_reason());
        return FALSE;
    }
    struct stat before {};
    FileWriter out;
    if (out.open(target, "r+", terminator, key) != FIO_SUCCESS ||
        ::fstat(out.descriptor(), &before) != 0) {
        out.close();
        ::unlink(copy.c_str());
        return FALSE;
    }
    int reserved =
        fault_injected(STEP_RESERVE) ? ENOSPC : ::posix_fallocate(out.descriptor(), 0, size);
    // A file system that cannot reserve space is written all the same.
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL && reserved != ENOSYS) {
        // Whatever the failed reservation added is taken back.
        struct stat now {};
        if (::fstat(out.descriptor(), &now) == 0 && now.st_size != before.st_size) [[maybe_unused]]
            int ignored = ::ftruncate(out.descriptor(), before.st_size);
        out.close();
        ::unlink(copy.c_str());
        errno = reserved;
        message("%%Cannot save %s: %s; nothing was changed", target, system_reason());
        return FALSE;
    }
    bool written = write_lines(out, b, count) == FIO_SUCCESS && out.sync() == FIO_SUCCESS;
    std::string reason;
    if (written && ::ftruncate(out.descriptor(), size) != 0) {
        written = false;
        reason = system_reason();
    }
    if (written && !settle_after_data(out.descriptor(), target, before.st_mode, attributes)) {
        written = false;
        reason = system_reason();
    }
    if (out.close() != FIO_SUCCESS || !written) {
        if (reason.empty()) reason = out.failure_reason();
        // The file may hold part of each text: its old text goes back at once.
        if (put_back(target, copy))
            message("%%Cannot write %s: %s; it keeps its old text", target, reason);
        else
            message("%%Cannot write %s: %s; its old text is in %s", target, reason, copy);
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
                      std::string_view terminator, CipherKey* key, std::int32_t& count) {
    std::string temp;
    FileWriter out;
    if (!create_temp(out, target, terminator, key, temp)) {
        if (refused_here(errno)) return rewrite_in_place(b, target, true, terminator, key, count);
        message("%%Cannot create a temporary file beside %s: %s", target, system_reason());
        return FALSE;
    }
    // The owner and group first. A file whose owner or group this user cannot
    // give the new file is rewritten in place instead, so that they stay; so
    // is one whose extended attributes (its ACL among them) the new file
    // cannot be given.
    int fd = out.descriptor();
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        struct stat made {};
        if (::fstat(fd, &made) != 0 || made.st_uid != st.st_uid || made.st_gid != st.st_gid) {
            abandon(out, temp);
            return rewrite_in_place(b, target, shared_directory(target), terminator, key, count);
        }
    }
    std::vector<Attribute> attributes;
    if (!read_attributes(target, attributes) || !give_attributes(fd, attributes)) {
        abandon(out, temp);
        return rewrite_in_place(b, target, shared_directory(target), terminator, key, count);
    }
    if (write_lines(out, b, count) != FIO_SUCCESS || out.sync() != FIO_SUCCESS) {
        abandon(out, temp);
        return FALSE;
    }
    // The mode after the data: writing takes the set-user-ID and set-group-ID
    // bits off a file, and so does changing its owner.
    if (!settle_after_data(fd, target, st.st_mode, attributes) || out.close() != FIO_SUCCESS) {
        abandon(out, temp);
        return FALSE;
    }
    if (fault_injected(STEP_RENAME) || ::rename(temp.c_str(), target.c_str()) != 0) {
        int error = errno;
        std::string reason = system_reason();
        ::unlink(temp.c_str());
        // A sticky directory lets the user make files but not replace another's.
        if (refused_here(error)) return rewrite_in_place(b, target, true, terminator, key, count);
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
                std::string_view terminator, CipherKey* key, std::int32_t& count) {
    struct stat before {};
    bool existed = ::stat(name.c_str(), &before) == 0;
    FileWriter out;
    if (out.open(name, mode, terminator, key) != FIO_SUCCESS) return FALSE;
    bool written = write_lines(out, b, count) == FIO_SUCCESS && out.sync() == FIO_SUCCESS;
    if (out.close() != FIO_SUCCESS || !written) return FALSE;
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

bool writable_only_by_privilege(std::string_view file_name) {
    std::string name(file_name);
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0 &&
           ::access(name.c_str(), W_OK) == 0;
}

int write_buffer_lines(const Buffer* b, std::string_view file_name, std::string_view mode,
                       std::int32_t& count, CipherKey* key) {
    count = 0;
    std::string name(file_name);
    std::string_view terminator = line_end_override();
    bool overwrite = mode.empty() || mode[0] != 'a';
    struct stat st {};
    if (!ssave || !overwrite || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return write_plain(b, name, mode, terminator, key, count);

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
    if (st.st_nlink > 1) return rewrite_in_place(b, target, false, terminator, key, count);
    return replace_by_rename(b, target, st, terminator, key, count);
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

// The names in dir that look like what a save leaves behind: copies of old
// texts, copies being written, and temporary files.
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
        if (std::strstr(e->d_name, COPY_MARK) != nullptr ||
            std::strstr(e->d_name, PART_MARK) != nullptr ||
            std::strstr(e->d_name, SAVE_MARK) != nullptr)
            seen.names.emplace_back(e->d_name);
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

namespace {

// The names of dir's listing (names, null when there is none) that a save of
// the file named base with the mark (and the tag of a copy kept away from
// its directory) would have made.
void leftovers_in(const std::vector<std::string>* names, const std::string& dir,
                  const std::string& base, const char* mark, const std::string& tag,
                  UnfinishedSave::Kind kind, std::vector<UnfinishedSave>& out) {
    std::size_t fixed = 1 + std::strlen(mark) + tag.size() + 6;
    std::string prefix = "." + base.substr(0, NAME_MAX_BYTES - fixed) + mark + tag;
    if (names == nullptr) return;
    for (const std::string& name : *names)
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            out.push_back({kind, dir + "/" + name});
}

std::string private_directory_name() {
    const char* home = std::getenv("HOME");
    return home != nullptr && *home == '/' ? std::string(home) + "/.kelva-copies"
                                           : "/tmp/kelva-copies-" + std::to_string(::geteuid());
}

// Whether two files hold the same bytes.
bool same_bytes(const std::string& a, const std::string& b) {
    Descriptor fa(::open(a.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    Descriptor fb(::open(b.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat sa {
    }, sb{};
    if (fa.fd < 0 || fb.fd < 0 || ::fstat(fa.fd, &sa) != 0 || ::fstat(fb.fd, &sb) != 0 ||
        !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size)
        return false;
    static char block_a[64 * 1024], block_b[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fa.fd, block_a, sizeof block_a);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 && ::read(fb.fd, block_b, 1) == 0;
        for (ssize_t done = 0; done < n;) {
            ssize_t k = ::read(fb.fd, block_b + done, static_cast<std::size_t>(n - done));
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) return false;
            done += k;
        }
        if (std::memcmp(block_a, block_b, static_cast<std::size_t>(n)) != 0) return false;
    }
}

}  // namespace

std::optional<std::uint64_t> take_written_text_hash(const Buffer* b) {
    WrittenText w = written;
    written = WrittenText{};
    if (w.buffer != b || w.first != b->header->next || w.last != b->header->prev ||
        w.line_count != b->line_count || w.undo_count != b->undo_count)
        return std::nullopt;
    return w.hash;
}

std::vector<UnfinishedSave> unfinished_saves(std::string_view file_name) {
    // A save through a link leaves its files beside the link's target.
    std::string path(file_name);
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        path = resolved;
        std::free(resolved);
    }
    std::string base = base_of(path);
    std::string dir = directory_of(path);
    std::vector<UnfinishedSave> found;
    // Each directory is listed once for all the kinds looked for.
    const std::vector<std::string>* here = copies_in(dir);
    leftovers_in(here, dir, base, COPY_MARK, "", UnfinishedSave::OLD_TEXT, found);
    leftovers_in(here, dir, base, PART_MARK, "", UnfinishedSave::PART_COPY, found);
    leftovers_in(here, dir, base, SAVE_MARK, "", UnfinishedSave::NEW_TEXT, found);
    std::string away = private_directory_name();
    std::string tag = directory_tag(path);
    const std::vector<std::string>* there = copies_in(away);
    leftovers_in(there, away, base, COPY_MARK, tag, UnfinishedSave::OLD_TEXT, found);
    leftovers_in(there, away, base, PART_MARK, tag, UnfinishedSave::PART_COPY, found);
    return found;
}

std::string leftover_copy(std::string_view file_name) {
    for (const UnfinishedSave& u : unfinished_saves(file_name))
        if (u.kind == UnfinishedSave::OLD_TEXT) return u.path;
    return {};
}

std::string settle_unfinished_saves(std::string_view file_name, bool editing) {
    std::string name(file_name);
    std::string notice;
    // Only a file that is there and may be written can be put right.
    if (editing && ::access(name.c_str(), W_OK) != 0) editing = false;
    for (const UnfinishedSave& u : unfinished_saves(name)) {
        const char* left = u.kind == UnfinishedSave::NEW_TEXT ? "a new text" : "the old text";
        if (!editing) {
            // Someone else may be saving it now: nothing is touched.
            if (notice.empty() && u.kind != UnfinishedSave::PART_COPY)
                notice =
                    "[A save that did not finish left " + std::string(left) + " in " + u.path + "]";
            continue;
        }
        // A copy still being written was cut off before the file was touched,
        // and a leftover that holds what the file holds keeps nothing else.
        bool stale = u.kind == UnfinishedSave::PART_COPY || same_bytes(u.path, name);
        if (!stale && u.kind == UnfinishedSave::NEW_TEXT) {
            struct stat st {};
            stale = ::stat(u.path.c_str(), &st) == 0 && st.st_size == 0;
        }
        if (stale) {
            ::unlink(u.path.c_str());
            continue;
        }
        if (u.kind == UnfinishedSave::OLD_TEXT) {
            // Cut off while the file was being rewritten: it may hold part of
            // each text.
            int answer =
                ask_yes_no("A save of " + base_of(name) + " was cut off; put its old text back");
            if (answer == TRUE) {
                if (put_back(name, u.path))
                    notice = "[The old text of " + name + " is back]";
                else
                    notice = "%Cannot put back the old text of " + name + ": " + system_reason() +
                             "; it is still in " + u.path;
                continue;
            }
        } else {
            // The file itself is whole: only the new text did not take its place.
            int answer = ask_yes_no("A save of " + base_of(name) +
                                    " was cut off; remove the new text it left");
            if (answer == TRUE) {
                ::unlink(u.path.c_str());
                notice = "[Removed " + u.path + "]";
                continue;
            }
        }
        notice = "[A save that did not finish left " + std::string(left) + " in " + u.path + "]";
    }
    return notice;
}

void reset_save_state() {
    ssave = true;
    written = WrittenText{};
}

const StateReset save_state_reset{Floor::FILES, "save", reset_save_state};

}  // namespace kelva
