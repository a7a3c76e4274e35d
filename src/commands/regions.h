// The region: the text between the point and mark 0 of the current window.
#pragma once

#include <cstdint>
#include <string>

namespace kelva {

struct TextLine;

struct Region {
    TextLine* start_line = nullptr;
    std::int32_t start_offset = 0;
    std::int64_t size = 0;  // characters, a line break counting as one
};

// TRUE with the region filled in, or FALSE after a message.
int get_region(Region& region);
// The number of lines the region touches (0 without a region); moves the
// point to the region's start.
std::int32_t region_lines();
// The region's first 127 characters with "\r" for line breaks, or "ERROR".
std::string region_text();

// Commands.
int kill_region(int f, int n);
int copy_region(int f, int n);
int case_region_lower(int f, int n);
int case_region_upper(int f, int n);
int indent_region(int f, int n);
int undent_region(int f, int n);
int narrow_to_region(int f, int n);
int widen_from_region(int f, int n);

}  // namespace kelva
