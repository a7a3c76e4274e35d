// The file commands' routines for the rest of the editor: reading a file into
// the current buffer, finding or making the buffer for a file, writing the
// current buffer, inserting a file, and making buffer names from file names.
// The commands themselves are declared in core/commands.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelva {

struct Buffer;
struct CipherKey;

// $newscreen: a file found into a new buffer gets a screen of its own, named
// like the buffer.
extern bool newscreen;

// Empties the current buffer (asking "Discard changes" when it has unsaved
// changes), gives it the file name and reads the file into it. TRUE when the
// file was read (even in part), FALSE when it does not exist or could not be
// read, or the status of a refused question. With lock set, a file locked by
// another editor (and not taken anyway) or one that cannot be locked is read
// in VIEW mode.
int read_in(std::string_view file_name, bool lock);
// Makes the buffer that holds the file current, making it and reading the
// file when no buffer holds it yet. TRUE, FALSE or ABORT.
int get_file(std::string_view file_name, bool lock);
// The visible buffer that holds the file, however its name is spelt (the
// same file on disk, or for a file not made yet the same resolved path);
// the first in list order when several do; nullptr when none does.
Buffer* buffer_for_file(std::string_view file_name);
// Whether another visible buffer holds the file, so that the buffer may not
// take it: says which one when it does.
bool refuse_file_of_another(const Buffer* buffer, std::string_view file_name);
// Sets the buffer's file name, keeping the index of buffer_for_file in step.
void give_file_name(Buffer* buffer, std::string_view file_name);
// Writes the current buffer to the file with mode "w" or "a". TRUE only when
// every step succeeded; the buffer itself is not changed.
int write_out(std::string_view file_name, std::string_view mode);
// Inserts the file's lines before the point's line. FALSE after an I/O error.
int insert_file(std::string_view file_name);

// The buffer name for a file: its last path component up to the first ";",
// at most 127 characters. component, when given, gets the position of that
// component in the file name.
std::string make_buffer_name(std::string_view file_name, std::size_t* component = nullptr);
// Changes the name until no buffer has it: a last digit 0 to 8 goes up by
// one, anything else gets a "0" added. False (after a message) when no free
// name fits in 127 characters.
bool make_unique_name(std::string& name);
// The key for a read, insertion or write of the current buffer: none outside
// CRYPT mode; otherwise the buffer's key (asked for first when it has none),
// to be given to the file reader or writer. TRUE, or the status of the key
// prompt.
int prepare_cipher(CipherKey*& key);
// Asks for a key without echo and gives it to the buffer: TRUE, FALSE for an
// empty reply or ABORT; the buffer's key is unchanged unless TRUE.
int ask_encryption_key(Buffer* buffer);

// Back to the start-up state of the file commands themselves.
void reset_file_commands_state();

// Commands.
int quick_exit(int f, int n);
int read_file(int f, int n);
int insert_file(int f, int n);
int find_file(int f, int n);
int view_file(int f, int n);
int write_file(int f, int n);
int append_file(int f, int n);
int save_file(int f, int n);
int change_file_name(int f, int n);
int show_files(int f, int n);
int set_encryption_key(int f, int n);

}  // namespace kelva
