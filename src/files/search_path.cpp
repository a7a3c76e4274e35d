/*
 * Builds an ordered list of candidate paths for a plain name and returns the first that opens as a
 * regular file. The order of the pushes in find_on_path is therefore the precedence. The editor's
 * own directories come from support_directories, which an override held in this file's one piece
 * of shared state can replace.
 */
#include "files/search_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "text/records.h"

namespace kelva {

namespace {

std::optional<std::vector<std::string>> directories_override;

// Joins a directory and a name with one "/" between them; an empty directory
// leaves the name as it is.
std::string join(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

// A candidate too long to be a file name is passed over rather than cut into
// another name.
bool is_readable_file(const std::string& path) {
    if (path.size() > MAX_FILE_NAME) return false;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; fstat then rejects
    // whatever is not a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat facts {};
    bool regular = ::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode);
    ::close(fd);
    return regular;
}

// The directory of the running program, without its final "/"; empty when
// the system cannot say.
std::string program_directory() {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    // readlink writes no terminating null, so the length comes from its result.
    std::string text(path, static_cast<std::size_t>(n));
    std::size_t slash = text.rfind('/');
    if (slash == std::string::npos) return "";
    // A program directly under the root keeps its "/", since an empty result would mean that the
    // directory is unknown.
    return text.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::vector<std::string> support_directories() {
    // An override replaces the whole list, even when it is an empty vector; only nullopt leads to
    // the real directories.
    if (directories_override) return *directories_override;
    std::vector<std::string> places;
    std::string own = program_directory();
    if (!own.empty()) {
        places.push_back(own);
        places.push_back(join(own, "../share/kelva"));
    }
#ifdef KELVA_DATADIR
    places.push_back(KELVA_DATADIR);
#endif
    return places;
}

void set_support_directories(std::optional<std::vector<std::string>> directories) {
    directories_override = std::move(directories);
}

std::optional<std::string> find_on_path(std::string_view name, bool use_home) {
    std::string wanted(name);
    if (name.find_first_of("/\\:") != std::string_view::npos) {
        if (is_readable_file(wanted)) return wanted;
        return std::nullopt;
    }
    std::vector<std::string> candidates;
    if (const char* home = std::getenv("HOME"); use_home && home != nullptr)
        candidates.push_back(std::string(home) + "/" + wanted);
    candidates.push_back(wanted);
    if (const char* path = std::getenv("PATH"); path != nullptr) {
        std::string_view rest = path;
        for (;;) {
            std::size_t colon = rest.find(':');
            // With PATH "/bin::/opt" the candidates are "/bin/NAME", "NAME" and "/opt/NAME". On
            // the last element colon is npos, so substr takes all that is left.
            candidates.push_back(join(rest.substr(0, colon), wanted));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const std::string& directory : support_directories())
        candidates.push_back(join(directory, wanted));
    for (std::string_view prefix : {"/usr/local/", "/usr/lib/", ""})
        candidates.push_back(std::string(prefix) + wanted);

    for (const std::string& candidate : candidates)
        if (is_readable_file(candidate)) return candidate;
    return std::nullopt;
}

}  // namespace kelva
