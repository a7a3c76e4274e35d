#include "files/search_path.h"

#include <cstdlib>

#include "files/file_io.h"
#include "text/records.h"

namespace kelva {

namespace {

// A candidate too long to be a file name is passed over rather than cut into
// another name.
bool usable(const std::string& path) { return path.size() <= MAX_FILE_NAME && file_exists(path); }

}  // namespace

std::optional<std::string> find_on_path(std::string_view name, bool use_home) {
    std::string candidate(name);
    if (name.find_first_of(":\\/") != std::string_view::npos) {
        if (usable(candidate)) return candidate;
        return std::nullopt;
    }
    if (const char* home = std::getenv("HOME"); use_home && home != nullptr) {
        std::string path = std::string(home) + "/" + candidate;
        if (usable(path)) return path;
    }
    if (usable(candidate)) return candidate;
    if (const char* path = std::getenv("PATH"); path != nullptr) {
        std::string_view rest = path;
        for (;;) {
            std::size_t end = rest.find(':');
            std::string element(rest.substr(0, end));
            if (!element.empty() && element.back() != '/') element += '/';
            element += candidate;
            if (usable(element)) return element;
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    for (const char* place : {"/usr/local/", "/usr/lib/", ""}) {
        std::string path = std::string(place) + candidate;
        if (usable(path)) return path;
    }
    return std::nullopt;
}

}  // namespace kelva
