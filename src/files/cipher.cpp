#include "files/cipher.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sodium.h>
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

// The writing side of a stream: its state, the chunk being filled and the
// sealed chunks waiting to go out a few at a time. Every field starts at
// zero, so that the emergency copy's costs the start-up nothing: it stays
// untouched zero pages until used.
struct Sealer {
    Stream* stream = nullptr;
    unsigned char prefix[PREFIX];
    // The first chunk carries the header's prefix as data.
    bool first = false;
    unsigned char plain[CIPHER_CHUNK];
    std::size_t used = 0;  // bytes collected in plain
    unsigned char out[4 * SEALED_CHUNK];
    std::size_t out_used = 0;
    // Bytes written, counted for the writer (none for the emergency copy).
    std::atomic<std::int64_t>* count = nullptr;
};

namespace {

// Reading: the sealed chunks of one system call and their plain text.
constexpr std::size_t READ_BATCH = FILE_BLOCK_SIZE / CIPHER_CHUNK;
// Slots the reading thread may fill ahead of the reader.
constexpr std::size_t READ_SLOTS = 3;
// Writing: the blocks the writer and the writing thread share, the writer's
// own included.
constexpr std::size_t WRITE_BLOCKS = 4;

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

}  // namespace

// A stream read or written, with the thread that does its ciphering. The
// stream's state belongs to that thread while it runs; everything the two
// threads share is guarded by the mutex.
struct CipherPipe {
    int fd = -1;
    Stream stream{};
    std::thread worker;
    bool threaded = false;  // the worker runs (else its steps run on the caller's thread)
    std::mutex mutex;
    std::condition_variable to_worker;
    std::condition_variable to_caller;
    bool stopping = false;

    // Reading.
    unsigned char prefix[PREFIX];
    bool first = false;
    std::unique_ptr<ReadSlot[]> slots;
    std::uint64_t filled = 0;    // slots made ready
    std::uint64_t released = 0;  // slots given back by the reader
    bool holding = false;        // the reader is emptying slot `released`
    std::size_t taken = 0;       // bytes of that slot handed out
    bool failed = false;         // the stream was refused

    // Writing.
    std::unique_ptr<Sealer> sealer;
    WriteJob jobs[WRITE_BLOCKS];  // blocks handed over, oldest first
    std::size_t job_count = 0;
    char* spares[WRITE_BLOCKS];  // empty blocks
    std::size_t spare_count = 0;
    std::size_t blocks = 1;  // blocks in use, wherever they are (the writer's first)
    std::size_t block_size = 0;
    // The last full chunk handed over, not sealed until it is known whether
    // it is the stream's last; held is the block it lies in, if not plain.
    const unsigned char* pending = nullptr;
    char* held = nullptr;
    bool write_started = false;
    bool finishing = false;
    bool finished = false;
    int write_error = 0;
    std::atomic<std::int64_t> written{0};
    std::size_t slots_touched = 0;  // slots that have held text, to be wiped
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

// The emergency copy's stream, apart from every writer's: a signal may cut a
// save short.
Sealer emergency;

bool write_out_sealed(int fd, Sealer& s) {
    std::size_t n = s.out_used;
    s.out_used = 0;
    if (!write_all(fd, s.out, n)) return false;
    if (s.count != nullptr) s.count->fetch_add(static_cast<std::int64_t>(n));
    return true;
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

// Blocks a step of the writing is done with, to go back to the spares.
struct Freed {
    char* block[2];
    int n = 0;
    void add(char* b) { block[n++] = b; }
};

// Enciphers and writes a block of n bytes of text. Every chunk is sealed as
// soon as text is known to follow it; a full chunk at the end of the block
// waits in the block (which is then held) for the next one or the end of the
// stream. False with errno kept when a write fails.
bool take_block(CipherPipe& p, char* block, std::size_t n, Freed& freed) {
    Sealer& s = *p.sealer;
    const auto* data = reinterpret_cast<const unsigned char*>(block);
    if (p.pending != nullptr) {
        bool ok = seal_from(p.fd, s, p.pending, CIPHER_CHUNK, TAG_MESSAGE);
        if (p.pending == s.plain) s.used = 0;
        p.pending = nullptr;
        if (p.held != nullptr) freed.add(p.held);
        p.held = nullptr;
        if (!ok) {
            freed.add(block);
            return false;
        }
    }
    if (s.used > 0) {
        // The chunk begun by an earlier block is filled up first.
        std::size_t k = std::min(CIPHER_CHUNK - s.used, n);
        std::memcpy(s.plain + s.used, data, k);
        s.used += k;
        data += k;
        n -= k;
        if (s.used == CIPHER_CHUNK && n == 0) p.pending = s.plain;
        if (n == 0) {
            freed.add(block);
            return true;
        }
        if (!seal(p.fd, s, TAG_MESSAGE)) {
            freed.add(block);
            return false;
        }
    }
    while (n > CIPHER_CHUNK) {
        if (!seal_from(p.fd, s, data, CIPHER_CHUNK, TAG_MESSAGE)) {
            freed.add(block);
            return false;
        }
        data += CIPHER_CHUNK;
        n -= CIPHER_CHUNK;
    }
    if (n == CIPHER_CHUNK) {
        p.pending = data;
        p.held = block;
        return true;
    }
    std::memcpy(s.plain, data, n);
    s.used = n;
    freed.add(block);
    return true;
}

// Seals the last chunk and writes out what waits.
bool seal_last(CipherPipe& p, Freed& freed) {
    Sealer& s = *p.sealer;
    if (p.pending == nullptr) return seal(p.fd, s, TAG_FINAL);
    bool ok = seal_from(p.fd, s, p.pending, CIPHER_CHUNK, TAG_FINAL);
    p.pending = nullptr;
    s.used = 0;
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

// Reads the next sealed chunks into the slot and opens them: each one is
// authenticated before its text is kept, and the slot says how the stream
// goes on after the text.
void fill_slot(CipherPipe& p, ReadSlot& s) {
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
        unsigned long long length = 0;
        unsigned char tag = 0;
        if (piece < TAG_BYTES ||
            crypto_secretstream_xchacha20poly1305_pull(
                &p.stream, s.plain + s.length, &length, &tag, s.sealed + at, piece,
                p.first ? p.prefix : nullptr, p.first ? PREFIX : 0) != 0) {
            s.end = SLOT_REFUSED;
            return;
        }
        p.first = false;
        at += piece;
        s.length += static_cast<std::size_t>(length);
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
        fill_slot(*p, s);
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

CipherStream::CipherStream() : pipe_(nullptr) {}

CipherStream::~CipherStream() {
    if (pipe_ == nullptr) return;
    stop();
    CipherPipe& p = *pipe_;
    // Everything here held text or the stream's state.
    for (std::size_t i = 0; i < p.slots_touched; ++i) sodium_memzero(&p.slots[i], sizeof(ReadSlot));
    if (p.sealer != nullptr) sodium_memzero(p.sealer.get(), sizeof(Sealer));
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
    if (p.sealer != nullptr && !p.finished) {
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
            if (p.threaded) {
                std::unique_lock<std::mutex> lock(p.mutex);
                p.to_caller.wait(lock, [&] { return p.filled > p.released; });
            } else if (p.filled == p.released) {
                fill_slot(p, p.slots[p.released % READ_SLOTS]);
                ++p.filled;
            }
            p.holding = true;
            p.taken = 0;
        }
        ReadSlot& s = p.slots[p.released % READ_SLOTS];
        std::size_t k = std::min(s.length - p.taken, n - given);
        std::memcpy(out + given, s.plain + p.taken, k);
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
    if (p.sealer == nullptr) p.sealer = std::make_unique<Sealer>();
    Sealer& s = *p.sealer;
    unsigned char header[CIPHER_HEADER_SIZE];
    write_prefix(header, k);
    s.stream = &p.stream;
    s.first = true;
    s.used = 0;
    s.out_used = 0;
    s.count = &p.written;
    p.finishing = p.finished = false;
    p.write_started = false;
    p.write_error = 0;
    p.written = 0;
    std::memcpy(s.prefix, header, PREFIX);
    crypto_secretstream_xchacha20poly1305_init_push(&p.stream, header + PREFIX, k->key);
    if (!write_all(fd, header, sizeof header)) return false;
    p.written = static_cast<std::int64_t>(sizeof header);
    return true;
}

bool CipherStream::write_block(std::unique_ptr<char[]>& block, std::size_t n, std::size_t size) {
    CipherPipe& p = *pipe_;
    std::unique_lock<std::mutex> lock(p.mutex, std::defer_lock);
    if (n > 0 && !p.finished) {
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

bool emergency_cipher_finish(int fd) { return seal(fd, emergency, TAG_FINAL); }

void reset_cipher_state() {
    emergency.stream = nullptr;
    cipher_fast_derivation = false;
}

const StateReset cipher_state_reset{Floor::FILES, "cipher", reset_cipher_state};

}  // namespace kelva
