// Files written to a stream in their language's colours: a cat that colours.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/scheme.h"

namespace kelva {

struct ColourRequest {
    std::vector<std::string> files;
    std::string scheme;                    // empty: the default scheme
    std::string language;                  // empty: each file's own, as detected
    std::vector<std::string> directories;  // empty: the standard data directories
};

// The SGR sequence that switches from plain text to the attribute, in
// 24-bit colour; empty for an empty attribute.
std::string sgr_of(const TextAttribute& attribute);

// Writes each file, line by line, with its styled text between SGR
// sequences and the attributes reset at each line end; control characters
// and bytes that are not text shown escaped as the editor shows them, tabs
// kept. Problems go to err with the file's name. The exit status: 0, 1 when
// a file could not be read, 2 when the scheme or the language is unknown.
int write_coloured(const ColourRequest& request, std::FILE* out, std::FILE* err);

}  // namespace kelva
