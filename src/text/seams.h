// The seams through which the lowest floors reach the user interface and the
// file layer without knowing them. Each seam is a table of functions that
// program/init.cpp fills in when the editor is built; until then every entry
// is a harmless default, which is what the model's own tests want.
#pragma once

#include <string_view>

namespace kelva {

struct CipherKey;

// The user interface: the message line, the bell, a yes-or-no question, the
// keys and the redisplay.
struct UserSeam {
    // Shows a finished text (no format conversions) on the message line;
    // forced shows it even while messages are switched off. Default: nowhere.
    void (*report)(std::string_view text, bool forced);
    // Rings the terminal's bell. Default: silence.
    void (*ring_bell)();
    // Reads the next key (from a playing keyboard macro or the terminal) and
    // gives one back to be read again: the pauses of the pop-up and of an
    // internal error wait through them. Default: a space, as if to go on.
    int (*read_key)();
    void (*unread_key)(int key);
    // True while the keys come from a keyboard macro being played, when only
    // a forced update draws. Default: false.
    bool (*playing_macro)();
    // The redisplay, which a driver runs when input that was waiting (and so
    // held a redisplay back) turned out to be no key at all, before it waits
    // for more. Default: nothing drawn.
    void (*redisplay)();
};
extern UserSeam user_seam;

// The file layer's resources that the floors below it let go of.
struct FileSeam {
    // Frees a buffer's key when its record is freed. Default: nothing.
    void (*release_cipher_key)(CipherKey* key);
    // Removes the file locks this process holds: TRUE, or FALSE when one could
    // not be removed. Default: none held, TRUE.
    int (*release_locks)();
};
extern FileSeam file_seam;

}  // namespace kelva
