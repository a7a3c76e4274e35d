#include "files/cipher.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sodium.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "display/message.h"
#include "files/file_io.h"
#include "text/records.h"
#include "text/state.h"

namespace kelva {

bool cipher_fast_derivation = false;
std::uint64_t cipher_derivations = 0;
CipherWay cipher_way = CIPHER_AUTO;
bool cipher_library_only = false;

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
constexpr unsigned char TAG_MESSAGE = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
constexpr unsigned char TAG_FINAL = crypto_secretstream_xchacha20poly1305_TAG_FINAL;

// Limits a file may ask for: anything between the least the library allows
// and what a careful writer would choose, so that a hostile header cannot
// make a read take minutes or gigabytes.
constexpr unsigned long long MAX_OPS = crypto_pwhash_OPSLIMIT_SENSITIVE;
constexpr std::size_t MAX_MEMORY = crypto_pwhash_MEMLIMIT_MODERATE;

}  // namespace

// The typed key is kept beside the derived one because a file with another salt or other limits
// needs a new derivation. The salt, limits and key belong together and count only while derived is
// true. Everything is stored inline, so copy_cipher_key can copy the record as bytes.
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
    // The complete file header for the emergency stream: the prefix from write_prefix, then the
    // stream header that init_push fills in.
    unsigned char emergency_header[CIPHER_HEADER_SIZE];
    Stream emergency_stream;
};

// libcrypto's ChaCha20-Poly1305 (several times as fast as the cipher
// library's on processors with wide vector units), loaded when the first
// enciphered file is read or written, so that starting the editor costs
// nothing more. Without it every chunk goes through the cipher library.
struct ChunkCipher {
    decltype(&EVP_CIPHER_CTX_new) context_new;
    decltype(&EVP_CIPHER_CTX_free) context_free;
    decltype(&EVP_CipherInit_ex) init;
    decltype(&EVP_CipherUpdate) update;
    decltype(&EVP_CipherFinal_ex) final;
    decltype(&EVP_CIPHER_CTX_ctrl) control;
    EVP_CIPHER* cipher;
};

// The emergency copy's stream: its state, the chunk being filled and the
// sealed chunks waiting to go out a few at a time. Every field starts at
// zero, so that it costs the start-up nothing: it stays untouched zero pages
// until used.
struct Sealer {
    Stream* stream = nullptr;
    unsigned char prefix[PREFIX];
    // The first chunk carries the header's prefix as data.
    bool first = false;
    unsigned char plain[CIPHER_CHUNK];
    std::size_t used = 0;  // bytes collected in plain
    unsigned char out[4 * SEALED_CHUNK];
    std::size_t out_used = 0;
};

namespace {

// Reading: the sealed chunks of one system call and their plain text.
constexpr std::size_t READ_BATCH = FILE_BLOCK_SIZE / CIPHER_CHUNK;
// Slots the reading thread may fill ahead of the reader.
constexpr std::size_t READ_SLOTS = 3;
// Writing: the blocks the writer and the writing thread share, the writer's
// own included.
constexpr std::size_t WRITE_BLOCKS = 4;
// Sealed chunks gathered for one system call.
constexpr std::size_t MAX_PIECES = READ_BATCH + 2;

// How a slot of read text ends.
enum SlotEnd {
    SLOT_MORE,     // the stream goes on in the next slot
    SLOT_END,      // the authentic end of the stream
    SLOT_REFUSED,  // the next chunk is not authentic, or the stream was cut short
    SLOT_FAILED,   // a read failed (with error)
};

struct ReadSlot {
    unsigned char sealed[READ_BATCH * SEALED_CHUNK];
    unsigned char plain[READ_BATCH * CIPHER_CHUNK];
    std::size_t length;  // authentic plain bytes
    SlotEnd end;
    int error;
};

struct WriteJob {
    char* block;
    std::size_t n;
};

// A chunk sealed in place, waiting to be written: its tag byte, its text
// (enciphered where it lies) and its MAC.
struct Piece {
    unsigned char tag;
    unsigned char mac[TAG_BYTES - 1];
    const unsigned char* text;
    std::size_t n;
};

// What a writer's stream needs beside the blocks: the chunk begun by one
// block and ended by the next, and room for a chunk sealed by the cipher
// library.
struct WriteRoom {
    unsigned char carry[CIPHER_CHUNK];
    unsigned char scratch[SEALED_CHUNK];
};

}  // namespace

// A stream read or written, with the thread that does its ciphering (or
// none: then its steps run on the caller's). The stream's state belongs to
// whichever runs them; everything the two threads share is guarded by the
// mutex.
struct CipherPipe {
    int fd = -1;
    Stream stream{};
    unsigned char prefix[PREFIX];
    // The first chunk carries the header's prefix as data.
    bool first = false;
    const ChunkCipher* fast = nullptr;  // libcrypto's, for this stream
    EVP_CIPHER_CTX* context = nullptr;
    std::thread worker;
    bool threaded = false;
    std::mutex mutex;
    std::condition_variable to_worker;
    std::condition_variable to_caller;
    bool stopping = false;

    // Reading.
    std::unique_ptr<ReadSlot[]> slots;
    std::uint64_t filled = 0;       // slots made ready
    std::uint64_t released = 0;     // slots given back by the reader
    bool holding = false;           // the reader is emptying slot `released`
    bool direct = false;            // its text was opened into the reader's block
    std::size_t taken = 0;          // bytes of that slot handed out
    bool failed = false;            // the stream was refused
    std::size_t slots_touched = 0;  // slots that have held text, to be wiped

    // Writing.
    std::unique_ptr<WriteRoom> room;
    std::size_t carry_used = 0;
    Piece pieces[MAX_PIECES];
    std::size_t piece_count = 0;
    WriteJob jobs[WRITE_BLOCKS];  // blocks handed over, oldest first
    std::size_t job_count = 0;
    char* spares[WRITE_BLOCKS];  // empty blocks
    std::size_t spare_count = 0;
    std::size_t blocks = 1;  // blocks in use, wherever they are (the writer's first)
    std::size_t block_size = 0;
    // The last full chunk handed over, not sealed until it is known whether
    // it is the stream's last; held is the block it lies in, if not carry.
    unsigned char* pending = nullptr;
    char* held = nullptr;
    bool write_started = false;
    bool finishing = false;
    bool finished = false;
    int write_error = 0;
    std::atomic<std::int64_t> written{0};
};

namespace {

// The static local runs sodium_init once. The library returns 1 when it was already initialized,
// so only a negative result is a failure.
bool sodium_started() {
    static const bool started = sodium_init() >= 0;
    return started;
}

// Least significant byte first, whatever the machine's own order: 65536 is stored as 0, 0, 1, 0,
// and get_u32 turns it back.
void put_u32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t get_u32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

// Layout: magic at 0, version at 8, algorithm at 9, ops at 10, memory in KiB at 14, salt at 18.
// The stream header follows at PREFIX and is written by init_push, not here.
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
    // Both flags drop first, so a failed derivation leaves a record that is neither reused for a
    // matching salt nor used for an emergency copy.
    k->derived = false;
    k->emergency_ready = false;
    ++cipher_derivations;
    if (crypto_pwhash(k->key, KEY_BYTES, reinterpret_cast<const char*>(k->typed), k->typed_length,
                      salt, ops, static_cast<std::size_t>(memory_kib) * 1024,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        return false;
    std::memcpy(k->salt, salt, SALT_BYTES);
    // The new salt belongs to no file yet; cipher_salt_for or cipher_salt_read_from records the
    // name afterwards.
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
    // sodium_malloc memory is guarded and locked against swapping, and must go back through
    // sodium_free, which wipes it. It needs sodium_init to have run, hence the check above.
    void* memory = sodium_malloc(sizeof(CipherKey));
    if (memory == nullptr) return nullptr;
    sodium_memzero(memory, sizeof(CipherKey));
    return new (memory) CipherKey;
}

// Plain system calls, usable from the emergency path too.
bool write_all(int fd, const unsigned char* data, std::size_t n) {
    while (n > 0) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped. A
        // result of 0 sets no errno, so EIO is supplied for the caller to report.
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
        // A count below n therefore means the end of the file was reached, not merely a short
        // read; open_chunk and cipher_begin_read rely on that.
        if (k == 0) break;
        got += static_cast<std::size_t>(k);
    }
    return static_cast<ssize_t>(got);
}

// The emergency copy's stream, apart from every writer's: a signal may cut a
// save short. It uses the cipher library alone, which is safe in a signal
// handler.
Sealer emergency;

bool write_out_sealed(int fd, Sealer& s) {
    std::size_t n = s.out_used;
    s.out_used = 0;
    return write_all(fd, s.out, n);
}

// Enciphers n plain bytes as the next chunk; the last one sends them all.
bool seal_from(int fd, Sealer& s, const unsigned char* plain, std::size_t n, unsigned char tag) {
    if (s.out_used + SEALED_CHUNK > sizeof s.out && !write_out_sealed(fd, s)) return false;
    unsigned long long length = 0;
    crypto_secretstream_xchacha20poly1305_push(s.stream, s.out + s.out_used, &length, plain, n,
                                               s.first ? s.prefix : nullptr, s.first ? PREFIX : 0,
                                               tag);
    s.first = false;
    s.out_used += static_cast<std::size_t>(length);
    return tag != TAG_FINAL || write_out_sealed(fd, s);
}

// Seals the bytes collected.
bool seal(int fd, Sealer& s, unsigned char tag) {
    std::size_t n = s.used;
    s.used = 0;
    return seal_from(fd, s, s.plain, n, tag);
}

bool put_text(int fd, Sealer& s, const char* data, std::size_t n) {
    while (n > 0) {
        // A whole chunk with more after it goes out as it lies, uncopied.
        if (s.used == 0 && n > CIPHER_CHUNK) {
            if (!seal_from(fd, s, reinterpret_cast<const unsigned char*>(data), CIPHER_CHUNK,
                           TAG_MESSAGE))
                return false;
            data += CIPHER_CHUNK;
            n -= CIPHER_CHUNK;
            continue;
        }
        if (s.used == CIPHER_CHUNK && !seal(fd, s, TAG_MESSAGE)) return false;
        std::size_t k = CIPHER_CHUNK - s.used;
        if (k > n) k = n;
        std::memcpy(s.plain + s.used, data, k);
        s.used += k;
        data += k;
        n -= k;
    }
    return true;
}

template <class F>
bool find(void* library, const char* name, F& into) {
    into = reinterpret_cast<F>(::dlsym(library, name));
    return into != nullptr;
}

const ChunkCipher* load_chunk_cipher() {
    void* library = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static ChunkCipher c;
    decltype(&OPENSSL_init_crypto) start = nullptr;
    decltype(&EVP_CIPHER_fetch) fetch = nullptr;
    bool found =
        find(library, "OPENSSL_init_crypto", start) && find(library, "EVP_CIPHER_fetch", fetch) &&
        find(library, "EVP_CIPHER_CTX_new", c.context_new) &&
        find(library, "EVP_CIPHER_CTX_free", c.context_free) &&
        find(library, "EVP_CipherInit_ex", c.init) && find(library, "EVP_CipherUpdate", c.update) &&
        find(library, "EVP_CipherFinal_ex", c.final) &&
        find(library, "EVP_CIPHER_CTX_ctrl", c.control);
    // No configuration file is read: it could load modules of its own.
    if (!found || start(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1)
        return nullptr;
    c.cipher = fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    return c.cipher != nullptr ? &c : nullptr;
}

const ChunkCipher* chunk_cipher_loaded() {
    static const ChunkCipher* loaded = load_chunk_cipher();
    return loaded;
}

const ChunkCipher* chunk_cipher() { return cipher_library_only ? nullptr : chunk_cipher_loaded(); }

void chunk_cipher_free(EVP_CIPHER_CTX* context) { chunk_cipher_loaded()->context_free(context); }

// Whether a stream gets a thread: when the editor may run on more than one
// processor, since on one the thread would only take turns with it.
bool wants_thread() {
    if (cipher_way != CIPHER_AUTO) return cipher_way == CIPHER_THREADED;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
}

// Makes the stream ready for the chunk cipher, or for the library alone.
void choose_cipher(CipherPipe& p) {
    p.fast = chunk_cipher();
    if (p.fast != nullptr && p.context == nullptr) p.context = p.fast->context_new();
    if (p.context == nullptr) p.fast = nullptr;
}

// A chunk is the authenticated encryption of a 64-byte block holding the tag
// followed by the text, with the stream's key and nonce, of which the tag
// block's first byte is kept; libcrypto computes exactly that for texts whose
// length is a multiple of 16 (the cipher library pads others its own way),
// which every chunk but a stream's last has.
bool fast_for(const CipherPipe& p, std::size_t n) { return p.fast != nullptr && n % 16 == 0; }

// After a chunk sealed or opened by libcrypto, the stream's state moves on
// as the cipher library's own would: the MAC goes into the nonce, the counter
// counts the chunk, and a counter come round again asks for a new key.
void advance(Stream& s, const unsigned char* mac, unsigned char tag) {
    // The state's nonce: a 4-byte counter, then the 8 bytes the MACs go into.
    constexpr std::size_t COUNTER = 4;
    static_assert(sizeof s.nonce == COUNTER + 8);
    for (std::size_t i = 0; i < 8; ++i) s.nonce[COUNTER + i] ^= mac[i];
    sodium_increment(s.nonce, COUNTER);
    if ((tag & crypto_secretstream_xchacha20poly1305_TAG_REKEY) != 0 ||
        sodium_is_zero(s.nonce, COUNTER))
        crypto_secretstream_xchacha20poly1305_rekey(&s);
}

// Runs the chunk cipher over the tag block and the text, in place.
bool fast_pass(CipherPipe& p, int encrypt, unsigned char* block, const unsigned char* in,
               unsigned char* out, std::size_t n) {
    const ChunkCipher& c = *p.fast;
    int length = 0;
    return c.init(p.context, c.cipher, nullptr, p.stream.k, p.stream.nonce, encrypt) == 1 &&
           (!p.first || c.update(p.context, nullptr, &length, p.prefix, PREFIX) == 1) &&
           c.update(p.context, block, &length, block, 64) == 1 &&
           (n == 0 || c.update(p.context, out, &length, in, static_cast<int>(n)) == 1);
}

// Seals the next chunk of the stream where its text lies: the text is
// enciphered in place and its tag byte and MAC go into the piece.
bool seal_piece(CipherPipe& p, unsigned char* text, std::size_t n, unsigned char tag) {
    Piece& piece = p.pieces[p.piece_count];
    if (fast_for(p, n)) {
        unsigned char block[64] = {tag};
        int length = 0;
        bool ok = fast_pass(p, 1, block, text, text, n) &&
                  p.fast->final(p.context, block + 1, &length) == 1 &&
                  p.fast->control(p.context, EVP_CTRL_AEAD_GET_TAG, 16, piece.mac) == 1;
        piece.tag = block[0];
        sodium_memzero(block, sizeof block);
        if (!ok) {
            errno = EIO;
            return false;
        }
        advance(p.stream, piece.mac, tag);
    } else {
        unsigned char* sealed = p.room->scratch;
        crypto_secretstream_xchacha20poly1305_push(&p.stream, sealed, nullptr, text, n,
                                                   p.first ? p.prefix : nullptr,
                                                   p.first ? PREFIX : 0, tag);
        piece.tag = sealed[0];
        std::memcpy(text, sealed + 1, n);
        std::memcpy(piece.mac, sealed + 1 + n, sizeof piece.mac);
    }
    p.first = false;
    piece.text = text;
    piece.n = n;
    ++p.piece_count;
    return true;
}

// Writes the sealed pieces, each as its tag byte, its text and its MAC.
bool write_pieces(CipherPipe& p) {
    iovec parts[3 * MAX_PIECES];
    int count = 0;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < p.piece_count; ++i) {
        Piece& piece = p.pieces[i];
        parts[count++] = {&piece.tag, 1};
        if (piece.n > 0) parts[count++] = {const_cast<unsigned char*>(piece.text), piece.n};
        parts[count++] = {piece.mac, sizeof piece.mac};
        total += static_cast<std::int64_t>(piece.n + TAG_BYTES);
    }
    p.piece_count = 0;
    iovec* at = parts;
    while (count > 0) {
        ssize_t k = ::writev(p.fd, at, count);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            if (k == 0) errno = EIO;
            return false;
        }
        auto left = static_cast<std::size_t>(k);
        while (count > 0 && left >= at->iov_len) {
            left -= at->iov_len;
            ++at;
            --count;
        }
        if (count > 0) {
            at->iov_base = static_cast<char*>(at->iov_base) + left;
            at->iov_len -= left;
        }
    }
    p.written.fetch_add(total);
    return true;
}

// Opens the sealed chunk of in_length bytes into out: false when it is not
// authentic, and then nothing of it is left in out.
bool open_piece(CipherPipe& p, const unsigned char* in, std::size_t in_length, unsigned char* out,
                unsigned char& tag) {
    if (in_length < TAG_BYTES) return false;
    std::size_t n = in_length - TAG_BYTES;
    if (fast_for(p, n)) {
        // The tag block's enciphered text beyond its first byte is its key stream.
        static const unsigned char zeros[64] = {};
        unsigned char block[64];
        crypto_stream_chacha20_ietf_xor_ic(block, zeros, sizeof block, p.stream.nonce, 1,
                                           p.stream.k);
        tag = in[0] ^ block[0];
        block[0] = in[0];
        int length = 0;
        const unsigned char* mac = in + 1 + n;
        bool ok = fast_pass(p, 0, block, in + 1, out, n) &&
                  p.fast->control(p.context, EVP_CTRL_AEAD_SET_TAG, 16,
                                  const_cast<unsigned char*>(mac)) == 1 &&
                  p.fast->final(p.context, block, &length) == 1;
        sodium_memzero(block, sizeof block);
        if (!ok) {
            sodium_memzero(out, n);
            return false;
        }
        advance(p.stream, mac, tag);
    } else if (crypto_secretstream_xchacha20poly1305_pull(&p.stream, out, nullptr, &tag, in,
                                                          in_length, p.first ? p.prefix : nullptr,
                                                          p.first ? PREFIX : 0) != 0) {
        return false;
    }
    p.first = false;
    return true;
}

// Blocks a step of the writing is done with, to go back to the spares.
struct Freed {
    char* block[2];
    int n = 0;
    void add(char* b) { block[n++] = b; }
};

// Enciphers and writes a block of n bytes of text, each chunk in place. A
// chunk is sealed as soon as text is known to follow it; a full chunk at the
// end of the block waits in the block (which is then held) for the next one
// or the end of the stream. False with errno kept when a write fails.
bool take_block(CipherPipe& p, char* block, std::size_t n, Freed& freed) {
    unsigned char* carry = p.room->carry;
    auto* data = reinterpret_cast<unsigned char*>(block);
    bool ok = true;
    if (p.pending != nullptr) {
        ok = seal_piece(p, p.pending, CIPHER_CHUNK, TAG_MESSAGE) && write_pieces(p);
        if (p.pending == carry) p.carry_used = 0;
        p.pending = nullptr;
        if (p.held != nullptr) freed.add(p.held);
        p.held = nullptr;
    }
    if (ok && p.carry_used > 0) {
        // The chunk begun by an earlier block is filled up first.
        std::size_t k = std::min(CIPHER_CHUNK - p.carry_used, n);
        std::memcpy(carry + p.carry_used, data, k);
        p.carry_used += k;
        data += k;
        n -= k;
        if (n == 0) {
            if (p.carry_used == CIPHER_CHUNK) p.pending = carry;
            freed.add(block);
            return true;
        }
        ok = seal_piece(p, carry, CIPHER_CHUNK, TAG_MESSAGE) && write_pieces(p);
        p.carry_used = 0;
    }
    while (ok && n > CIPHER_CHUNK) {
        if (p.piece_count == MAX_PIECES) ok = write_pieces(p);
        ok = ok && seal_piece(p, data, CIPHER_CHUNK, TAG_MESSAGE);
        data += CIPHER_CHUNK;
        n -= CIPHER_CHUNK;
    }
    // Out before the block can be used again.
    ok = ok && write_pieces(p);
    if (ok && n == CIPHER_CHUNK) {
        p.pending = data;
        p.held = block;
        return true;
    }
    if (ok) {
        std::memcpy(carry, data, n);
        p.carry_used = n;
    }
    p.piece_count = 0;
    freed.add(block);
    return ok;
}

// Seals the last chunk and writes it.
bool seal_last(CipherPipe& p, Freed& freed) {
    unsigned char* text = p.pending != nullptr ? p.pending : p.room->carry;
    std::size_t n = p.pending != nullptr ? CIPHER_CHUNK : p.carry_used;
    bool ok = seal_piece(p, text, n, TAG_FINAL) && write_pieces(p);
    p.piece_count = 0;
    p.pending = nullptr;
    p.carry_used = 0;
    if (p.held != nullptr) freed.add(p.held);
    p.held = nullptr;
    return ok;
}

// Called with the lock held when the worker runs.
void add_spares(CipherPipe& p, Freed& freed) {
    for (int i = 0; i < freed.n; ++i) p.spares[p.spare_count++] = freed.block[i];
    freed.n = 0;
}

// The writing thread: takes the blocks handed over in order, then the end.
void write_loop(CipherPipe* p) {
    Freed freed;
    bool ok = true;
    int error = 0;
    std::unique_lock<std::mutex> lock(p->mutex);
    for (;;) {
        p->to_worker.wait(lock, [&] { return p->stopping || p->job_count > 0 || p->finishing; });
        if (p->stopping) return;
        bool last = p->job_count == 0;
        WriteJob job{};
        if (!last) {
            job = p->jobs[0];
            for (std::size_t i = 1; i < p->job_count; ++i) p->jobs[i - 1] = p->jobs[i];
            --p->job_count;
        }
        lock.unlock();
        if (last) {
            ok = ok && seal_last(*p, freed);
        } else if (ok) {
            ok = take_block(*p, job.block, job.n, freed);
        } else {
            // After a failure the text goes nowhere.
            freed.add(job.block);
        }
        if (!ok && error == 0) error = errno != 0 ? errno : EIO;
        lock.lock();
        add_spares(*p, freed);
        if (!ok && p->write_error == 0) p->write_error = error;
        if (last) p->finished = true;
        p->to_caller.notify_all();
        if (last) return;
    }
}

// Reads the next sealed chunks into the slot and opens them into the given
// place (the slot's own when null): each one is authenticated before its
// text is kept, and the slot says how the stream goes on after the text.
void fill_slot(CipherPipe& p, ReadSlot& s, unsigned char* into) {
    if (into == nullptr) into = s.plain;
    s.length = 0;
    s.error = 0;
    ssize_t got = read_full(p.fd, s.sealed, sizeof s.sealed);
    if (got < 0) {
        s.error = errno;
        s.end = SLOT_FAILED;
        return;
    }
    auto total = static_cast<std::size_t>(got);
    std::size_t at = 0;
    while (at < total) {
        std::size_t piece = std::min(SEALED_CHUNK, total - at);
        unsigned char tag = 0;
        if (!open_piece(p, s.sealed + at, piece, into + s.length, tag)) {
            s.end = SLOT_REFUSED;
            return;
        }
        at += piece;
        s.length += piece - TAG_BYTES;
        if (tag == TAG_FINAL) {
            // Nothing may follow the last chunk.
            s.end = SLOT_END;
            if (at < total) {
                s.end = SLOT_REFUSED;
            } else if (total == sizeof s.sealed) {
                unsigned char extra;
                ssize_t more = read_full(p.fd, &extra, 1);
                if (more < 0) s.error = errno;
                if (more != 0) s.end = more < 0 ? SLOT_FAILED : SLOT_REFUSED;
            }
            return;
        }
        // A short chunk that is not the last: the file was cut short.
        if (tag != TAG_MESSAGE || piece != SEALED_CHUNK) {
            s.end = SLOT_REFUSED;
            return;
        }
    }
    // A file that ends without its last chunk was cut short too.
    s.end = total == sizeof s.sealed ? SLOT_MORE : SLOT_REFUSED;
}

// The reading thread: fills the slots in turn, as the reader gives them back.
void read_loop(CipherPipe* p) {
    for (std::uint64_t i = 0;; ++i) {
        {
            std::unique_lock<std::mutex> lock(p->mutex);
            p->to_worker.wait(lock, [&] { return p->stopping || i - p->released < READ_SLOTS; });
            if (p->stopping) return;
        }
        ReadSlot& s = p->slots[i % READ_SLOTS];
        fill_slot(*p, s, nullptr);
        bool last = s.end != SLOT_MORE;
        {
            std::lock_guard<std::mutex> lock(p->mutex);
            p->filled = i + 1;
        }
        p->to_caller.notify_one();
        if (last) return;
    }
}

// Starts the thread of a stream, with every signal blocked in it: signals
// stay with the main thread, whose waits they must interrupt. Without a
// thread the steps run on the caller's.
void start_worker(CipherPipe& p, void (*loop)(CipherPipe*)) {
    p.stopping = false;
    p.threaded = false;
    if (!wants_thread()) return;
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    try {
        p.worker = std::thread(loop, &p);
        p.threaded = true;
    } catch (const std::system_error&) {
        p.threaded = false;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

ssize_t refuse(CipherPipe& p) {
    p.failed = true;
    message("[Wrong key or damaged file]");
    errno = EBADMSG;
    return -1;
}

}  // namespace

// A typed key longer than MAX_KEY is cut to that length. Without derive_now the derivation waits
// until a read, a write or cipher_key_ready needs it. The caller owns the result.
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
    // No key at all counts as ready, so callers need not test for one first.
    if (k == nullptr || k->derived) return true;
    if (derive_fresh(k)) return true;
    message("%%Out of memory deriving the key");
    return false;
}

// A null result means there was no key to copy or no memory for the copy. The derived key is
// copied too, so the slow derivation is not repeated.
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

// The buffer takes ownership of the key and frees the one it held. Setting the same key again must
// return early, or it would be freed and then stored.
void set_buffer_key(Buffer* b, CipherKey* key) {
    if (b->crypt_key == key) return;
    free_cipher_key(b->crypt_key);
    b->crypt_key = key;
}

void wipe_text(std::string& text) {
    // Clears the capacity, not just the size, so that remains of a longer earlier text in the same
    // storage go too.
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

// Call before cipher_begin_write, which puts the record's current salt in the header. A salt
// without a file is claimed by this name, and the same name keeps its salt, so saving again needs
// no derivation. After a save to one name, saving under another derives a fresh salt and key.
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

// Claims the salt just read for its file, so that saving back to the same name reuses the derived
// key.
void cipher_salt_read_from(CipherKey* k, std::string_view file_name) {
    if (k != nullptr && k->derived) set_salt_file(k, file_name);
}

bool file_is_enciphered(std::string_view file_name) {
    std::string name(file_name);
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO.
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
    // Six of the eight positions must match, so up to two changed bytes still count as enciphered.
    // cipher_begin_read then demands an exact match and refuses such a file instead of showing it
    // as plain text.
    int same = 0;
    for (std::size_t i = 0; i < sizeof MAGIC; ++i)
        same += static_cast<unsigned char>(bytes[i]) == MAGIC[i];
    return same >= 6;
}

CipherStream::CipherStream() : pipe_(nullptr) {}

CipherStream::~CipherStream() {
    if (pipe_ == nullptr) return;
    stop();
    CipherPipe& p = *pipe_;
    // Everything here held text or the stream's state.
    for (std::size_t i = 0; i < p.slots_touched; ++i) sodium_memzero(&p.slots[i], sizeof(ReadSlot));
    if (p.room != nullptr) sodium_memzero(p.room.get(), sizeof(WriteRoom));
    // Freeing the context wipes the key it holds.
    if (p.context != nullptr) chunk_cipher_free(p.context);
    for (std::size_t i = 0; i < p.spare_count; ++i) {
        sodium_memzero(p.spares[i], p.block_size);
        delete[] p.spares[i];
    }
    sodium_memzero(&p.stream, sizeof p.stream);
    delete pipe_;
}

void CipherStream::stop() {
    if (pipe_ == nullptr) return;
    CipherPipe& p = *pipe_;
    if (p.threaded) {
        {
            std::lock_guard<std::mutex> lock(p.mutex);
            p.stopping = true;
        }
        p.to_worker.notify_all();
        p.worker.join();
        p.threaded = false;
    }
    p.slots_touched =
        std::max<std::size_t>(p.slots_touched, std::min<std::uint64_t>(p.filled, READ_SLOTS));
    // The blocks still handed over come back empty.
    for (std::size_t i = 0; i < p.job_count; ++i) p.spares[p.spare_count++] = p.jobs[i].block;
    p.job_count = 0;
    if (p.held != nullptr) p.spares[p.spare_count++] = p.held;
    p.held = nullptr;
    p.pending = nullptr;
    if (p.room != nullptr && !p.finished) {
        p.finished = true;
        if (p.write_error == 0) p.write_error = ECANCELED;
    }
}

bool CipherStream::refused() const { return pipe_ != nullptr && pipe_->failed; }

CipherStart CipherStream::begin_read(int fd, CipherKey* k) {
    if (pipe_ == nullptr) pipe_ = new CipherPipe;
    stop();
    CipherPipe& p = *pipe_;
    p.fd = fd;
    p.failed = false;
    p.first = true;
    p.filled = p.released = 0;
    p.holding = false;
    p.direct = false;
    p.taken = 0;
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
        p.failed = true;
        return CIPHER_FAILED;
    }
    std::uint32_t ops = get_u32(header + 10);
    std::uint32_t memory_kib = get_u32(header + 14);
    std::size_t memory = static_cast<std::size_t>(memory_kib) * 1024;
    whole = whole && ops >= crypto_pwhash_OPSLIMIT_MIN && ops <= MAX_OPS &&
            memory >= crypto_pwhash_MEMLIMIT_MIN && memory <= MAX_MEMORY;
    if (!whole || k == nullptr || !sodium_started()) return refuse(p), CIPHER_FAILED;
    bool same = k->derived && k->ops == ops && k->memory_kib == memory_kib &&
                sodium_memcmp(k->salt, header + 18, SALT_BYTES) == 0;
    if (!same && !derive(k, header + 18, ops, memory_kib)) {
        message("%%Out of memory deriving the key");
        p.failed = true;
        return CIPHER_FAILED;
    }
    std::memcpy(p.prefix, header, PREFIX);
    if (crypto_secretstream_xchacha20poly1305_init_pull(&p.stream, header + PREFIX, k->key) != 0)
        return refuse(p), CIPHER_FAILED;
    if (p.slots == nullptr) p.slots.reset(new ReadSlot[READ_SLOTS]);
    choose_cipher(p);
    // The thread reads ahead from now on.
    start_worker(p, read_loop);
    return CIPHER_STREAM;
}

ssize_t CipherStream::read(char* out, std::size_t n) {
    CipherPipe& p = *pipe_;
    if (p.failed) {
        errno = EBADMSG;
        return -1;
    }
    std::size_t given = 0;
    while (given < n) {
        if (!p.holding) {
            ReadSlot& next = p.slots[p.released % READ_SLOTS];
            p.direct = false;
            if (p.threaded) {
                std::unique_lock<std::mutex> lock(p.mutex);
                p.to_caller.wait(lock, [&] { return p.filled > p.released; });
            } else {
                // Alone, the chunks are opened straight into the caller's
                // block when they fit: the text is never copied.
                p.direct = n - given >= sizeof next.plain;
                fill_slot(p, next,
                          p.direct ? reinterpret_cast<unsigned char*>(out + given) : nullptr);
                ++p.filled;
            }
            p.holding = true;
            p.taken = 0;
            if (p.direct) {
                p.taken = next.length;
                given += next.length;
            }
        }
        ReadSlot& s = p.slots[p.released % READ_SLOTS];
        std::size_t k = std::min(s.length - p.taken, n - given);
        if (k > 0) std::memcpy(out + given, s.plain + p.taken, k);
        p.taken += k;
        given += k;
        if (p.taken < s.length) break;
        if (s.end == SLOT_MORE) {
            {
                std::lock_guard<std::mutex> lock(p.mutex);
                ++p.released;
                p.holding = false;
            }
            p.to_worker.notify_one();
            continue;
        }
        // The stream's last slot stays held: what it ends with is said once
        // its text has gone out.
        if (s.end == SLOT_END || given > 0) break;
        if (s.end == SLOT_REFUSED) return refuse(p);
        errno = s.error;
        return -1;
    }
    return static_cast<ssize_t>(given);
}

// Empty text still takes one chunk, the final one: 58 header bytes plus 17 for the tag give 75.
// CIPHER_CHUNK bytes also take one chunk, and one byte more takes two.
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
    if (pipe_ == nullptr) pipe_ = new CipherPipe;
    stop();
    CipherPipe& p = *pipe_;
    p.fd = fd;
    p.failed = false;
    if (p.room == nullptr) p.room = std::make_unique<WriteRoom>();
    unsigned char header[CIPHER_HEADER_SIZE];
    write_prefix(header, k);
    p.first = true;
    p.carry_used = 0;
    p.piece_count = 0;
    p.finishing = p.finished = false;
    p.write_started = false;
    p.write_error = 0;
    p.written = 0;
    std::memcpy(p.prefix, header, PREFIX);
    crypto_secretstream_xchacha20poly1305_init_push(&p.stream, header + PREFIX, k->key);
    choose_cipher(p);
    if (!write_all(fd, header, sizeof header)) return false;
    p.written = static_cast<std::int64_t>(sizeof header);
    return true;
}

bool CipherStream::write_block(std::unique_ptr<char[]>& block, std::size_t n, std::size_t size) {
    CipherPipe& p = *pipe_;
    // Text after the last chunk would be lost: it is refused.
    if (n > 0 && p.finished) {
        errno = p.write_error != 0 ? p.write_error : EPIPE;
        return false;
    }
    std::unique_lock<std::mutex> lock(p.mutex, std::defer_lock);
    if (n > 0) {
        p.block_size = size;
        // The thread starts with the first text: an empty file needs none.
        if (!p.write_started) start_worker(p, write_loop);
        p.write_started = true;
        if (p.threaded) {
            lock.lock();
            p.jobs[p.job_count++] = WriteJob{block.release(), n};
            p.to_worker.notify_one();
        } else {
            Freed freed;
            char* full = block.release();
            if (p.write_error != 0) {
                freed.add(full);
            } else if (!take_block(p, full, n, freed)) {
                p.write_error = errno != 0 ? errno : EIO;
            }
            add_spares(p, freed);
        }
        // An empty block in its place: a spare, a new one, or the next one
        // the thread is done with.
        char* empty = nullptr;
        while (empty == nullptr) {
            if (p.spare_count > 0) {
                empty = p.spares[--p.spare_count];
            } else if (p.blocks < WRITE_BLOCKS) {
                empty = new char[size];
                ++p.blocks;
            } else {
                p.to_caller.wait(lock);
            }
        }
        block.reset(empty);
    } else if (p.threaded) {
        lock.lock();
    }
    if (p.write_error != 0) {
        errno = p.write_error;
        return false;
    }
    return true;
}

bool CipherStream::finish() {
    CipherPipe& p = *pipe_;
    if (!p.finished) {
        if (p.threaded) {
            std::unique_lock<std::mutex> lock(p.mutex);
            p.finishing = true;
            p.to_worker.notify_one();
            p.to_caller.wait(lock, [&] { return p.finished; });
        } else {
            Freed freed;
            if (p.write_error == 0 && !seal_last(p, freed))
                p.write_error = errno != 0 ? errno : EIO;
            add_spares(p, freed);
            p.finished = true;
        }
        stop();
    }
    if (p.write_error != 0) {
        errno = p.write_error;
        return false;
    }
    return true;
}

std::int64_t CipherStream::bytes_written() const {
    return pipe_ == nullptr ? 0 : pipe_->written.load();
}

bool emergency_cipher_ready(const Buffer* b) {
    return b->crypt_key != nullptr && b->crypt_key->emergency_ready;
}

bool emergency_cipher_begin(int fd, const Buffer* b) {
    if (!emergency_cipher_ready(b)) return false;
    CipherKey* k = b->crypt_key;
    // Cleared before anything is sent, since using the stream twice would repeat its nonces. A
    // further emergency copy is refused until prepare_emergency runs again, after a derivation or
    // in a copied key.
    k->emergency_ready = false;
    // The stream stays inside the key record, so the buffer's key must not be freed before
    // emergency_cipher_finish.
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

bool emergency_cipher_finish(int fd) { return seal(fd, emergency, TAG_FINAL); }

void reset_cipher_state() {
    emergency.stream = nullptr;
    cipher_fast_derivation = false;
    cipher_way = CIPHER_AUTO;
    cipher_library_only = false;
}

const StateReset cipher_state_reset{Floor::FILES, "cipher", reset_cipher_state};

}  // namespace kelva
