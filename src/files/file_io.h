// The file layer: the only place where the text of a user's file crosses the
// disk boundary. A file is read by a FileReader or written by a FileWriter,
// line by line; each owns its buffers, so that several files may be open at
// once.
//
// Reading goes through a large block buffer: a line that lies inside the block
// is handed out where it lies, and only a line that runs across blocks is
// gathered in a line buffer of its own, so reading costs no copy per line. A
// line ends at a line feed, a carriage return, or a carriage return followed
// by a line feed (which is one line end, so that such files keep their lines).
// Writing collects lines in a block buffer and writes it in large pieces;
// every system call's failure becomes a status value and a message.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "text/records.h"

namespace kelva {

class TextHash;
class CipherStream;
struct CipherKey;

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

// Reads a file line by line. Each reader owns its block buffer, its line
// buffer and (for an enciphered file) its cipher stream, so that several may
// be open at once; it closes its file when it goes.
class FileReader {
public:
    FileReader();
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens the file for reading without blocking on a FIFO or a device. A
    // file that does not exist gives FIO_NOT_FOUND with no message; one that
    // exists but cannot be read (a directory, a FIFO, a device, no
    // permission) gives FIO_ERROR with a message that says why. With a key
    // (a buffer in CRYPT mode) the file is read as an enciphered stream; one
    // that turns out to be plain text is read as it is.
    int open(std::string_view file_name, CipherKey* key = nullptr);
    // The next line: its bytes stay valid until the next call. FIO_SUCCESS,
    // FIO_EOF, FIO_ERROR ("File read error") or FIO_NO_MEMORY.
    int read_line(std::string_view& line);
    // How the line last delivered by read_line ended.
    LineEnd last_line_end() const { return line_end_; }
    // Until the file is closed, every line read_line delivers goes through
    // hash (its bytes, then 0x80 with its ending), taken while the bytes are
    // fresh from the file. Given before the first read_line: the hash is
    // taken a block at a time as the file is read, and is whole once
    // read_line has given FIO_EOF.
    void hash_lines(TextHash* hash) { hash_ = hash; }
    // After a read with a key, until the next open: whether the file was
    // found in plain text, and whether its stream was refused as not
    // authentic.
    bool found_plain() const { return found_plain_; }
    bool refused() const;
    // The size of the open file when it was opened, in bytes.
    std::int64_t file_size() const { return file_size_; }
    // Frees the line buffer and closes the file.
    int close();

private:
    bool refill();
    void hash_block(const char* text, std::size_t n);
    bool gather(const char* text, std::size_t n);
    void find_next_cr();
    std::size_t next_line_feed(std::size_t limit);
    void free_line_buffer();

    int fd_ = -1;
    std::int64_t file_size_ = 0;
    std::unique_ptr<char[]> block_;
    std::size_t block_pos_ = 0;
    std::size_t block_end_ = 0;
    std::size_t next_cr_ = 0;  // the first carriage return at or after block_pos_, or block_end_
    // The line feeds of the 64 bytes of the block from lf_chunk_, as bits.
    static constexpr std::size_t NO_CHUNK = ~std::size_t{0};
    std::size_t lf_chunk_ = NO_CHUNK;
    std::uint64_t lf_bits_ = 0;
    bool end_of_file_ = false;
    bool eof_pending_ = false;
    LineEnd line_end_ = END_NONE;
    char* line_buffer_ = nullptr;  // a line that runs across blocks
    std::int32_t line_buffer_size_ = 0;
    std::int32_t gathered_ = 0;
    TextHash* hash_ = nullptr;
    std::unique_ptr<unsigned char[]> hashed_;  // a block as it goes through the hash
    bool cr_pending_ = false;                  // the block hashed last ended in a carriage return
    bool ends_in_end_ = false;                 // the bytes read so far end with a line end
    bool crypt_ = false;                       // the open file is an enciphered stream
    bool found_plain_ = false;
    std::unique_ptr<CipherStream> cipher_;
};

// Writes a file line by line through a block buffer of its own (and, for an
// enciphered file, a cipher stream of its own); several may be open at once.
// A file left open is closed when the writer goes.
class FileWriter {
public:
    FileWriter();
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Opens the file for writing with mode "w" (create or truncate), "a"
    // (append) or "r+" (an existing file rewritten from its start, nothing
    // cut until the caller truncates it), "%Cannot open NAME for writing:
    // REASON" on failure. Each line written gets the terminator: $lterm, or
    // a line feed when $lterm is empty. With a key the file is written as an
    // enciphered stream, which cannot be appended to.
    int open(std::string_view file_name, std::string_view mode);
    // The same, ending each line with the given terminator; an empty one
    // means each line's own ending (the one given to write_line).
    int open(std::string_view file_name, std::string_view mode, std::string_view terminator,
             CipherKey* key = nullptr);
    // Creates the file exclusively (never through an existing name or a
    // link) with owner-only permissions and opens it for writing. FIO_ERROR
    // with errno kept and no message, so that the caller can try another
    // name. Failures of the writing name shown_name when one is given (the
    // file a temporary file stands for).
    int create(std::string_view file_name, std::string_view terminator,
               std::string_view shown_name = {}, CipherKey* key = nullptr);
    int write_line(const char* text, std::int32_t count);
    // The same for a line with its own ending (a LineEnd), written unless a
    // terminator was given when the file was opened.
    int write_line(const char* text, std::int32_t count, std::uint8_t end);
    // Writes out what is collected and flushes the file to disk; "%Cannot
    // write NAME: REASON" or "%Cannot flush NAME to disk: REASON" on failure.
    int sync();
    // Closes the file; a write still collected is written first. "%Cannot
    // close NAME: REASON" (or the write's message) on failure.
    int close();
    // Bytes of text (lines with their ends, before any enciphering) written
    // since the file was opened.
    std::int64_t text_bytes_written() const { return text_bytes_; }
    // Why the last failed write, flush or close failed ("No space left on
    // device").
    const std::string& failure_reason() const { return failure_reason_; }
    // The descriptor of the open file, or -1.
    int descriptor() const { return fd_; }

private:
    int start(int fd, std::string_view terminator, bool from_start, std::string_view shown_name,
              CipherKey* key);
    bool flush_block();
    bool put_bytes(const char* text, std::size_t n);
    bool finish_stream();
    void report_failure();
    void start_writeback(bool all);

    int fd_ = -1;
    std::unique_ptr<char[]> block_;
    std::size_t used_ = 0;
    off_t written_ = 0;         // bytes written to the file so far
    off_t writeback_from_ = 0;  // the first byte not yet handed to the disk
    std::string terminator_ = "\n";
    bool failed_ = false;
    bool crypt_ = false;
    std::int64_t text_bytes_ = 0;  // bytes of text (lines and their ends) written since the open
    std::string name_;             // the file that failures of the write name
    std::string failure_reason_;   // why the last write, flush or close failed
    std::unique_ptr<CipherStream> cipher_;
};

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
