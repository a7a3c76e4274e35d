// Case handling for 8-bit text that does not depend on the host's locale.
// Each table maps a byte to its partner in the other case, 0 meaning "none",
// so a byte is lower case exactly when upper_of holds a partner for it and
// upper case exactly when lower_of does. The two directions are independent:
// a macro that adds a letter sets each direction on its own.
#include "text/chars.h"

#include <algorithm>
#include <cstring>

#include "text/state.h"

namespace kelva {

std::array<unsigned char, 256> upper_of{};
std::array<unsigned char, 256> lower_of{};

namespace {

// Every argument is a character byte; a plain char may arrive sign-extended.
inline unsigned char byte_of(int c) { return static_cast<unsigned char>(c); }

void pair_range(int first_lower, int last_lower) {
    for (int c = first_lower; c <= last_lower; ++c) {
        upper_of[c] = static_cast<unsigned char>(c - 32);
        lower_of[c - 32] = static_cast<unsigned char>(c);
    }
}

}  // namespace

void init_case_tables() {
    upper_of.fill(0);
    lower_of.fill(0);
    pair_range('a', 'z');
    // The Latin-1 letters 192-221 pair with 224-253, which includes 215 with 247.
    pair_range(224, 253);
}

const StateReset case_tables_state_reset{Floor::TEXT, "case tables", init_case_tables};

bool is_lower(int c) { return upper_of[byte_of(c)] != 0; }

bool is_upper(int c) { return lower_of[byte_of(c)] != 0; }

bool is_letter(int c) { return is_lower(c) || is_upper(c); }

int to_upper(int c) { return is_lower(c) ? upper_of[byte_of(c)] : c; }

int to_lower(int c) { return is_upper(c) ? lower_of[byte_of(c)] : c; }

int swap_case(int c) {
    if (is_lower(c)) return upper_of[byte_of(c)];
    if (is_upper(c)) return lower_of[byte_of(c)];
    return c;
}

bool equal_ignoring_case(int a, int b) { return byte_of(to_upper(a)) == byte_of(to_upper(b)); }

void upper_in_place(char* p) {
    if (is_lower(*p)) *p = static_cast<char>(upper_of[byte_of(*p)]);
}

void lower_in_place(char* p) {
    if (is_upper(*p)) *p = static_cast<char>(lower_of[byte_of(*p)]);
}

void set_upper_partner(int c, int u) { upper_of[byte_of(c)] = byte_of(u); }

void set_lower_partner(int c, int l) { lower_of[byte_of(c)] = byte_of(l); }

char* reverse_in_place(char* s) {
    std::reverse(s, s + std::strlen(s));
    return s;
}

}  // namespace kelva
