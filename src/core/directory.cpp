// One directory stream at a time. It stays open after a scan has delivered
// its last entry and is closed when the next scan starts, so a caller may stop
// reading part way without any clean-up of its own.
#include "core/directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "text/state.h"

namespace kelva {

namespace {

struct DirectoryCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

struct DirectoryScan {
    std::unique_ptr<DIR, DirectoryCloser> stream;
    std::string directory;  // the directory part of the pattern, with its "/"
};

DirectoryScan scan;

// Regular files and directories qualify, and so does every type whose bits
// share one with theirs (block devices, sockets); character devices and pipes
// do not.
bool qualifies(mode_t mode) { return (mode & S_IFMT & (S_IFREG | S_IFDIR)) != 0; }

}  // namespace

std::optional<std::string> first_directory_entry(std::string_view pattern) {
    std::size_t slash = pattern.rfind('/');
    scan.directory =
        slash == std::string_view::npos ? std::string() : std::string(pattern.substr(0, slash + 1));
    scan.stream.reset();
    scan.stream.reset(opendir(scan.directory.empty() ? "./" : scan.directory.c_str()));
    if (!scan.stream) return std::nullopt;
    return next_directory_entry();
}

std::optional<std::string> next_directory_entry() {
    if (!scan.stream) return std::nullopt;
    while (const dirent* entry = readdir(scan.stream.get())) {
        std::string path = scan.directory + entry->d_name;
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !qualifies(info.st_mode)) continue;
        if (S_ISDIR(info.st_mode)) path += '/';
        return path;
    }
    return std::nullopt;
}

void reset_directory_state() {
    scan.stream.reset();
    scan.directory.clear();
}

const StateReset directory_state_reset{Floor::CORE, "directory", reset_directory_state};

}  // namespace kelva
