// Enciphered files: a buffer in CRYPT mode is stored on disk as an
// authenticated stream, so that someone who gets the file, a copy of it or an
// emergency copy learns nothing from it but its rough length, and a wrong key
// or a damaged file is recognised instead of read as nonsense.
//
// The file begins with a header: eight magic bytes, a format version, an
// algorithm number, the key-derivation limits and the salt (all in the clear),
// then the stream header. The key is derived from the typed text and the salt
// with Argon2id; the text follows as XChaCha20-Poly1305 stream chunks of
// CIPHER_CHUNK plain bytes each but the last, which holds the rest (none only
// for an empty text) and is tagged final, so that a file cut short or
// extended is refused as surely as one with a byte changed. Line ends are
// enciphered with the text: not even the lengths of lines show.
//
// The typed key and every key derived from it live in locked memory that is
// wiped when freed. Each key also holds a stream made ready in advance for
// the emergency copy, so that the copy can be written enciphered from a
// signal handler without deriving or allocating anything.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelva {

struct Buffer;
struct CipherKey;

constexpr std::size_t MAX_CIPHER_KEY = 126;      // characters of a key typed at the prompt
constexpr std::size_t CIPHER_CHUNK = 64 * 1024;  // plain bytes per stream chunk
constexpr std::size_t CIPHER_HEADER_SIZE = 58;

// Makes a key from the typed text (which must not be empty; at most MAX_KEY
// characters are kept): copied into locked memory, with a fresh salt and the
// key derived from it (or, without derive_now, when first needed: the salt of
// the first file read with it usually). nullptr after a message when that
// cannot be done.
CipherKey* make_cipher_key(std::string_view typed, bool derive_now = true);
// Derives the key with a fresh salt if it has no derived key yet, so that its
// emergency stream is ready: false after a message when that fails.
bool cipher_key_ready(CipherKey* key);
// A second key of the same text and derived keys (for another buffer).
CipherKey* copy_cipher_key(const CipherKey* key);
void free_cipher_key(CipherKey* key);
// Gives the buffer the key, freeing the key it had.
void set_buffer_key(Buffer* buffer, CipherKey* key);

// Overwrites the text's storage with zeros and empties it.
void wipe_text(std::string& text);
void wipe_bytes(void* bytes, std::size_t n);

// Before writing a file: a key whose salt belongs to another file gets a
// fresh salt (and a new derivation) for this one. False after a message.
bool cipher_salt_for(CipherKey* key, std::string_view file_name);
// After reading an enciphered file: its salt, now the key's, is that file's.
void cipher_salt_read_from(CipherKey* key, std::string_view file_name);

// What the file layer finds at the start of a file read in CRYPT mode.
enum CipherStart {
    CIPHER_STREAM,  // an enciphered stream, now ready for reading
    CIPHER_PLAIN,   // a file in plain text, rewound to its start
    CIPHER_FAILED,  // damaged, of a newer format, or a wrong key: a message was shown
};

// The size of the enciphered file for a text of n bytes.
std::int64_t cipher_stream_size(std::int64_t n);

struct CipherPipe;

// One enciphered stream, read or written. Each reader or writer of a file owns
// one, so that several streams may be open at once. Where the editor may use
// a second processor the ciphering runs on a thread of the stream's own, a
// few blocks ahead of the reader or behind the writer, so that it costs the
// editor's own thread little more than a plain file; each chunk is
// authenticated before any of its text is handed out. All storage that held
// text or the stream's state is wiped when the stream goes.
class CipherStream {
public:
    CipherStream();
    ~CipherStream();
    CipherStream(const CipherStream&) = delete;
    CipherStream& operator=(const CipherStream&) = delete;

    // Reads the header with the given key (derived again for the file's salt
    // when it is not that file's yet); the stream then owns reading fd until
    // it ends or stop is called.
    CipherStart begin_read(int fd, CipherKey* key);
    // Up to n plain bytes of the stream into out: the count, 0 at the end of
    // an authentic stream, -1 after "[Wrong key or damaged file]" (or with
    // errno kept after a read error) when the rest cannot be trusted.
    ssize_t read(char* out, std::size_t n);
    // True when the stream read was refused as not authentic.
    bool refused() const;

    // Writes the header of a new stream with the key: false (errno kept)
    // when that fails. The stream then owns writing fd until finish or stop.
    bool begin_write(int fd, CipherKey* key);
    // Hands over the block of size bytes holding n bytes of text, to be
    // enciphered and written, and puts an empty block of the same size in
    // its place. False with errno kept when a write has failed, this one's
    // or an earlier one's.
    bool write_block(std::unique_ptr<char[]>& block, std::size_t n, std::size_t size);
    // Writes the last chunk and waits until everything is written; false
    // with errno kept.
    bool finish();
    // Bytes of the stream written to the file so far, header included.
    std::int64_t bytes_written() const;

    // Ends the stream's work at once, for a file closed before its end: the
    // file descriptor is the caller's again.
    void stop();

private:
    CipherPipe* pipe_;
};

// Whether the named file begins with the magic of an enciphered file.
bool file_is_enciphered(std::string_view file_name);
// Whether the file begins like an enciphered file (a damaged header included).
bool looks_enciphered(const char* bytes, std::size_t n);

// The emergency copy: true when the buffer's key has a stream ready. Then
// begin writes its header, put enciphers text and finish closes the stream.
// Plain system calls and fixed storage only: safe in a signal handler.
bool emergency_cipher_ready(const Buffer* buffer);
bool emergency_cipher_begin(int fd, const Buffer* buffer);
bool emergency_cipher_put(int fd, const char* text, std::size_t n);
bool emergency_cipher_finish(int fd);

// For tests and benchmarks: derive keys with the smallest limits, so that a
// derivation costs a millisecond instead of a tenth of a second. Files made
// so are read by every build (the limits are in the header).
extern bool cipher_fast_derivation;
// Counts key derivations, for tests and benchmarks.
extern std::uint64_t cipher_derivations;
// For tests and benchmarks: whether streams are ciphered on a thread of their
// own (by default when the editor may use more than one processor), and
// whether every chunk goes through the cipher library even where libcrypto's
// faster chunk cipher could be loaded.
enum CipherWay { CIPHER_AUTO, CIPHER_INLINE, CIPHER_THREADED };
extern CipherWay cipher_way;
extern bool cipher_library_only;

void reset_cipher_state();

}  // namespace kelva
