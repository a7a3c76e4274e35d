#include "files/cipher.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "display/message.h"
#include "text/records.h"
#include "text/state.h"

namespace kelva {

bool cipher_fast_derivation = false;
std::uint64_t cipher_derivations = 0;

namespace {

using Stream = crypto_secretstream_xchacha20poly1305_state;

constexpr unsigned char MAGIC[8] = {0x89, 'K', 'E', 'L', 'V', 'A', '\r', '\n'};
constexpr unsigned char FORMAT_VERSION = 1;
constexpr unsigned char ALGORITHM = 1;  // Argon2id, then XChaCha20-Poly1305 chunks
constexpr std::size_t SALT_BYTES = crypto_pwhash_SALTBYTES;
constexpr std::size_t KEY_BYTES = crypto_secretstream_xchacha20poly1305_KEYBYTES;
constexpr std::size_t STREAM_HEADER = crypto_secretstream_xchacha20poly1305_HEADERBYTES;
constexpr std::size_t TAG_BYTES = crypto_secretstream_xchacha20poly1305_ABYTES;
// The part of the header before the stream header: authenticated with the first chunk.
constexpr std::size_t PREFIX = 8 + 1 + 1 + 4 + 4 + SALT_BYTES;
static_assert(PREFIX + STREAM_HEADER == CIPHER_HEADER_SIZE);
constexpr std::size_t SEALED_CHUNK = CIPHER_CHUNK + TAG_BYTES;

// Limits a file may ask for: anything between the least the library allows
// and what a careful writer would choose, so that a hostile header cannot
// make a read take minutes or gigabytes.
constexpr unsigned long long MAX_OPS = crypto_pwhash_OPSLIMIT_SENSITIVE;
constexpr std::size_t MAX_MEMORY = crypto_pwhash_MEMLIMIT_MODERATE;

}  // namespace

struct CipherKey {
    unsigned char typed[MAX_KEY];
    std::size_t typed_length;
    bool derived;
    unsigned char salt[SALT_BYTES];
    std::uint32_t ops;
    std::uint32_t memory_kib;
    unsigned char key[KEY_BYTES];
    // The file the salt belongs to (empty: none yet): each file gets a salt
    // of its own.
    char salt_file[MAX_FILE_NAME + 1];
    // A stream begun in advance for the emergency copy; used at most once.
    bool emergency_ready;
    unsigned char emergency_header[CIPHER_HEADER_SIZE];
    Stream emergency_stream;
};

// One direction of a stream: the chunk being filled or emptied.
struct CipherChunks {
    Stream* stream = nullptr;
    Stream own{};
    unsigned char plain[CIPHER_CHUNK];
    std::size_t used = 0;    // writing: bytes collected; reading: bytes delivered
    std::size_t filled = 0;  // reading: plain bytes in the chunk
    unsigned char sealed[SEALED_CHUNK];
    // Writing: sealed chunks wait here to go out a few at a time.
    unsigned char out[4 * SEALED_CHUNK];
    std::size_t out_used = 0;
    unsigned char prefix[PREFIX];
    // The first chunk carries the header's prefix as data. Set when a stream
    // begins; every field starts at zero, so that the emergency copy's stream
    // costs the start-up nothing: it stays untouched zero pages until used.
    bool first = false;
    bool done = false;
    bool failed = false;
};

namespace {

bool sodium_started() {
    static const bool started = sodium_init() >= 0;
    return started;
}

void put_u32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t get_u32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

void write_prefix(unsigned char* out, const CipherKey* k) {
    std::memcpy(out, MAGIC, sizeof MAGIC);
    out[8] = FORMAT_VERSION;
    out[9] = ALGORITHM;
    put_u32(out + 10, k->ops);
    put_u32(out + 14, k->memory_kib);
    std::memcpy(out + 18, k->salt, SALT_BYTES);
}

// Begins the emergency copy's stream, so that the signal path only enciphers.
void prepare_emergency(CipherKey* k) {
    write_prefix(k->emergency_header, k);
    k->emergency_ready = crypto_secretstream_xchacha20poly1305_init_push(
                             &k->emergency_stream, k->emergency_header + PREFIX, k->key) == 0;
}

bool derive(CipherKey* k, const unsigned char* salt, std::uint32_t ops, std::uint32_t memory_kib) {
    k->derived = false;
    k->emergency_ready = false;
    ++cipher_derivations;
    if (crypto_pwhash(k->key, KEY_BYTES, reinterpret_cast<const char*>(k->typed), k->typed_length,
                      salt, ops, static_cast<std::size_t>(memory_kib) * 1024,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        return false;
    std::memcpy(k->salt, salt, SALT_BYTES);
    k->salt_file[0] = '\0';
    k->ops = ops;
    k->memory_kib = memory_kib;
    k->derived = true;
    prepare_emergency(k);
    return true;
}

// A fresh salt with the limits for new files.
bool derive_fresh(CipherKey* k) {
    unsigned char salt[SALT_BYTES];
    randombytes_buf(salt, sizeof salt);
    std::uint32_t ops =
        cipher_fast_derivation ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    std::size_t memory =
        cipher_fast_derivation ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    return derive(k, salt, ops, static_cast<std::uint32_t>(memory / 1024));
}

CipherKey* allocate_key() {
    if (!sodium_started()) return nullptr;
    void* memory = sodium_malloc(sizeof(CipherKey));
    if (memory == nullptr) return nullptr;
    sodium_memzero(memory, sizeof(CipherKey));
    return new (memory) CipherKey;
}

// Plain system calls, usable from the emergency path too.
bool write_all(int fd, const unsigned char* data, std::size_t n) {
    while (n > 0) {
        ssize_t k = ::write(fd, data, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            if (k == 0) errno = EIO;
            return false;
        }
        data += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// Reads until n bytes or the end of the file: the count, or -1.
ssize_t read_full(int fd, unsigned char* into, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t k = ::read(fd, into + got, n - got);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return -1;
        if (k == 0) break;
        got += static_cast<std::size_t>(k);
    }
    return static_cast<ssize_t>(got);
}

using Chunks = CipherChunks;

// The emergency copy's stream, apart from every writer's: a signal may cut a
// save short.
Chunks emergency;

bool write_out_chunks(int fd, Chunks& c) {
    std::size_t n = c.out_used;
    c.out_used = 0;
    return write_all(fd, c.out, n);
}

// Enciphers n plain bytes as the next chunk; the last one sends them all.
bool seal_from(int fd, Chunks& c, const unsigned char* plain, std::size_t n, unsigned char tag) {
    if (c.out_used + SEALED_CHUNK > sizeof c.out && !write_out_chunks(fd, c)) return false;
    unsigned long long length = 0;
    crypto_secretstream_xchacha20poly1305_push(c.stream, c.out + c.out_used, &length, plain, n,
                                               c.first ? c.prefix : nullptr, c.first ? PREFIX : 0,
                                               tag);
    c.first = false;
    c.out_used += static_cast<std::size_t>(length);
    return tag != crypto_secretstream_xchacha20poly1305_TAG_FINAL || write_out_chunks(fd, c);
}

bool seal(int fd, Chunks& c, unsigned char tag) {
    std::size_t n = c.used;
    c.used = 0;
    return seal_from(fd, c, c.plain, n, tag);
}

bool put_text(int fd, Chunks& c, const char* data, std::size_t n) {
    while (n > 0) {
        // A whole chunk with more after it goes out as it lies, uncopied.
        if (c.used == 0 && n > CIPHER_CHUNK) {
            if (!seal_from(fd, c, reinterpret_cast<const unsigned char*>(data), CIPHER_CHUNK,
                           crypto_secretstream_xchacha20poly1305_TAG_MESSAGE))
                return false;
            data += CIPHER_CHUNK;
            n -= CIPHER_CHUNK;
            continue;
        }
        if (c.used == CIPHER_CHUNK &&
            !seal(fd, c, crypto_secretstream_xchacha20poly1305_TAG_MESSAGE))
            return false;
        std::size_t k = CIPHER_CHUNK - c.used;
        if (k > n) k = n;
        std::memcpy(c.plain + c.used, data, k);
        c.used += k;
        data += k;
        n -= k;
    }
    return true;
}

ssize_t refuse(Chunks& c) {
    c.failed = true;
    message("[Wrong key or damaged file]");
    errno = EBADMSG;
    return -1;
}

bool refused(Chunks& c) {
    refuse(c);
    return false;
}

// Opens the next chunk into the given place (room for CIPHER_CHUNK bytes),
// its length in length: false when the stream cannot be trusted or the read
// failed.
bool open_chunk(int fd, Chunks& c, unsigned char* into, std::size_t& opened) {
    ssize_t got = read_full(fd, c.sealed, SEALED_CHUNK);
    if (got < 0) return false;
    if (static_cast<std::size_t>(got) < TAG_BYTES) return refused(c);
    unsigned long long length = 0;
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_pull(
            c.stream, into, &length, &tag, c.sealed, static_cast<unsigned long long>(got),
            c.first ? c.prefix : nullptr, c.first ? PREFIX : 0) != 0)
        return refused(c);
    c.first = false;
    bool full = static_cast<std::size_t>(got) == SEALED_CHUNK;
    if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
        // Nothing may follow the last chunk.
        unsigned char extra;
        ssize_t more = read_full(fd, &extra, 1);
        if (more < 0) return false;
        if (more > 0) return refused(c);
        c.done = true;
    } else if (tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE || !full) {
        // A short chunk that is not the last: the file was cut short.
        return refused(c);
    }
    opened = static_cast<std::size_t>(length);
    return true;
}

}  // namespace

CipherKey* make_cipher_key(std::string_view typed, bool derive_now) {
    CipherKey* k = allocate_key();
    if (k == nullptr) {
        message("%%Cannot keep the key in locked memory");
        return nullptr;
    }
    k->typed_length = typed.size() < MAX_KEY ? typed.size() : MAX_KEY;
    std::memcpy(k->typed, typed.data(), k->typed_length);
    if (derive_now && !cipher_key_ready(k)) {
        free_cipher_key(k);
        return nullptr;
    }
    return k;
}

bool cipher_key_ready(CipherKey* k) {
    if (k == nullptr || k->derived) return true;
    if (derive_fresh(k)) return true;
    message("%%Out of memory deriving the key");
    return false;
}

CipherKey* copy_cipher_key(const CipherKey* key) {
    if (key == nullptr) return nullptr;
    CipherKey* k = allocate_key();
    if (k == nullptr) return nullptr;
    std::memcpy(static_cast<void*>(k), key, sizeof(CipherKey));
    // Each copy gets a stream of its own: two copies must never share a nonce.
    if (k->derived) prepare_emergency(k);
    return k;
}

void free_cipher_key(CipherKey* key) {
    if (key == nullptr) return;
    sodium_free(key);
}

void set_buffer_key(Buffer* b, CipherKey* key) {
    if (b->crypt_key == key) return;
    free_cipher_key(b->crypt_key);
    b->crypt_key = key;
}

void wipe_text(std::string& text) {
    sodium_memzero(text.data(), text.capacity());
    text.clear();
}

void wipe_bytes(void* bytes, std::size_t n) { sodium_memzero(bytes, n); }

namespace {

void set_salt_file(CipherKey* k, std::string_view name) {
    std::size_t n = name.size() < MAX_FILE_NAME ? name.size() : MAX_FILE_NAME;
    std::memcpy(k->salt_file, name.data(), n);
    k->salt_file[n] = '\0';
}

}  // namespace

bool cipher_salt_for(CipherKey* k, std::string_view file_name) {
    if (k == nullptr) return true;
    if (k->derived && k->salt_file[0] == '\0') {
        set_salt_file(k, file_name);
        return true;
    }
    if (k->derived && std::string_view(k->salt_file) == file_name) return true;
    if (!derive_fresh(k)) {
        message("%%Out of memory deriving the key");
        return false;
    }
    set_salt_file(k, file_name);
    return true;
}

void cipher_salt_read_from(CipherKey* k, std::string_view file_name) {
    if (k != nullptr && k->derived) set_salt_file(k, file_name);
}

bool file_is_enciphered(std::string_view file_name) {
    std::string name(file_name);
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char start[sizeof MAGIC];
    ssize_t n = read_full(fd, start, sizeof start);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof start) && std::memcmp(start, MAGIC, sizeof MAGIC) == 0;
}

bool looks_enciphered(const char* bytes, std::size_t n) {
    // One changed byte in the magic must not make a damaged file plain text,
    // nor a file cut short inside the magic.
    if (n < sizeof MAGIC) return n > 0 && std::memcmp(bytes, MAGIC, n) == 0;
    int same = 0;
    for (std::size_t i = 0; i < sizeof MAGIC; ++i)
        same += static_cast<unsigned char>(bytes[i]) == MAGIC[i];
    return same >= 6;
}

CipherStream::CipherStream() : chunks_(nullptr) {}

CipherStream::~CipherStream() {
    if (chunks_ == nullptr) return;
    // The chunks hold plain text and the stream's state.
    sodium_memzero(chunks_, sizeof *chunks_);
    delete chunks_;
}

bool CipherStream::refused() const { return chunks_ != nullptr && chunks_->failed; }

CipherStart CipherStream::begin_read(int fd, CipherKey* k) {
    if (chunks_ == nullptr) chunks_ = new CipherChunks;
    Chunks& reading = *chunks_;
    reading.failed = false;
    reading.done = false;
    reading.first = true;
    reading.used = reading.filled = 0;
    reading.stream = &reading.own;
    unsigned char header[CIPHER_HEADER_SIZE];
    ssize_t got = read_full(fd, header, sizeof header);
    if (got < 0) {
        message("File read error");
        return CIPHER_FAILED;
    }
    if (!looks_enciphered(reinterpret_cast<const char*>(header), static_cast<std::size_t>(got))) {
        if (::lseek(fd, 0, SEEK_SET) != 0) {
            message("File read error");
            return CIPHER_FAILED;
        }
        return CIPHER_PLAIN;
    }
    bool whole = static_cast<std::size_t>(got) == sizeof header &&
                 std::memcmp(header, MAGIC, sizeof MAGIC) == 0 && header[8] != 0;
    if (whole && (header[8] > FORMAT_VERSION || header[9] != ALGORITHM)) {
        message("%%The file was enciphered by a newer version of the editor: not read");
        reading.failed = true;
        return CIPHER_FAILED;
    }
    std::uint32_t ops = get_u32(header + 10);
    std::uint32_t memory_kib = get_u32(header + 14);
    std::size_t memory = static_cast<std::size_t>(memory_kib) * 1024;
    whole = whole && ops >= crypto_pwhash_OPSLIMIT_MIN && ops <= MAX_OPS &&
            memory >= crypto_pwhash_MEMLIMIT_MIN && memory <= MAX_MEMORY;
    if (!whole || k == nullptr || !sodium_started()) return refuse(reading), CIPHER_FAILED;
    bool same = k->derived && k->ops == ops && k->memory_kib == memory_kib &&
                sodium_memcmp(k->salt, header + 18, SALT_BYTES) == 0;
    if (!same && !derive(k, header + 18, ops, memory_kib)) {
        message("%%Out of memory deriving the key");
        reading.failed = true;
        return CIPHER_FAILED;
    }
    std::memcpy(reading.prefix, header, PREFIX);
    if (crypto_secretstream_xchacha20poly1305_init_pull(reading.stream, header + PREFIX, k->key) !=
        0)
        return refuse(reading), CIPHER_FAILED;
    return CIPHER_STREAM;
}

ssize_t CipherStream::read(int fd, char* out, std::size_t n) {
    Chunks& reading = *chunks_;
    if (reading.failed) {
        errno = EBADMSG;
        return -1;
    }
    std::size_t given = 0;
    while (given < n) {
        if (reading.used == reading.filled) {
            if (reading.done) break;
            // Room for a whole chunk: it is opened where the caller wants it.
            if (n - given >= CIPHER_CHUNK) {
                std::size_t opened = 0;
                if (!open_chunk(fd, reading, reinterpret_cast<unsigned char*>(out + given), opened))
                    return -1;
                given += opened;
                continue;
            }
            reading.used = 0;
            if (!open_chunk(fd, reading, reading.plain, reading.filled)) return -1;
            continue;
        }
        std::size_t k = reading.filled - reading.used;
        if (k > n - given) k = n - given;
        std::memcpy(out + given, reading.plain + reading.used, k);
        reading.used += k;
        given += k;
    }
    return static_cast<ssize_t>(given);
}

std::int64_t cipher_stream_size(std::int64_t n) {
    auto chunk = static_cast<std::int64_t>(CIPHER_CHUNK);
    std::int64_t chunks = n == 0 ? 1 : (n + chunk - 1) / chunk;
    return static_cast<std::int64_t>(CIPHER_HEADER_SIZE) + n +
           chunks * static_cast<std::int64_t>(TAG_BYTES);
}

bool CipherStream::begin_write(int fd, CipherKey* k) {
    if (k == nullptr || !sodium_started() || (!k->derived && !derive_fresh(k))) {
        errno = ENOMEM;
        return false;
    }
    if (chunks_ == nullptr) chunks_ = new CipherChunks;
    Chunks& writing = *chunks_;
    writing.failed = false;
    unsigned char header[CIPHER_HEADER_SIZE];
    write_prefix(header, k);
    writing.stream = &writing.own;
    writing.first = true;
    writing.used = 0;
    writing.out_used = 0;
    writing.done = false;
    std::memcpy(writing.prefix, header, PREFIX);
    crypto_secretstream_xchacha20poly1305_init_push(writing.stream, header + PREFIX, k->key);
    return write_all(fd, header, sizeof header);
}

bool CipherStream::write(int fd, const char* data, std::size_t n) {
    return put_text(fd, *chunks_, data, n);
}

bool CipherStream::finish(int fd) {
    Chunks& writing = *chunks_;
    if (writing.done) return true;
    writing.done = true;
    return seal(fd, writing, crypto_secretstream_xchacha20poly1305_TAG_FINAL);
}

bool emergency_cipher_ready(const Buffer* b) {
    return b->crypt_key != nullptr && b->crypt_key->emergency_ready;
}

bool emergency_cipher_begin(int fd, const Buffer* b) {
    if (!emergency_cipher_ready(b)) return false;
    CipherKey* k = b->crypt_key;
    k->emergency_ready = false;
    emergency.stream = &k->emergency_stream;
    emergency.first = true;
    emergency.used = 0;
    emergency.out_used = 0;
    std::memcpy(emergency.prefix, k->emergency_header, PREFIX);
    return write_all(fd, k->emergency_header, CIPHER_HEADER_SIZE);
}

bool emergency_cipher_put(int fd, const char* text, std::size_t n) {
    return put_text(fd, emergency, text, n);
}

bool emergency_cipher_finish(int fd) {
    return seal(fd, emergency, crypto_secretstream_xchacha20poly1305_TAG_FINAL);
}

void reset_cipher_state() {
    emergency.stream = nullptr;
    cipher_fast_derivation = false;
}

const StateReset cipher_state_reset{Floor::FILES, "cipher", reset_cipher_state};

}  // namespace kelva
