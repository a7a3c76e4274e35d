#include "text/seams.h"

#include "text/records.h"

namespace kelva {

namespace {

void report_nowhere(std::string_view /*text*/, bool /*forced*/) {}
void no_bell() {}
int space_key() { return ' '; }
void drop_key(int /*key*/) {}
bool no_macro() { return false; }
void no_redisplay() {}
void keep_cipher_key(CipherKey* /*key*/) {}
int no_locks() { return TRUE; }

}  // namespace

UserSeam user_seam{
    .report = report_nowhere,
    .ring_bell = no_bell,
    .read_key = space_key,
    .unread_key = drop_key,
    .playing_macro = no_macro,
    .redisplay = no_redisplay,
};

FileSeam file_seam{
    .release_cipher_key = keep_cipher_key,
    .release_locks = no_locks,
};

}  // namespace kelva
