// Enciphered files: a buffer in CRYPT mode is stored on disk as an
// authenticated stream, so that someone who gets the file, a copy of it or an
// emergency copy learns nothing from it but its rough length, and a wrong key
// or a damaged file is recognised instead of read as nonsense.
//
// The file begins with a header: eight magic bytes, a format version, an
// algorithm number, the key-derivation limits and the salt (all in the clear),
// then the stream header. The key is derived from the typed text and the salt
// with Argon2id; the text follows as XChaCha20-Poly1305 stream chunks of
// CIPHER_CHUNK plain bytes each, the last one tagged final (an empty final
// chunk when the text ends on a chunk boundary), so that a file cut short or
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

struct CipherChunks;

// One enciphered stream, read or written: its state and the chunk being
// filled or emptied. Each reader or writer of a file owns one, so that
// several streams may be open at once; its storage is wiped when it goes.
class CipherStream {
public:
    CipherStream();
    ~CipherStream();
    CipherStream(const CipherStream&) = delete;
    CipherStream& operator=(const CipherStream&) = delete;

    // Reads the header with the given key (derived again for the file's salt
    // when it is not that file's yet).
    CipherStart begin_read(int fd, CipherKey* key);
    // Up to n plain bytes of the stream into out: the count, 0 at the end of
    // an authentic stream, -1 after "[Wrong key or damaged file]" (or a read
    // error's message) when the rest cannot be trusted.
    ssize_t read(int fd, char* out, std::size_t n);
    // True when the stream read was refused as not authentic.
    bool refused() const;

    // Writes the header of a new stream with the key: false (errno kept)
    // when that fails.
    bool begin_write(int fd, CipherKey* key);
    // Enciphers and writes the bytes; false with errno kept when a write fails.
    bool write(int fd, const char* data, std::size_t n);
    // Writes the last chunk; false with errno kept.
    bool finish(int fd);

private:
    CipherChunks* chunks_;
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

void reset_cipher_state();

}  // namespace kelva
