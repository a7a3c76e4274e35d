// The directory scan: the entries of one directory, one at a time, each as
// the directory part of the request followed by the entry's name, with a "/"
// after directories. File-name completion and the file listing use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelva {

// Starts a scan of the directory named by the pattern up to its last "/" (the
// current directory when it has none) and returns its first entry. The rest
// of the pattern does not filter: callers compare the names themselves.
std::optional<std::string> first_directory_entry(std::string_view pattern);
// The next entry of the scan; none at its end, or when no scan is open.
std::optional<std::string> next_directory_entry();

// Closes the stream of the last scan.
void reset_directory_state();

}  // namespace kelva
