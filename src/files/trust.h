// Deciding whether a file of macro commands may run: files that others could
// have written are refused, and a start-up file found in the current
// directory runs only once the user has said yes to that very content, which
// is remembered by its SHA-256 digest in an owner-only file in HOME.
#pragma once

#include <string>
#include <string_view>

namespace kelva {

// Empty when the file may be run; otherwise why not.
std::string unsafe_to_run(const std::string& path);

// The file's content has been trusted before.
bool content_trusted(const std::string& path);
// Remembers the file's content as trusted; false when it cannot.
bool trust_content(const std::string& path);

// The digest of a text, as 64 hexadecimal digits.
std::string sha256_hex(std::string_view data);

}  // namespace kelva
