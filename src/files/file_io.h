// The file layer: the only place where the text of a user's file crosses the
// disk boundary. One file is open through it at a time, read or written line
// by line.
//
// Reading goes through a large block buffer: a line that lies inside the block
// is handed out where it lies, and only a line that runs across blocks is
// gathered in a line buffer of its own, so reading costs no copy per line. A
// line ends at a line feed, a carriage return, or a carriage return followed
// by a line feed (which is one line end, so that such files keep their lines).
// Writing collects lines in a block buffer and writes it in large pieces;
// every system call's failure becomes a status value and a message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/records.h"

namespace kelva {

class TextHash;

enum FioStatus {
    FIO_SUCCESS = 0,    // the operation succeeded
    FIO_NOT_FOUND = 1,  // the file does not exist
    FIO_EOF = 2,        // no more lines
    FIO_ERROR = 3,      // an I/O error; a message has been shown
    FIO_NO_MEMORY = 4,  // the line buffer could not be allocated or grown
};

// Bytes read or written per system call.
constexpr std::size_t FILE_BLOCK_SIZE = 256 * 1024;

constexpr std::size_t MAX_LTERM = 127;
extern std::string lterm;  // $lterm: written after each line; empty means a line feed

// Set by the file commands before a read or write of a CRYPT buffer (with
// the key to use given to the cipher): the file is then read and written as
// an enciphered stream (cipher.h). A file read so that turns out to be plain
// text is read as it is.
extern bool crypt_active;

// Opens the file for reading without blocking on a FIFO or a device. A file
// that does not exist gives FIO_NOT_FOUND with no message; one that exists but
// cannot be read (a directory, a FIFO, a device, no permission) gives
// FIO_ERROR with a message that says why.
int open_for_read(std::string_view file_name);
// The next line: its bytes stay valid until the next call. FIO_SUCCESS,
// FIO_EOF, FIO_ERROR ("File read error") or FIO_NO_MEMORY.
int read_line(std::string_view& line);
// How the line last delivered by read_line ended.
LineEnd last_line_end();
// Until the file is closed, every line read_line delivers goes through hash
// (its bytes, then 0x80 with its ending), taken while the bytes are fresh
// from the file.
void hash_lines_read(TextHash* hash);

// Opens the file for writing with mode "w" (create or truncate), "a"
// (append) or "r+" (an existing file rewritten from its start, nothing cut
// until the caller truncates it), "%Cannot open NAME for writing: REASON" on failure. Each line
// written gets the terminator: $lterm, or a line feed when $lterm is empty.
int open_for_write(std::string_view file_name, std::string_view mode);
// The same, ending each line with the given terminator; an empty one means
// each line's own ending (the one given to write_line).
int open_for_write(std::string_view file_name, std::string_view mode, std::string_view terminator);
// Creates the file exclusively (never through an existing name or a link)
// with owner-only permissions and opens it for writing. FIO_ERROR with errno
// kept and no message, so that the caller can try another name. Failures of
// the writing name shown_name when one is given (the file a temporary file
// stands for).
int create_for_write(std::string_view file_name, std::string_view terminator,
                     std::string_view shown_name = {});
// Bytes of text (lines with their ends, before any enciphering) written since
// the file was opened.
std::int64_t text_bytes_written();
// Why the last failed write, flush or close failed ("No space left on
// device").
const std::string& write_failure_reason();
// The descriptor of the file open for writing, or -1.
int write_descriptor();
int write_line(const char* text, std::int32_t count);
// The same for a line with its own ending (a LineEnd), written unless a
// terminator was given when the file was opened.
int write_line(const char* text, std::int32_t count, std::uint8_t end);
// Writes out what is collected and flushes the file to disk; "%Cannot write
// NAME: REASON" or "%Cannot flush NAME to disk: REASON" on failure.
int sync_file();
// Frees the line buffer and closes the file; a write still collected is
// written first. "%Cannot close NAME: REASON" (or the write's message) on
// failure.
int close_file();

// True when the file can be opened for reading.
bool file_exists(std::string_view file_name);

// The reason errno gives, for messages.
std::string system_reason();

// For tests: when set, it is asked before each system call of these kinds and
// makes it fail (a write with "no space left") by returning true.
enum FileStep {
    STEP_READ,
    STEP_WRITE,
    STEP_SYNC,
    STEP_RENAME,
    STEP_CREATE,
    STEP_RESERVE,
    STEP_ATTRIBUTES,  // giving a new file the old one's extended attributes
};
extern bool (*file_fault)(FileStep step);
// Asks file_fault, and sets errno as the failure would.
bool fault_injected(FileStep step);

void reset_file_io_state();

}  // namespace kelva
