#include "files/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "display/message.h"
#include "files/cipher.h"
#include "files/journal_format.h"
#include "text/memory.h"
#include "text/state.h"

namespace kelva {

std::string lterm;
bool crypt_active = false;
bool (*file_fault)(FileStep step) = nullptr;

namespace {

constexpr std::size_t BLOCK_SIZE = FILE_BLOCK_SIZE;
constexpr std::int32_t LINE_BUFFER_START = 128;
constexpr std::int32_t MAX_LINE = std::numeric_limits<std::int32_t>::max() - 64;

// The one open file; closed by close_file, or at exit if left open.
struct OpenFile {
    int fd = -1;
    bool writing = false;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};
OpenFile current_file;

// Reading.
char read_block[BLOCK_SIZE];
std::size_t block_pos = 0;
std::size_t block_end = 0;
std::size_t next_cr = 0;  // the first carriage return at or after block_pos, or block_end
bool end_of_file = false;
bool crypt_reading = false;  // the open file is an enciphered stream
bool eof_pending = false;
LineEnd line_end = END_NONE;
char* line_buffer = nullptr;  // a line that runs across blocks
std::int32_t line_buffer_size = LINE_BUFFER_START;
std::int32_t gathered = 0;
TextHash* read_hash = nullptr;  // hash_lines_read

// Writing.
char write_block[BLOCK_SIZE];
std::size_t write_used = 0;
off_t written = 0;         // bytes written to the file so far
off_t writeback_from = 0;  // the first byte not yet handed to the disk
std::string terminator = "\n";
bool write_failed = false;
bool crypt_writing = false;
std::int64_t text_bytes = 0;  // bytes of text (lines and their ends) written since the open
std::string writing_name;     // the file that failures of the write name
std::string failure_reason;   // why the last write, flush or close failed

void free_line_buffer() {
    memory_free(line_buffer);
    line_buffer = nullptr;
}

void find_next_cr() {
    const void* cr = std::memchr(read_block + block_pos, '\r', block_end - block_pos);
    next_cr = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - read_block) : block_end;
}

// Reads the next block; false after showing "File read error".
bool refill() {
    block_pos = block_end = 0;
    for (;;) {
        ssize_t n = fault_injected(STEP_READ) ? -1
                    : crypt_reading           ? cipher_read(current_file.fd, read_block, BLOCK_SIZE)
                                              : ::read(current_file.fd, read_block, BLOCK_SIZE);
        if (n >= 0) {
            block_end = static_cast<std::size_t>(n);
            if (n == 0) end_of_file = true;
            find_next_cr();
            return true;
        }
        if (errno == EINTR && !crypt_reading) continue;
        // The cipher has said why it refused the rest.
        if (!crypt_reading || !cipher_read_failed()) message("File read error");
        return false;
    }
}

// Adds bytes to the line being gathered; false when memory runs out.
bool gather(const char* text, std::size_t n) {
    if (n > static_cast<std::size_t>(MAX_LINE - gathered)) return false;
    std::int32_t needed = gathered + static_cast<std::int32_t>(n);
    if (line_buffer == nullptr || needed > line_buffer_size) {
        std::int32_t size = line_buffer == nullptr ? LINE_BUFFER_START : line_buffer_size;
        while (size < needed) size = size > MAX_LINE / 2 ? MAX_LINE : size * 2;
        void* grown = memory_realloc(line_buffer, static_cast<std::size_t>(size));
        if (grown == nullptr) return false;
        line_buffer = static_cast<char*>(grown);
        line_buffer_size = size;
    }
    if (n > 0) std::memcpy(line_buffer + gathered, text, n);
    if (read_hash != nullptr) read_hash->add(std::string_view(text, n));
    gathered = needed;
    return true;
}

// "%Cannot write NAME: REASON", with the reason errno gives.
void report_write_failure() {
    // An error with no number of its own (a short write that stopped) is
    // the device's.
    if (errno == 0) errno = EIO;
    failure_reason = system_reason();
    message("%%Cannot write %s: %s", writing_name, failure_reason);
}

// Starts the disk writing what has been written so far, without waiting for
// it, so that the flush at the end of a large save has little left to wait for.
void start_writeback(bool all) {
#ifdef SYNC_FILE_RANGE_WRITE
    constexpr off_t STEP = 8 * 1024 * 1024;
    if (written - writeback_from < (all ? 1 : STEP)) return;
    ::sync_file_range(current_file.fd, writeback_from, written - writeback_from,
                      SYNC_FILE_RANGE_WRITE);
    writeback_from = written;
#else
    (void)all;
#endif
}

// Writes out what is collected; false after saying why it failed.
bool flush_block() {
    if (crypt_writing) {
        if (write_used > 0 && (fault_injected(STEP_WRITE) ||
                               !cipher_write(current_file.fd, write_block, write_used))) {
            report_write_failure();
            write_failed = true;
            write_used = 0;
            return false;
        }
        // The stream's bytes on disk run ahead of the text's.
        off_t at = ::lseek(current_file.fd, 0, SEEK_CUR);
        written = at < 0 ? written + static_cast<off_t>(write_used) : at;
        write_used = 0;
        start_writeback(false);
        return true;
    }
    std::size_t done = 0;
    while (done < write_used) {
        ssize_t n = fault_injected(STEP_WRITE)
                        ? -1
                        : ::write(current_file.fd, write_block + done, write_used - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            report_write_failure();
            write_failed = true;
            write_used = 0;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    written += static_cast<off_t>(write_used);
    write_used = 0;
    start_writeback(false);
    return true;
}

bool put_bytes(const char* text, std::size_t n) {
    text_bytes += static_cast<std::int64_t>(n);
    while (n > 0) {
        if (write_used == BLOCK_SIZE && !flush_block()) return false;
        std::size_t room = BLOCK_SIZE - write_used;
        std::size_t k = n < room ? n : room;
        std::memcpy(write_block + write_used, text, k);
        write_used += k;
        text += k;
        n -= k;
    }
    return true;
}

// Ends an enciphered stream with its last chunk; false after saying why not.
bool finish_stream() {
    if (!crypt_writing) return true;
    if (fault_injected(STEP_WRITE) || !cipher_finish(current_file.fd)) {
        report_write_failure();
        write_failed = true;
        return false;
    }
    return true;
}

int start_writing(int fd, std::string_view line_terminator, bool from_start,
                  std::string_view shown_name) {
    writing_name = shown_name;
    failure_reason.clear();
    current_file.fd = fd;
    current_file.writing = true;
    write_used = 0;
    text_bytes = 0;
    // Where writing starts: the end, when appending; the start of a rewrite.
    off_t at = ::lseek(fd, 0, from_start ? SEEK_SET : SEEK_END);
    written = writeback_from = at < 0 ? 0 : at;
    write_failed = false;
    terminator = line_terminator;
    crypt_writing = false;
    if (crypt_active) {
        // An enciphered stream is one whole: it cannot be continued.
        if (at > 0) {
            message("%%Cannot append to a file in CRYPT mode");
            close_file();
            return FIO_ERROR;
        }
        if (!cipher_begin_write(fd)) {
            report_write_failure();
            close_file();
            return FIO_ERROR;
        }
        crypt_writing = true;
    }
    return FIO_SUCCESS;
}

}  // namespace

bool fault_injected(FileStep step) {
    if (file_fault == nullptr || !file_fault(step)) return false;
    errno = (step == STEP_WRITE || step == STEP_CREATE || step == STEP_RESERVE) ? ENOSPC
            : step == STEP_ATTRIBUTES                                           ? EPERM
                                                                                : EIO;
    return true;
}

std::string system_reason() { return std::strerror(errno); }

int open_for_read(std::string_view file_name) {
    close_file();
    std::string name(file_name);
    // Non-blocking, so that a FIFO or a device cannot hold the editor up.
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return FIO_NOT_FOUND;
        message("%%Cannot read %s: %s", name, system_reason());
        return FIO_ERROR;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const char* why = S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file";
        ::close(fd);
        message("%%Cannot read %s: %s", name, why);
        return FIO_ERROR;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    crypt_reading = false;
    if (crypt_active) {
        CipherStart start = cipher_begin_read(fd);
        if (start == CIPHER_FAILED) {
            ::close(fd);
            return FIO_ERROR;
        }
        crypt_reading = start == CIPHER_STREAM;
    }
    current_file.fd = fd;
    current_file.writing = false;
    block_pos = block_end = next_cr = 0;
    end_of_file = false;
    eof_pending = false;
    line_end = END_NONE;
    gathered = 0;
    return FIO_SUCCESS;
}

int read_line(std::string_view& line) {
    line = {};
    if (eof_pending || current_file.fd < 0 || current_file.writing) return FIO_EOF;
    // One long line does not keep a large buffer for the rest of the file.
    if (line_buffer != nullptr && line_buffer_size > LINE_BUFFER_START) {
        free_line_buffer();
        line_buffer_size = LINE_BUFFER_START;
    }
    gathered = 0;
    for (;;) {
        if (block_pos == block_end) {
            if (end_of_file) break;
            if (!refill()) return FIO_ERROR;
            continue;
        }
        if (next_cr < block_pos) find_next_cr();
        std::size_t limit = next_cr;
        const void* lf = std::memchr(read_block + block_pos, '\n', limit - block_pos);
        std::size_t end =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - read_block) : limit;
        if (end == block_end) {
            // No line end in the rest of the block: the line goes on in the next.
            if (!gather(read_block + block_pos, block_end - block_pos)) return FIO_NO_MEMORY;
            block_pos = block_end;
            continue;
        }
        char ending = read_block[end];
        if (gathered == 0) {
            line = std::string_view(read_block + block_pos, end - block_pos);
        } else {
            if (!gather(read_block + block_pos, end - block_pos)) return FIO_NO_MEMORY;
            line = std::string_view(line_buffer, static_cast<std::size_t>(gathered));
        }
        block_pos = end + 1;
        line_end = END_LF;
        if (ending == '\r') {
            line_end = END_CR;
            if (block_pos == block_end && !end_of_file) {
                // The line feed that may follow is in the next block: keep the
                // line before the block is reused.
                if (gathered == 0) {
                    if (!gather(line.data(), line.size())) return FIO_NO_MEMORY;
                    line = std::string_view(line_buffer, static_cast<std::size_t>(gathered));
                }
                if (!refill()) return FIO_ERROR;
            }
            if (block_pos < block_end && read_block[block_pos] == '\n') {
                ++block_pos;
                line_end = END_CRLF;
            }
        }
        // A gathered line went through the hash as it was gathered.
        if (read_hash != nullptr) {
            if (gathered == 0) read_hash->add(line);
            read_hash->add_byte(static_cast<unsigned char>(0x80 | line_end));
        }
        return FIO_SUCCESS;
    }
    if (gathered == 0) return FIO_EOF;
    // A last line without a line end: delivered now, the end of file next time.
    eof_pending = true;
    line_end = END_NONE;
    line = std::string_view(line_buffer, static_cast<std::size_t>(gathered));
    if (read_hash != nullptr) read_hash->add_byte(static_cast<unsigned char>(0x80 | line_end));
    return FIO_SUCCESS;
}

LineEnd last_line_end() { return line_end; }

void hash_lines_read(TextHash* hash) { read_hash = hash; }

int open_for_write(std::string_view file_name, std::string_view mode) {
    return open_for_write(file_name, mode, lterm.empty() ? std::string_view("\n") : lterm);
}

int open_for_write(std::string_view file_name, std::string_view mode,
                   std::string_view line_terminator) {
    close_file();
    std::string name(file_name);
    int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK;
    bool rewrite = mode == "r+";
    if (!rewrite) flags |= O_CREAT | ((!mode.empty() && mode[0] == 'a') ? O_APPEND : O_TRUNC);
    // Non-blocking only for the open, so that a FIFO without a reader fails
    // at once instead of waiting for one.
    int fd = fault_injected(STEP_CREATE) ? -1 : ::open(name.c_str(), flags, 0666);
    if (fd < 0) {
        message("%%Cannot open %s for writing: %s", name, system_reason());
        return FIO_ERROR;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return start_writing(fd, line_terminator, rewrite, name);
}

int create_for_write(std::string_view file_name, std::string_view line_terminator,
                     std::string_view shown_name) {
    close_file();
    std::string name(file_name);
    int fd = fault_injected(STEP_CREATE)
                 ? -1
                 : ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return FIO_ERROR;
    return start_writing(fd, line_terminator, false,
                         shown_name.empty() ? std::string_view(name) : shown_name);
}

std::int64_t text_bytes_written() { return text_bytes; }

const std::string& write_failure_reason() { return failure_reason; }

int write_descriptor() { return current_file.writing ? current_file.fd : -1; }

int write_line(const char* text, std::int32_t count) { return write_line(text, count, END_LF); }

int write_line(const char* text, std::int32_t count, std::uint8_t end) {
    if (!current_file.writing || write_failed) return FIO_ERROR;
    std::string_view ending =
        terminator.empty() ? std::string_view(line_end_bytes(end)) : terminator;
    if (!put_bytes(text, static_cast<std::size_t>(count)) ||
        !put_bytes(ending.data(), ending.size()))
        return FIO_ERROR;
    return FIO_SUCCESS;
}

int sync_file() {
    if (!current_file.writing || write_failed) return FIO_ERROR;
    if (!flush_block() || !finish_stream()) return FIO_ERROR;
    if (fault_injected(STEP_SYNC) || ::fsync(current_file.fd) != 0) {
        // A device or a pipe cannot be flushed, and needs not be.
        if (errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
            failure_reason = system_reason();
            message("%%Cannot flush %s to disk: %s", writing_name, failure_reason);
            write_failed = true;
            return FIO_ERROR;
        }
    }
    return FIO_SUCCESS;
}

int close_file() {
    int status = FIO_SUCCESS;
    read_hash = nullptr;
    if (current_file.fd >= 0) {
        if (current_file.writing) {
            if (write_failed || !flush_block() || !finish_stream()) status = FIO_ERROR;
        }
        int fd = current_file.fd;
        current_file.fd = -1;
        if (::close(fd) != 0 && current_file.writing && status == FIO_SUCCESS) {
            failure_reason = system_reason();
            message("%%Cannot close %s: %s", writing_name, failure_reason);
            status = FIO_ERROR;
        }
    }
    current_file.writing = false;
    write_used = 0;
    write_failed = false;
    crypt_reading = crypt_writing = false;
    free_line_buffer();
    gathered = 0;
    return status;
}

bool file_exists(std::string_view file_name) {
    std::string name(file_name);
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void reset_file_io_state() {
    close_file();
    lterm.clear();
    crypt_active = false;
    file_fault = nullptr;
    line_buffer_size = LINE_BUFFER_START;
    eof_pending = false;
    line_end = END_NONE;
    terminator.assign(1, '\n');
}

const StateReset file_io_state_reset{Floor::FILES, "file io", reset_file_io_state};

}  // namespace kelva
