// The mode commands, and inserting or overwriting with a string.
#pragma once

#include <array>

namespace kelva {

// The colour names by number.
inline constexpr std::array<const char*, 16> COLOR_NAMES = {
    "BLACK", "RED",  "GREEN",  "YELLOW",  "BLUE",  "MAGENTA",  "CYAN",  "GREY",
    "GRAY",  "LRED", "LGREEN", "LYELLOW", "LBLUE", "LMAGENTA", "LCYAN", "WHITE"};

int insert_string(int f, int n);
int overwrite_string(int f, int n);
int add_mode(int f, int n);
int delete_mode(int f, int n);
int add_global_mode(int f, int n);
int delete_global_mode(int f, int n);
int print(int f, int n);

}  // namespace kelva
