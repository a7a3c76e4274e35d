#include "files/journal_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

#include "text/records.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KELVA_X86 1  // the CRC instruction and the vector code, by target attributes
// GCC warns of the vector headers' own deliberately undefined values.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <nmmintrin.h>
// The C library has already asked the processor what it can do: reading its
// answer spares every start the compiler runtime's own round of questions,
// which a virtual machine answers slowly. (The header is C that clang will
// not read as C++; clang builds ask the processor themselves.)
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#define KELVA_CPU_HAS(glibc_name, gcc_name) CPU_FEATURE_ACTIVE(glibc_name)
#else
#define KELVA_CPU_HAS(glibc_name, gcc_name) __builtin_cpu_supports(gcc_name)
#endif
#else
#define KELVA_X86 0
#endif

namespace kelva {

namespace {

// Shifting instead of copying memory fixes the byte order on every machine: 0x0102 is written as
// 02 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
    char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(b, 4);
}

void put_u64(std::string& out, std::uint64_t v) {
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(b, 8);
}

// Overwrites four bytes that must already be in the string; frame uses it to fill in the places it
// left empty.
void set_u32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_text(std::string& out, std::string_view s) {
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

void put_lines(std::string& out, const JournalRecord& r, std::string_view text) {
    put_text(out, text);
    put_u32(out, static_cast<std::uint32_t>(r.breaks.size()));
    for (std::uint32_t b : r.breaks) put_u32(out, b);
    out += static_cast<char>(r.ends.empty() ? 0 : 1);
    for (std::uint8_t e : r.ends) out += static_cast<char>(e);
}

// Reads fields off the body of one record; any read past its end fails the
// whole record.
struct Reader {
    // What is still unread, as a view: the bytes behind it must outlive the reader.
    std::string_view bytes;
    bool ok = true;

    // A failure sticks: once ok is false every later take fails too and number gives 0. So a
    // decoder can read all its fields in a row and test ok once at the end.
    bool take(std::size_t n, std::string_view& out) {
        if (!ok || bytes.size() < n) return ok = false;
        out = bytes.substr(0, n);
        bytes.remove_prefix(n);
        return true;
    }
    // Builds the value from the last byte down, the reverse of put_u32: 02 01 00 00 runs through
    // 0, 0 and 1 to 0x0102. Width is at most 8.
    std::uint64_t number(int width) {
        std::string_view raw;
        if (!take(static_cast<std::size_t>(width), raw)) return 0;
        std::uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(raw[static_cast<std::size_t>(i)]);
        return v;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::uint64_t u64() { return number(8); }
    std::string text() {
        std::uint32_t n = u32();
        std::string_view raw;
        if (!take(n, raw)) return {};
        return std::string(raw);
    }
    void lines(JournalRecord& r) {
        r.text = text();
        std::uint32_t n = u32();
        // The count is checked before anything is reserved for it, so a damaged one cannot ask for
        // gigabytes: with 12 bytes left at most 3 breaks can follow. Dividing the bytes left
        // avoids the 32-bit overflow that multiplying n by 4 could bring.
        if (!ok || n > bytes.size() / 4) {
            ok = false;
            return;
        }
        r.breaks.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t at = u32();
            // Breaks must lie inside the text and ascend strictly: in a text of 5 bytes 2 then 4
            // passes, while 2 then 2, or a 5, fails the record. The loop still runs to its end,
            // which the check of n above keeps short.
            if (at >= r.text.size() || (!r.breaks.empty() && at <= r.breaks.back())) ok = false;
            r.breaks.push_back(at);
        }
        std::uint64_t has_ends = number(1);
        if (has_ends > 1) ok = false;
        if (has_ends == 1) {
            std::string_view raw;
            if (!take(n, raw)) return;
            for (char c : raw) {
                auto e = static_cast<std::uint8_t>(c);
                if (e > 3) ok = false;
                r.ends.push_back(e);
            }
        }
    }
};

// Writes the frame around a body that encode_body appends.
template <typename Body>
void frame(JournalKind kind, std::string& out, Body encode_body) {
    // The frame may start anywhere in out, since encode_header has the magic in front of it and
    // records can be appended one after another. All places are therefore counted from start.
    std::size_t start = out.size();
    put_u32(out, 0);
    put_u32(out, 0);
    out += static_cast<char>(kind);
    encode_body(out);
    // Taken only after the body is complete, because appending may move the string's storage.
    // Writing the length and checksum afterwards changes bytes in place and leaves the view valid;
    // the 8 skipped bytes are those two fields, which the checksum does not cover.
    std::string_view payload(out.data() + start + 8, out.size() - start - 8);
    set_u32(out, start, static_cast<std::uint32_t>(payload.size()));
    set_u32(out, start + 4, journal_checksum(payload));
}

// Reads the fields in the very order encode_header writes them; nothing in the bytes names a
// field, so the two must change together. Fields are filled in as they are read, so after a
// failure h may be half new.
bool decode_header(std::string_view body, JournalHeader& h) {
    Reader r{body};
    h.path = r.text();
    h.device = r.u64();
    h.inode = r.u64();
    h.size = static_cast<std::int64_t>(r.u64());
    h.mtime_sec = static_cast<std::int64_t>(r.u64());
    h.mtime_nsec = static_cast<std::int64_t>(r.u64());
    h.text_hash = r.u64();
    h.buffer_name = r.text();
    h.pid = static_cast<std::int64_t>(r.u64());
    h.host = r.text();
    h.time = static_cast<std::int64_t>(r.u64());
    return r.ok && r.bytes.empty();
}

bool decode_record(JournalKind kind, std::string_view body, JournalRecord& rec) {
    Reader r{body};
    rec.kind = kind;
    switch (kind) {
        case JOURNAL_INSERT:
            rec.line_no = static_cast<std::int32_t>(r.u32());
            rec.offset = static_cast<std::int32_t>(r.u32());
            r.lines(rec);
            break;
        case JOURNAL_DELETE:
            rec.line_no = static_cast<std::int32_t>(r.u32());
            rec.offset = static_cast<std::int32_t>(r.u32());
            rec.count = static_cast<std::int64_t>(r.u64());
            break;
        case JOURNAL_ENDING:
            rec.line_no = static_cast<std::int32_t>(r.u32());
            rec.count = static_cast<std::int64_t>(r.number(1));
            if (rec.count > END_CRLF) return false;
            break;
        case JOURNAL_SNAPSHOT:
        case JOURNAL_BASE:
        case JOURNAL_MORE:
            r.lines(rec);
            break;
        default:
            return false;
    }
    return r.ok && r.bytes.empty() && rec.line_no >= 0 && rec.offset >= 0;
}

// CRC32C by table, one byte at a time; the instruction does the same sums.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<std::uint32_t, 256> crc_table = make_crc_table();

// Takes the word's lowest byte first, so a word loaded by load_le64 gives the same sum as its
// eight bytes in memory order, and the same as the 64-bit instruction in blocks_x86.
std::uint32_t crc_word_portable(std::uint32_t crc, std::uint64_t word) {
    for (int i = 0; i < 8; ++i) {
        crc = crc_table[(crc ^ word) & 0xFF] ^ (crc >> 8);
        word >>= 8;
    }
    return crc;
}

// Eight bytes as a little-endian number, whatever the machine's order.
std::uint64_t load_le64(const void* p) {
    std::uint64_t v;
    // Copied because p may have any alignment.
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

void blocks_portable(std::uint32_t lane[4], const char* p, std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i, p += 32)
        for (int k = 0; k < 4; ++k) lane[k] = crc_word_portable(lane[k], load_le64(p + 8 * k));
}

#if KELVA_X86
bool has_sse42() {
    static const bool has = KELVA_CPU_HAS(SSE4_2, "sse4.2");
    return has;
}

// The target attribute allows the instruction in this function alone, so the rest still runs on
// processors without it; callers must have tested use_hardware first. The four sums do not depend
// on each other, which lets the processor overlap them. No byte swap is needed, as x86 is
// little-endian.
__attribute__((target("sse4.2"))) void blocks_x86(std::uint32_t lane[4], const char* p,
                                                  std::size_t blocks) {
    std::uint64_t a = lane[0], b = lane[1], c = lane[2], d = lane[3];
    for (std::size_t i = 0; i < blocks; ++i, p += 32) {
        std::uint64_t w[4];
        std::memcpy(w, p, 32);
        a = _mm_crc32_u64(a, w[0]);
        b = _mm_crc32_u64(b, w[1]);
        c = _mm_crc32_u64(c, w[2]);
        d = _mm_crc32_u64(d, w[3]);
    }
    lane[0] = static_cast<std::uint32_t>(a);
    lane[1] = static_cast<std::uint32_t>(b);
    lane[2] = static_cast<std::uint32_t>(c);
    lane[3] = static_cast<std::uint32_t>(d);
}

__attribute__((target("sse4.2"))) std::uint32_t crc32c_x86(std::uint32_t crc,
                                                           std::string_view bytes) {
    std::uint64_t c = crc;
    std::size_t i = 0;
    // Whole words first, then single bytes: 21 bytes take two words and five bytes. Both give what
    // the table gives byte by byte.
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        c = _mm_crc32_u64(c, w);
    }
    auto c32 = static_cast<std::uint32_t>(c);
    for (; i < bytes.size(); ++i) c32 = _mm_crc32_u8(c32, static_cast<unsigned char>(bytes[i]));
    return c32;
}

// Set when the program starts. Code that runs before that finds it false and goes by table, with
// the same result.
bool use_hardware = has_sse42();
#else
bool use_hardware = false;
#endif

void run_blocks(std::uint32_t lane[4], const char* p, std::size_t blocks) {
#if KELVA_X86
    if (use_hardware) return blocks_x86(lane, p, blocks);
#endif
    blocks_portable(lane, p, blocks);
}

// Runs the four lanes and the length as one message of 24 bytes, 16 for the lanes and 8 for the
// length, in little-endian order so that the value is the same on every machine.
std::uint32_t crc_words(std::uint32_t crc, const std::uint32_t l[4], std::uint64_t length) {
    char bytes[24];
    for (int k = 0; k < 4; ++k) put_le32(bytes + 4 * k, l[k]);
    for (int i = 0; i < 8; ++i) bytes[16 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return crc32c(crc, std::string_view(bytes, sizeof bytes));
}

}  // namespace

std::uint32_t crc32c_portable(std::uint32_t crc, std::string_view bytes) {
    for (unsigned char b : bytes) crc = crc_table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::uint32_t crc32c(std::uint32_t crc, std::string_view bytes) {
#if KELVA_X86
    if (use_hardware) return crc32c_x86(crc, bytes);
#endif
    return crc32c_portable(crc, bytes);
}

bool crc32c_in_hardware() {
#if KELVA_X86
    return has_sse42();
#else
    return false;
#endif
}

// Asks the processor and not the current switch, so that true brings the instruction back after a
// false, and does nothing where there is none.
void crc32c_use_hardware(bool hardware) { use_hardware = hardware && crc32c_in_hardware(); }

void Checksum::add(std::string_view bytes) {
    length_ += bytes.size();
    // Tops up the block begun by earlier calls before touching whole blocks, which keeps the
    // result independent of how the input was cut. With 10 bytes carried and 100 added, 22
    // complete the block, two more blocks take 64, and 14 are carried on. Between calls carried_
    // stays below 32.
    if (carried_ > 0) {
        std::size_t take = std::min(bytes.size(), sizeof carry_ - carried_);
        std::memcpy(carry_ + carried_, bytes.data(), take);
        carried_ += take;
        bytes.remove_prefix(take);
        if (carried_ < sizeof carry_) return;
        run_blocks(lane_, reinterpret_cast<const char*>(carry_), 1);
        carried_ = 0;
    }
    std::size_t blocks = bytes.size() / sizeof carry_;
    if (blocks > 0) run_blocks(lane_, bytes.data(), blocks);
    bytes.remove_prefix(blocks * sizeof carry_);
    std::memcpy(carry_, bytes.data(), bytes.size());
    carried_ = bytes.size();
}

// The lanes, with the bytes short of a whole block run into the first, and the
// length through one more CRC: a change in any lane changes a 32-bit stretch
// of that short message, which a CRC always notices.
std::uint32_t Checksum::value() const {
    // Works on a copy of the lanes, so a value can be taken midway and more bytes added after it.
    std::uint32_t l[4];
    for (int k = 0; k < 4; ++k) l[k] = lane_[k];
    l[0] = crc32c(l[0], std::string_view(reinterpret_cast<const char*>(carry_), carried_));
    return ~crc_words(0xFFFFFFFFu, l, length_);
}

namespace {

// The text hash's constants: keys for each stripe of a block, for the
// scramble, for the start and for the finish, drawn from a fixed sequence.
constexpr std::size_t HASH_STRIPE = 64;
// The product of stripe size and count must equal the size of TextHash's carry_, as run_carry
// hashes that buffer as one block. The count must also be even, because the 512-bit code takes
// stripes in pairs.
constexpr std::size_t HASH_STRIPES = 16;  // a block of 1 KiB
// Must fit in 32 bits: the vector code multiplies by its low half only.
constexpr std::uint64_t HASH_PRIME = 0x9E3779B1u;

// Each step can be undone (a shifted xor, or a product with an odd number), so different inputs
// never give the same output.
constexpr std::uint64_t mix64(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct HashKeys {
    std::uint64_t stripe[HASH_STRIPES][8];
    std::uint64_t scramble[8];
    std::uint64_t start[8];
    std::uint64_t finish[8];
};

// The keys are handed out in the order of the loops below, 128 for the stripes and 8 for each of
// the other three sets. Changing the start, the step or that order changes every hash, and the
// text_hash in a journal already written would no longer match its file.
constexpr HashKeys make_hash_keys() {
    HashKeys k{};
    std::uint64_t state = 0x4B656C7661546578ull;
    auto next = [&state] {
        state += 0x9E3779B97F4A7C15ull;
        return mix64(state);
    };
    for (auto& stripe : k.stripe)
        for (std::uint64_t& v : stripe) v = next();
    for (std::uint64_t& v : k.scramble) v = next();
    for (std::uint64_t& v : k.start) v = next();
    for (std::uint64_t& v : k.finish) v = next();
    return k;
}
// The alignment is needed: the vector code reads the stripe and scramble keys with aligned loads,
// which fault on other addresses. Every row is 64 bytes, so aligning the whole aligns each.
alignas(64) constexpr HashKeys hash_keys = make_hash_keys();

// Each lane adds the product of its word's halves (after its key) and the
// word of its neighbour.
void hash_stripe(std::uint64_t lane[8], const unsigned char* p, const std::uint64_t key[8]) {
    std::uint64_t w[8];
    for (int l = 0; l < 8; ++l) w[l] = load_le64(p + 8 * l);
    for (int l = 0; l < 8; ++l) {
        std::uint64_t x = w[l] ^ key[l];
        // The neighbour's plain word keeps input from being lost when a product is zero: if the
        // low half of x is 0 its high half has no effect here, but w[l] still reaches lane l ^ 1.
        // Sums wrap at 64 bits.
        lane[l] += (x & 0xFFFFFFFFu) * (x >> 32) + w[l ^ 1];
    }
}

void hash_scramble(std::uint64_t lane[8]) {
    for (int l = 0; l < 8; ++l) {
        std::uint64_t a = lane[l];
        a ^= a >> 47;
        a ^= hash_keys.scramble[l];
        lane[l] = a * HASH_PRIME;
    }
}

void hash_blocks_portable(std::uint64_t lane[8], const unsigned char* p, std::size_t blocks) {
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t s = 0; s < HASH_STRIPES; ++s, p += HASH_STRIPE)
            hash_stripe(lane, p, hash_keys.stripe[s]);
        hash_scramble(lane);
    }
}

#if KELVA_X86
// The same sums, a stripe at a time in one 512-bit or two 256-bit registers,
// the stripes of a block in two interleaved sums so that their additions
// overlap; 64-bit multiplication by the 32-bit prime from two 32-bit products.
__attribute__((target("avx512f"))) void hash_blocks_512(std::uint64_t lane[8],
                                                        const unsigned char* p,
                                                        std::size_t blocks) {
    __m512i acc = _mm512_loadu_si512(lane);
    const __m512i scramble = _mm512_load_si512(hash_keys.scramble);
    const __m512i prime = _mm512_set1_epi64(static_cast<long long>(HASH_PRIME));
    __m512i key[HASH_STRIPES];
    for (std::size_t s = 0; s < HASH_STRIPES; ++s) key[s] = _mm512_load_si512(hash_keys.stripe[s]);
    for (std::size_t b = 0; b < blocks; ++b, p += HASH_STRIPE * HASH_STRIPES) {
        __m512i even = _mm512_setzero_si512();
        __m512i odd = _mm512_setzero_si512();
        for (std::size_t s = 0; s < HASH_STRIPES; s += 2) {
            __m512i w0 = _mm512_loadu_si512(p + HASH_STRIPE * s);
            __m512i w1 = _mm512_loadu_si512(p + HASH_STRIPE * (s + 1));
            __m512i x0 = _mm512_xor_si512(w0, key[s]);
            __m512i x1 = _mm512_xor_si512(w1, key[s + 1]);
            even = _mm512_add_epi64(even, _mm512_mul_epu32(x0, _mm512_srli_epi64(x0, 32)));
            odd = _mm512_add_epi64(odd, _mm512_mul_epu32(x1, _mm512_srli_epi64(x1, 32)));
            even =
                _mm512_add_epi64(even, _mm512_shuffle_epi32(w0, static_cast<_MM_PERM_ENUM>(0x4E)));
            odd = _mm512_add_epi64(odd, _mm512_shuffle_epi32(w1, static_cast<_MM_PERM_ENUM>(0x4E)));
        }
        acc = _mm512_add_epi64(acc, _mm512_add_epi64(even, odd));
        acc = _mm512_xor_si512(acc, _mm512_srli_epi64(acc, 47));
        acc = _mm512_xor_si512(acc, scramble);
        acc = _mm512_add_epi64(
            _mm512_mul_epu32(acc, prime),
            _mm512_slli_epi64(_mm512_mul_epu32(_mm512_srli_epi64(acc, 32), prime), 32));
    }
    _mm512_storeu_si512(lane, acc);
}

__attribute__((target("avx2"))) void hash_blocks_256(std::uint64_t lane[8], const unsigned char* p,
                                                     std::size_t blocks) {
    auto* out = reinterpret_cast<__m256i*>(lane);
    __m256i acc[2] = {_mm256_loadu_si256(out), _mm256_loadu_si256(out + 1)};
    const auto* scramble = reinterpret_cast<const __m256i*>(hash_keys.scramble);
    const __m256i prime = _mm256_set1_epi64x(static_cast<long long>(HASH_PRIME));
    for (std::size_t b = 0; b < blocks; ++b, p += HASH_STRIPE * HASH_STRIPES) {
        __m256i sum[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
        for (std::size_t s = 0; s < HASH_STRIPES; ++s) {
            const auto* key = reinterpret_cast<const __m256i*>(hash_keys.stripe[s]);
            for (int h = 0; h < 2; ++h) {
                __m256i w = _mm256_loadu_si256(
                    reinterpret_cast<const __m256i*>(p + HASH_STRIPE * s + 32 * h));
                __m256i x = _mm256_xor_si256(w, _mm256_load_si256(key + h));
                sum[h] = _mm256_add_epi64(sum[h], _mm256_mul_epu32(x, _mm256_srli_epi64(x, 32)));
                sum[h] = _mm256_add_epi64(sum[h], _mm256_shuffle_epi32(w, 0x4E));
            }
        }
        for (int h = 0; h < 2; ++h) {
            __m256i a = _mm256_add_epi64(acc[h], sum[h]);
            a = _mm256_xor_si256(a, _mm256_srli_epi64(a, 47));
            a = _mm256_xor_si256(a, _mm256_load_si256(scramble + h));
            acc[h] = _mm256_add_epi64(
                _mm256_mul_epu32(a, prime),
                _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), prime), 32));
        }
    }
    _mm256_storeu_si256(out, acc[0]);
    _mm256_storeu_si256(out + 1, acc[1]);
}

int widest_vectors() {
    static const int bits = KELVA_CPU_HAS(AVX512F, "avx512f") ? 512
                            : KELVA_CPU_HAS(AVX2, "avx2")     ? 256
                                                              : 0;
    return bits;
}
int hash_vector_bits = widest_vectors();
#endif

void hash_blocks(std::uint64_t lane[8], const unsigned char* p, std::size_t blocks) {
#if KELVA_X86
    if (hash_vector_bits == 512) return hash_blocks_512(lane, p, blocks);
    if (hash_vector_bits == 256) return hash_blocks_256(lane, p, blocks);
#endif
    hash_blocks_portable(lane, p, blocks);
}

}  // namespace

void text_hash_use_vectors(int bits) {
#if KELVA_X86
    // Rounds down to a width there is code for and then to what the processor has: 300 becomes
    // 256, and 1024 becomes 256 where only AVX2 is present. Below 256 the plain code runs.
    hash_vector_bits = std::min(bits >= 512 ? 512 : bits >= 256 ? 256 : 0, widest_vectors());
#else
    (void)bits;
#endif
}

TextHash::TextHash() { std::memcpy(lane_, hash_keys.start, sizeof lane_); }

// The carry must be full: the whole buffer is hashed, whatever carried_ says.
void TextHash::run_carry() {
    hash_blocks(lane_, carry_, 1);
    carried_ = 0;
}

void TextHash::add(std::string_view bytes) {
    length_ += bytes.size();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    // Input shorter than a block, or following carried bytes, goes through the carry first; a long
    // input on an empty carry is hashed where it stands, without a copy. With 1000 bytes carried
    // and 3000 added, 24 fill the carry, two blocks take 2048, and 928 are carried on.
    if (carried_ > 0 || n < sizeof carry_) {
        std::size_t take = std::min(n, sizeof carry_ - carried_);
        std::memcpy(carry_ + carried_, p, take);
        carried_ += take;
        p += take;
        n -= take;
        if (carried_ < sizeof carry_) return;
        run_carry();
    }
    std::size_t blocks = n / sizeof carry_;
    if (blocks > 0) hash_blocks(lane_, p, blocks);
    p += blocks * sizeof carry_;
    n -= blocks * sizeof carry_;
    std::memcpy(carry_, p, n);
    carried_ = n;
}

// The stripes of the last, partial block (the last one padded with zeros),
// then the length and the lanes one by one through a mixing function.
std::uint64_t TextHash::value() const {
    std::uint64_t l[8];
    std::memcpy(l, lane_, sizeof l);
    std::size_t whole = carried_ / HASH_STRIPE;
    for (std::size_t s = 0; s < whole; ++s)
        hash_stripe(l, carry_ + HASH_STRIPE * s, hash_keys.stripe[s]);
    if (std::size_t rest = carried_ % HASH_STRIPE; rest > 0) {
        unsigned char last[HASH_STRIPE] = {};
        std::memcpy(last, carry_ + HASH_STRIPE * whole, rest);
        hash_stripe(l, last, hash_keys.stripe[whole]);
    }
    std::uint64_t h = mix64(length_ ^ 0x6A09E667F3BCC908ull);
    for (int k = 0; k < 8; ++k) h = mix64(h ^ (l[k] + hash_keys.finish[k]));
    return h;
}

std::uint32_t journal_checksum(std::string_view bytes) {
    Checksum h;
    h.add(bytes);
    return h.value();
}

void put_le32(char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Must describe the same bytes encode_insert makes, as decode_journal reads both alike. The breaks
// and endings count only towards the length here; the caller's tail has to hold exactly as many. A
// text of 5 bytes with one break and its ending gives 1 + 12 + 5 + 4 + 4 + 1 + 1 = 28, the 8 bytes
// before the kind not counted.
void insert_head(char* head, std::int32_t line_no, std::int32_t offset, std::size_t text_size,
                 std::size_t breaks, bool has_ends) {
    std::size_t length = 1 + 4 + 4 + 4 + text_size + 4 + 4 * breaks + 1 + (has_ends ? breaks : 0);
    put_le32(head, static_cast<std::uint32_t>(length));
    put_le32(head + 4, 0);
    head[8] = static_cast<char>(JOURNAL_INSERT);
    put_le32(head + 9, static_cast<std::uint32_t>(line_no));
    put_le32(head + 13, static_cast<std::uint32_t>(offset));
    put_le32(head + 17, static_cast<std::uint32_t>(text_size));
}

void set_insert_checksum(char* head, std::uint32_t checksum) { put_le32(head + 4, checksum); }

void encode_header(const JournalHeader& h, std::string& out) {
    out += JOURNAL_MAGIC;
    frame(JOURNAL_HEADER, out, [&h](std::string& body) {
        put_text(body, h.path);
        put_u64(body, h.device);
        put_u64(body, h.inode);
        put_u64(body, static_cast<std::uint64_t>(h.size));
        put_u64(body, static_cast<std::uint64_t>(h.mtime_sec));
        put_u64(body, static_cast<std::uint64_t>(h.mtime_nsec));
        put_u64(body, h.text_hash);
        put_text(body, h.buffer_name);
        put_u64(body, static_cast<std::uint64_t>(h.pid));
        put_text(body, h.host);
        put_u64(body, static_cast<std::uint64_t>(h.time));
    });
}

void encode_record(const JournalRecord& rec, std::string& out) {
    frame(rec.kind, out, [&rec](std::string& body) {
        switch (rec.kind) {
            case JOURNAL_INSERT:
                put_u32(body, static_cast<std::uint32_t>(rec.line_no));
                put_u32(body, static_cast<std::uint32_t>(rec.offset));
                put_lines(body, rec, rec.text);
                break;
            case JOURNAL_DELETE:
                put_u32(body, static_cast<std::uint32_t>(rec.line_no));
                put_u32(body, static_cast<std::uint32_t>(rec.offset));
                put_u64(body, static_cast<std::uint64_t>(rec.count));
                break;
            case JOURNAL_ENDING:
                put_u32(body, static_cast<std::uint32_t>(rec.line_no));
                body.push_back(static_cast<char>(rec.count));
                break;
            case JOURNAL_SNAPSHOT:
            case JOURNAL_BASE:
            case JOURNAL_MORE:
                put_lines(body, rec, rec.text);
                break;
            case JOURNAL_HEADER:
                break;
        }
    });
}

// The breaks and endings still come from rec, and the breaks are offsets into the text given here.
void encode_insert(const JournalRecord& rec, std::string_view text, std::string& out) {
    frame(JOURNAL_INSERT, out, [&rec, text](std::string& body) {
        put_u32(body, static_cast<std::uint32_t>(rec.line_no));
        put_u32(body, static_cast<std::uint32_t>(rec.offset));
        put_lines(body, rec, text);
    });
}

std::string encode_header(const JournalHeader& header) {
    std::string out;
    encode_header(header, out);
    return out;
}

std::string encode_record(const JournalRecord& record) {
    std::string out;
    encode_record(record, out);
    return out;
}

JournalReader::JournalReader(JournalSource source) : source_(std::move(source)) {}

JournalReader::JournalReader(std::string_view bytes) : bytes_(bytes), in_memory_(true) {}

std::size_t JournalReader::read_at(std::uint64_t at, char* into, std::size_t size) {
    if (in_memory_) {
        if (at >= bytes_.size()) return 0;
        std::size_t n = std::min<std::size_t>(size, bytes_.size() - static_cast<std::size_t>(at));
        std::memcpy(into, bytes_.data() + at, n);
        return n;
    }
    std::size_t got = 0;
    while (got < size) {
        std::size_t n = source_(at + got, into + got, size - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

// The frame at the reading place. Its payload is kept only once the checksum
// holds: a large one is checked in pieces first, so that a length that
// claims gigabytes (a sparse or damaged file) costs no more memory than a
// piece.
JournalReader::Frame JournalReader::frame(std::string_view& payload, std::uint32_t most) {
    char head[8];
    std::size_t got = read_at(at_, head, sizeof head);
    if (got == 0) return Frame::END;
    if (got < sizeof head) return Frame::TORN;
    Reader frame_reader{std::string_view(head, sizeof head)};
    std::uint32_t length = frame_reader.u32();
    std::uint32_t checksum = frame_reader.u32();
    // Zeros where a frame should be, or an impossible length: the write of
    // the last record did not finish.
    if (length == 0 || length > most) return Frame::TORN;
    std::uint64_t body_at = at_ + sizeof head;
    auto unsound = [&] {
        // A record that is whole but wrong was damaged after it was written;
        // unless it is the last bytes, which a torn write leaves.
        char probe;
        return read_at(body_at + length, &probe, 1) == 0 ? Frame::TORN : Frame::BAD;
    };
    // Bytes in memory are checked where they are.
    if (in_memory_) {
        if (bytes_.size() - body_at < length) return Frame::TORN;
        payload = bytes_.substr(static_cast<std::size_t>(body_at), length);
        if (journal_checksum(payload) != checksum) return unsound();
        at_ = body_at + length;
        return Frame::SOUND;
    }
    constexpr std::size_t PIECE = 64 * 1024;
    if (length > PIECE) {
        Checksum sum;
        char piece[PIECE];
        for (std::uint64_t done = 0; done < length;) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(PIECE, length - done));
            if (read_at(body_at + done, piece, n) < n) return Frame::TORN;
            sum.add(std::string_view(piece, n));
            done += n;
        }
        if (sum.value() != checksum) return unsound();
    }
    // Kept in one buffer from record to record, and checked again as kept:
    // the bytes are the ones that were checked.
    buffer_.resize(length);
    if (read_at(body_at, buffer_.data(), length) < length) return Frame::TORN;
    payload = buffer_;
    if (journal_checksum(payload) != checksum) return unsound();
    at_ = body_at + length;
    return Frame::SOUND;
}

bool JournalReader::read_header(JournalHeader& header) {
    end_ = JournalEnd::NOT_A_JOURNAL;
    char magic[JOURNAL_MAGIC.size()];
    if (read_at(0, magic, sizeof magic) < sizeof magic ||
        std::string_view(magic, sizeof magic) != JOURNAL_MAGIC)
        return false;
    at_ = JOURNAL_MAGIC.size();
    std::string_view payload;
    // A header holds a path and two names: one that claims more is no header.
    constexpr std::uint32_t MOST_HEADER = 1u << 20;
    if (frame(payload, MOST_HEADER) != Frame::SOUND ||
        static_cast<unsigned char>(payload[0]) != JOURNAL_HEADER ||
        !decode_header(payload.substr(1), header))
        return false;
    have_header_ = true;
    end_ = JournalEnd::COMPLETE;
    return true;
}

bool JournalReader::next(JournalRecord& record) {
    if (!have_header_ || done_) return false;
    Frame f = Frame::BAD;
    try {
        std::string_view payload;
        f = frame(payload, MAX_JOURNAL_RECORD);
        if (f == Frame::SOUND) {
            auto kind = static_cast<JournalKind>(static_cast<unsigned char>(payload[0]));
            // Emptied, keeping what it holds room for: a record read into
            // again and again allocates only when it grows.
            record.line_no = record.offset = 0;
            record.count = 0;
            record.text.clear();
            record.breaks.clear();
            record.ends.clear();
            if (decode_record(kind, payload.substr(1), record)) {
                ++count_;
                return true;
            }
            f = Frame::BAD;
        }
    } catch (const std::bad_alloc&) {
        // A record that checks but does not fit in memory ends what can be read.
        f = Frame::BAD;
    }
    done_ = true;
    end_ = f == Frame::END    ? JournalEnd::COMPLETE
           : f == Frame::TORN ? JournalEnd::TORN
                              : JournalEnd::DAMAGED;
    return false;
}

JournalContents decode_journal(std::string_view bytes, bool header_only) {
    JournalContents out;
    JournalReader reader(bytes);
    if (!reader.read_header(out.header)) return out;
    out.end = JournalEnd::COMPLETE;
    if (header_only) return out;
    // Each record read straight into its place.
    for (;;) {
        JournalRecord& record = out.records.emplace_back();
        if (!reader.next(record)) {
            out.records.pop_back();
            break;
        }
    }
    out.end = reader.end();
    if (out.end == JournalEnd::DAMAGED) out.damaged_record = out.records.size();
    return out;
}

}  // namespace kelva
