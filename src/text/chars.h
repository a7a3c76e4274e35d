// The editor's own 8-bit case tables: for each byte its partner in the other
// case, or 0. Macros may extend them at run time.
#pragma once

#include <array>

namespace kelva {

extern std::array<unsigned char, 256> upper_of;
extern std::array<unsigned char, 256> lower_of;

// Fills both tables with the ASCII and Latin-1 letter pairs.
void init_case_tables();

bool is_lower(int c);
bool is_upper(int c);
bool is_letter(int c);
int to_upper(int c);
int to_lower(int c);
int swap_case(int c);
// Equality of two characters with each lower-case one taken as its upper case.
bool equal_ignoring_case(int a, int b);
void upper_in_place(char* p);
void lower_in_place(char* p);
void set_upper_partner(int c, int u);
void set_lower_partner(int c, int l);
char* reverse_in_place(char* s);

}  // namespace kelva
