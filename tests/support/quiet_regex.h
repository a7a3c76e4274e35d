// <regex> for the tests that use it. g++ 12 with the sanitizers warns of a
// std::function "maybe used uninitialized" deep inside the library's regex
// compiler, which cannot happen: the warning is heard nowhere but here, for
// this header alone.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
