#include "files/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
bool (*file_fault)(FileStep step) = nullptr;

namespace {

constexpr std::size_t BLOCK_SIZE = FILE_BLOCK_SIZE;
constexpr std::int32_t LINE_BUFFER_START = 128;
constexpr std::int32_t MAX_LINE = std::numeric_limits<std::int32_t>::max() - 64;

}  // namespace

bool fault_injected(FileStep step) {
    if (file_fault == nullptr || !file_fault(step)) return false;
    errno = (step == STEP_WRITE || step == STEP_CREATE || step == STEP_RESERVE) ? ENOSPC
            : step == STEP_ATTRIBUTES                                           ? EPERM
                                                                                : EIO;
    return true;
}

std::string system_reason() { return std::strerror(errno); }

// Reading.

FileReader::FileReader() : block_(new char[BLOCK_SIZE]), line_buffer_size_(LINE_BUFFER_START) {}

FileReader::~FileReader() { close(); }

bool FileReader::refused() const { return cipher_ != nullptr && cipher_->refused(); }

void FileReader::free_line_buffer() {
    memory_free(line_buffer_);
    line_buffer_ = nullptr;
}

void FileReader::find_next_cr() {
    char* block = block_.get();
    const void* cr = std::memchr(block + block_pos_, '\r', block_end_ - block_pos_);
    next_cr_ = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - block) : block_end_;
}

// The first line feed at or after block_pos_ and before limit, or limit.
// Lines are mostly short, and a search of its own for each would cost more
// than the line: the line feeds of 64 bytes of the block at a time are found
// at once and kept as bits, and each line takes the next bit.
std::size_t FileReader::next_line_feed(std::size_t limit) {
    const char* block = block_.get();
#ifdef __SSE2__
    static_assert(BLOCK_SIZE % 64 == 0);
    std::size_t from = block_pos_;
    while (from < limit) {
        std::size_t chunk = from & ~std::size_t{63};
        if (chunk != lf_chunk_) {
            // Within the buffer however much of it was read: bytes past the
            // end of what was read are left out of the bits.
            const __m128i lf = _mm_set1_epi8('\n');
            std::uint64_t bits = 0;
            for (int q = 0; q < 4; ++q) {
                __m128i v =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + chunk + 16 * q));
                bits |= std::uint64_t{static_cast<std::uint16_t>(
                            _mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))}
                        << (16 * q);
            }
            if (block_end_ - chunk < 64) bits &= (std::uint64_t{1} << (block_end_ - chunk)) - 1;
            lf_chunk_ = chunk;
            lf_bits_ = bits;
        }
        std::uint64_t ahead = lf_bits_ & (~std::uint64_t{0} << (from - chunk));
        if (ahead != 0) {
            std::size_t at = chunk + static_cast<std::size_t>(__builtin_ctzll(ahead));
            return at < limit ? at : limit;
        }
        from = chunk + 64;
    }
    return limit;
#else
    const void* lf = std::memchr(block + block_pos_, '\n', limit - block_pos_);
    return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - block) : limit;
#endif
}

// Reads the next block; false after showing "File read error".
bool FileReader::refill() {
    block_pos_ = block_end_ = 0;
    for (;;) {
        ssize_t n = fault_injected(STEP_READ) ? -1
                    : crypt_                  ? cipher_->read(block_.get(), BLOCK_SIZE)
                                              : ::read(fd_, block_.get(), BLOCK_SIZE);
        if (n >= 0) {
            block_end_ = static_cast<std::size_t>(n);
            lf_chunk_ = NO_CHUNK;
            // The search for line feeds reads the block 64 bytes at a time
            // and leaves out what lies past the end of what was read; that
            // is zeroed, so as never to be uninitialised memory either.
            std::memset(block_.get() + block_end_, 0, (BLOCK_SIZE - block_end_) % 64);
            if (n == 0) end_of_file_ = true;
            find_next_cr();
            if (hash_ != nullptr) hash_block(block_.get(), block_end_);
            return true;
        }
        if (errno == EINTR && !crypt_) continue;
        // The cipher has said why it refused the rest.
        if (!crypt_ || !cipher_->refused()) message("File read error");
        return false;
    }
}

namespace {

// Copies n bytes with every line feed made the mark of a line ending in one.
void mark_line_feeds(const unsigned char* from, unsigned char* to, std::size_t n) {
    constexpr unsigned char LF_MARK = 0x80 | END_LF;
    std::size_t j = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i mark = _mm_set1_epi8(static_cast<char>(LF_MARK));
    for (; j + 16 <= n; j += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j));
        __m128i is_lf = _mm_cmpeq_epi8(v, lf);
        v = _mm_or_si128(_mm_andnot_si128(is_lf, v), _mm_and_si128(is_lf, mark));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + j), v);
    }
#endif
    for (; j < n; ++j) to[j] = from[j] == '\n' ? LF_MARK : from[j];
}

}  // namespace

// Puts a block just read through the hash as read_line will deliver its
// lines: each line end becomes 0x80 with the ending (a carriage return and a
// line feed together one byte), and at the end of the file a last line
// without an end gets 0x80 alone. Whole runs of bytes go in at once, which
// costs far less than a line at a time; an empty block is the end of the file.
void FileReader::hash_block(const char* text, std::size_t n) {
    constexpr unsigned char MARK = 0x80;
    if (n == 0) {
        if (cr_pending_)
            hash_->add_byte(MARK | END_CR);
        else if (hash_->size() > 0 && !ends_in_end_)
            hash_->add_byte(MARK | END_NONE);
        cr_pending_ = false;
        ends_in_end_ = true;  // another empty read adds nothing
        return;
    }
    if (hashed_ == nullptr)
        hashed_ = std::make_unique_for_overwrite<unsigned char[]>(BLOCK_SIZE + 1);
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    unsigned char* out = hashed_.get();
    std::size_t i = 0;
    std::size_t k = 0;
    if (cr_pending_) {
        cr_pending_ = false;
        if (in[0] == '\n') {
            out[k++] = MARK | END_CRLF;
            i = 1;
        } else {
            out[k++] = MARK | END_CR;
        }
    }
    while (i < n) {
        const void* cr = std::memchr(in + i, '\r', n - i);
        std::size_t stop =
            cr ? static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - in) : n;
        std::size_t run = stop - i;
        mark_line_feeds(in + i, out + k, run);
        i = stop;
        k += run;
        if (i == n) break;
        if (i + 1 == n) {
            // Whether it is one end with a line feed, the next block says.
            cr_pending_ = true;
            ++i;
        } else if (in[i + 1] == '\n') {
            out[k++] = MARK | END_CRLF;
            i += 2;
        } else {
            out[k++] = MARK | END_CR;
            ++i;
        }
    }
    if (k > 0) hash_->add(std::string_view(reinterpret_cast<const char*>(out), k));
    ends_in_end_ = in[n - 1] == '\n' || in[n - 1] == '\r';
}

// Adds bytes to the line being gathered; false when memory runs out.
bool FileReader::gather(const char* text, std::size_t n) {
    if (n > static_cast<std::size_t>(MAX_LINE - gathered_)) return false;
    std::int32_t needed = gathered_ + static_cast<std::int32_t>(n);
    if (line_buffer_ == nullptr || needed > line_buffer_size_) {
        std::int32_t size = line_buffer_ == nullptr ? LINE_BUFFER_START : line_buffer_size_;
        while (size < needed) size = size > MAX_LINE / 2 ? MAX_LINE : size * 2;
        void* grown = memory_realloc(line_buffer_, static_cast<std::size_t>(size));
        if (grown == nullptr) return false;
        line_buffer_ = static_cast<char*>(grown);
        line_buffer_size_ = size;
    }
    if (n > 0) std::memcpy(line_buffer_ + gathered_, text, n);
    gathered_ = needed;
    return true;
}

int FileReader::open(std::string_view file_name, CipherKey* key) {
    close();
    found_plain_ = false;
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
    crypt_ = false;
    if (key != nullptr) {
        if (cipher_ == nullptr) cipher_ = std::make_unique<CipherStream>();
        CipherStart start = cipher_->begin_read(fd, key);
        if (start == CIPHER_FAILED) {
            ::close(fd);
            return FIO_ERROR;
        }
        crypt_ = start == CIPHER_STREAM;
        found_plain_ = start == CIPHER_PLAIN;
    }
    fd_ = fd;
    file_size_ = static_cast<std::int64_t>(st.st_size);
    block_pos_ = block_end_ = next_cr_ = 0;
    lf_chunk_ = NO_CHUNK;
    end_of_file_ = false;
    eof_pending_ = false;
    line_end_ = END_NONE;
    gathered_ = 0;
    cr_pending_ = false;
    ends_in_end_ = false;
    return FIO_SUCCESS;
}

int FileReader::read_line(std::string_view& line) {
    line = {};
    if (eof_pending_ || fd_ < 0) return FIO_EOF;
    // One long line does not keep a large buffer for the rest of the file.
    if (line_buffer_ != nullptr && line_buffer_size_ > LINE_BUFFER_START) {
        free_line_buffer();
        line_buffer_size_ = LINE_BUFFER_START;
    }
    gathered_ = 0;
    char* block = block_.get();
    for (;;) {
        if (block_pos_ == block_end_) {
            if (end_of_file_) break;
            if (!refill()) return FIO_ERROR;
            continue;
        }
        if (next_cr_ < block_pos_) find_next_cr();
        std::size_t limit = next_cr_;
        std::size_t end = next_line_feed(limit);
        if (end == block_end_) {
            // No line end in the rest of the block: the line goes on in the next.
            if (!gather(block + block_pos_, block_end_ - block_pos_)) return FIO_NO_MEMORY;
            block_pos_ = block_end_;
            continue;
        }
        char ending = block[end];
        if (gathered_ == 0) {
            line = std::string_view(block + block_pos_, end - block_pos_);
        } else {
            if (!gather(block + block_pos_, end - block_pos_)) return FIO_NO_MEMORY;
            line = std::string_view(line_buffer_, static_cast<std::size_t>(gathered_));
        }
        block_pos_ = end + 1;
        line_end_ = END_LF;
        if (ending == '\r') {
            line_end_ = END_CR;
            if (block_pos_ == block_end_ && !end_of_file_) {
                // The line feed that may follow is in the next block: keep the
                // line before the block is reused.
                if (gathered_ == 0) {
                    if (!gather(line.data(), line.size())) return FIO_NO_MEMORY;
                    line = std::string_view(line_buffer_, static_cast<std::size_t>(gathered_));
                }
                if (!refill()) return FIO_ERROR;
            }
            if (block_pos_ < block_end_ && block[block_pos_] == '\n') {
                ++block_pos_;
                line_end_ = END_CRLF;
            }
        }
        return FIO_SUCCESS;
    }
    if (gathered_ == 0) return FIO_EOF;
    // A last line without a line end: delivered now, the end of file next time.
    eof_pending_ = true;
    line_end_ = END_NONE;
    line = std::string_view(line_buffer_, static_cast<std::size_t>(gathered_));
    return FIO_SUCCESS;
}

int FileReader::close() {
    hash_ = nullptr;
    if (fd_ >= 0) {
        // The cipher's thread may be reading the file still.
        if (crypt_) cipher_->stop();
        ::close(fd_);
        fd_ = -1;
    }
    crypt_ = false;
    free_line_buffer();
    line_buffer_size_ = LINE_BUFFER_START;
    gathered_ = 0;
    return FIO_SUCCESS;
}

// Writing.

FileWriter::FileWriter() : block_(new char[BLOCK_SIZE]) {}

FileWriter::~FileWriter() { close(); }

// "%Cannot write NAME: REASON", with the reason errno gives.
void FileWriter::report_failure() {
    // An error with no number of its own (a short write that stopped) is
    // the device's.
    if (errno == 0) errno = EIO;
    failure_reason_ = system_reason();
    message("%%Cannot write %s: %s", name_, failure_reason_);
}

// Starts the disk writing what has been written so far, without waiting for
// it, so that the flush at the end of a large save has little left to wait for.
void FileWriter::start_writeback(bool all) {
#ifdef SYNC_FILE_RANGE_WRITE
    constexpr off_t STEP = 8 * 1024 * 1024;
    if (written_ - writeback_from_ < (all ? 1 : STEP)) return;
    ::sync_file_range(fd_, writeback_from_, written_ - writeback_from_, SYNC_FILE_RANGE_WRITE);
    writeback_from_ = written_;
#else
    (void)all;
#endif
}

// Writes out what is collected; false after saying why it failed.
bool FileWriter::flush_block() {
    if (crypt_) {
        // The block goes to the cipher's thread whole, and an empty one
        // comes back in its place.
        if (used_ > 0 &&
            (fault_injected(STEP_WRITE) || !cipher_->write_block(block_, used_, BLOCK_SIZE))) {
            report_failure();
            failed_ = true;
            used_ = 0;
            return false;
        }
        // The stream's bytes on disk run ahead of the text's.
        written_ = static_cast<off_t>(cipher_->bytes_written());
        used_ = 0;
        start_writeback(false);
        return true;
    }
    std::size_t done = 0;
    while (done < used_) {
        ssize_t n =
            fault_injected(STEP_WRITE) ? -1 : ::write(fd_, block_.get() + done, used_ - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            report_failure();
            failed_ = true;
            used_ = 0;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += static_cast<off_t>(used_);
    used_ = 0;
    start_writeback(false);
    return true;
}

bool FileWriter::put_bytes(const char* text, std::size_t n) {
    text_bytes_ += static_cast<std::int64_t>(n);
    while (n > 0) {
        if (used_ == BLOCK_SIZE && !flush_block()) return false;
        std::size_t room = BLOCK_SIZE - used_;
        std::size_t k = n < room ? n : room;
        std::memcpy(block_.get() + used_, text, k);
        used_ += k;
        text += k;
        n -= k;
    }
    return true;
}

// Ends an enciphered stream with its last chunk; false after saying why not.
bool FileWriter::finish_stream() {
    if (!crypt_) return true;
    if (fault_injected(STEP_WRITE) || !cipher_->finish()) {
        report_failure();
        failed_ = true;
        return false;
    }
    return true;
}

int FileWriter::start(int fd, std::string_view line_terminator, bool from_start,
                      std::string_view shown_name, CipherKey* key) {
    name_ = shown_name;
    failure_reason_.clear();
    fd_ = fd;
    used_ = 0;
    text_bytes_ = 0;
    // Where writing starts: the end, when appending; the start of a rewrite.
    off_t at = ::lseek(fd, 0, from_start ? SEEK_SET : SEEK_END);
    written_ = writeback_from_ = at < 0 ? 0 : at;
    failed_ = false;
    terminator_ = line_terminator;
    crypt_ = false;
    if (key != nullptr) {
        // An enciphered stream is one whole: it cannot be continued.
        if (at > 0) {
            message("%%Cannot append to a file in CRYPT mode");
            close();
            return FIO_ERROR;
        }
        if (cipher_ == nullptr) cipher_ = std::make_unique<CipherStream>();
        if (!cipher_->begin_write(fd, key)) {
            report_failure();
            close();
            return FIO_ERROR;
        }
        crypt_ = true;
    }
    return FIO_SUCCESS;
}

int FileWriter::open(std::string_view file_name, std::string_view mode) {
    return open(file_name, mode, lterm.empty() ? std::string_view("\n") : lterm);
}

int FileWriter::open(std::string_view file_name, std::string_view mode,
                     std::string_view line_terminator, CipherKey* key) {
    close();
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
    return start(fd, line_terminator, rewrite, name, key);
}

int FileWriter::create(std::string_view file_name, std::string_view line_terminator,
                       std::string_view shown_name, CipherKey* key) {
    close();
    std::string name(file_name);
    int fd = fault_injected(STEP_CREATE)
                 ? -1
                 : ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return FIO_ERROR;
    return start(fd, line_terminator, false,
                 shown_name.empty() ? std::string_view(name) : shown_name, key);
}

int FileWriter::write_line(const char* text, std::int32_t count) {
    return write_line(text, count, END_LF);
}

int FileWriter::write_line(const char* text, std::int32_t count, std::uint8_t end) {
    if (fd_ < 0 || failed_) return FIO_ERROR;
    std::string_view ending =
        terminator_.empty() ? std::string_view(line_end_bytes(end)) : terminator_;
    auto n = static_cast<std::size_t>(count);
    // Most lines fit, with their end, in what is left of the block.
    if (n + ending.size() <= BLOCK_SIZE - used_) {
        char* at = block_.get() + used_;
        std::memcpy(at, text, n);
        std::memcpy(at + n, ending.data(), ending.size());
        used_ += n + ending.size();
        text_bytes_ += static_cast<std::int64_t>(n + ending.size());
        return FIO_SUCCESS;
    }
    if (!put_bytes(text, n) || !put_bytes(ending.data(), ending.size())) return FIO_ERROR;
    return FIO_SUCCESS;
}

int FileWriter::sync() {
    if (fd_ < 0 || failed_) return FIO_ERROR;
    if (!flush_block() || !finish_stream()) return FIO_ERROR;
    if (fault_injected(STEP_SYNC) || ::fsync(fd_) != 0) {
        // A device or a pipe cannot be flushed, and needs not be.
        if (errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
            failure_reason_ = system_reason();
            message("%%Cannot flush %s to disk: %s", name_, failure_reason_);
            failed_ = true;
            return FIO_ERROR;
        }
    }
    return FIO_SUCCESS;
}

int FileWriter::close() {
    int status = FIO_SUCCESS;
    if (fd_ >= 0) {
        if (failed_ || !flush_block() || !finish_stream()) status = FIO_ERROR;
        int fd = fd_;
        fd_ = -1;
        // A stream left unfinished stops writing before its file closes.
        if (crypt_) cipher_->stop();
        if (::close(fd) != 0 && status == FIO_SUCCESS) {
            failure_reason_ = system_reason();
            message("%%Cannot close %s: %s", name_, failure_reason_);
            status = FIO_ERROR;
        }
    }
    used_ = 0;
    failed_ = false;
    crypt_ = false;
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
    lterm.clear();
    file_fault = nullptr;
}

const StateReset file_io_state_reset{Floor::FILES, "file io", reset_file_io_state};

}  // namespace kelva
