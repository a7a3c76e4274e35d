#include "files/state_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "files/journal.h"
#include "syntax/buffer_language.h"

namespace kelva {

std::optional<std::string> read_state_file(std::string_view name, std::size_t most) {
    const std::string directory = journal_directory();
    if (directory.empty()) return std::nullopt;
    const std::string path = directory + "/" + std::string(name);
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              (st.st_mode & 022) == 0 && static_cast<std::uint64_t>(st.st_size) <= most;
    if (ok) {
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (ok && done < text.size()) {
            ssize_t n = ::read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return text;
}

bool write_state_file(std::string_view name, std::string_view text, bool durable) {
    const std::string directory = journal_directory();
    if (directory.empty() || !make_state_directory(directory).empty()) return false;
    if (std::size_t slash = name.find('/'); slash != std::string_view::npos) {
        const std::string folder = directory + "/" + std::string(name.substr(0, slash));
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    const std::string target = directory + "/" + std::string(name);
    std::string temporary = target + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            ok = false;
    }
    if (durable) ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), target.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

namespace {

constexpr std::string_view LANGUAGE_CACHE = "languages";
// Some 200 definitions take about 10 KB; far more is not this editor's.
constexpr std::size_t MOST_CACHE_BYTES = 1 << 20;

std::string load_language_cache() {
    return read_state_file(LANGUAGE_CACHE, MOST_CACHE_BYTES).value_or(std::string());
}
// A cache lost in a crash costs one slow start: not worth waiting for the disk.
void save_language_cache(std::string_view text) { write_state_file(LANGUAGE_CACHE, text, false); }

const LanguageCacheStore language_cache{load_language_cache, save_language_cache};

}  // namespace

void language_cache_install() { set_language_cache(&language_cache); }

}  // namespace kelva
