// What CRYPT mode costs beside plain text, per byte: a file of 60 MB and one
// of 2 MB are read and written plain and enciphered, taking turns, and each
// figure is the difference between the two sizes, so that what every file
// costs once (the key derivation above all, done once per key and file
// salt) is left out. Measured at two depths: the file layer alone (a reader
// handing out lines, a writer taking them) and the file commands that read
// a file into a buffer and save a buffer. What the cipher library alone
// costs for a chunk, in memory, is shown beside them: every chunk cost that
// before full chunks went through libcrypto's chunk cipher.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "files/cipher.h"
#include "files/file_commands.h"
#include "files/file_io.h"
#include "null_terminal.h"
#include "program/init.h"
#include "program/program.h"
#include "text/records.h"

namespace {

using namespace kelva;
using Clock = std::chrono::steady_clock;

constexpr int ROUNDS = 7;
constexpr const char* KEY = "a benchmark key";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Lines of words of 0 to 120 characters, some empty, from a fixed seed.
std::string words_text(std::size_t bytes) {
    static const char* words[] = {"the",  "quick", "brown", "fox",    "jumps", "over",
                                  "lazy", "dog",   "and",   "editor", "keeps", "lines"};
    std::string text;
    text.reserve(bytes + 200);
    unsigned seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    while (text.size() < bytes) {
        std::size_t length = next() % 121;
        std::size_t start = text.size();
        while (text.size() - start < length) {
            text += words[next() % 12];
            text += ' ';
        }
        text += '\n';
    }
    return text;
}

struct Sizes {
    std::filesystem::path dir;
    std::string plain[2];  // 2 MB, 60 MB
    std::string crypt[2];
    std::int64_t bytes[2];
    Sizes() {
        char name[] = "/tmp/kelva-crypt-bench-XXXXXX";
        dir = ::mkdtemp(name);
        const std::size_t megabytes[2] = {2, 60};
        for (int i = 0; i < 2; ++i) {
            std::string text = words_text(megabytes[i] * 1'000'000);
            bytes[i] = static_cast<std::int64_t>(text.size());
            plain[i] = (dir / ("plain-" + std::to_string(i))).string();
            crypt[i] = (dir / ("crypt-" + std::to_string(i))).string();
            std::ofstream(plain[i], std::ios::binary) << text;
        }
    }
    ~Sizes() { std::filesystem::remove_all(dir); }
};

Sizes& sizes() {
    static Sizes s;
    return s;
}

NullTerminal quiet_terminal;

// Reads the file line by line through the file layer: the seconds taken.
double layer_read(const std::string& name, CipherKey* key) {
    auto start = Clock::now();
    FileReader reader;
    if (reader.open(name, key) != FIO_SUCCESS) return -1;
    std::string_view line;
    std::size_t total = 0;
    int s;
    while ((s = reader.read_line(line)) == FIO_SUCCESS) total += line.size() + 1;
    benchmark::DoNotOptimize(total);
    reader.close();
    return s == FIO_EOF ? seconds_since(start) : -1;
}

// Writes the lines of the text through the file layer, flushed to disk.
double layer_write(const std::string& name, const std::vector<std::string_view>& lines,
                   CipherKey* key) {
    std::filesystem::remove(name);
    auto start = Clock::now();
    FileWriter writer;
    if (writer.open(name, "w", "\n", key) != FIO_SUCCESS) return -1;
    for (std::string_view l : lines)
        if (writer.write_line(l.data(), static_cast<std::int32_t>(l.size())) != FIO_SUCCESS)
            return -1;
    if (writer.sync() != FIO_SUCCESS || writer.close() != FIO_SUCCESS) return -1;
    return seconds_since(start);
}

void print_per_byte(const char* what, const double plain[2], const double crypt[2],
                    const std::int64_t bytes[2]) {
    double extra = static_cast<double>(bytes[1] - bytes[0]);
    double p = (plain[1] - plain[0]) / extra * 1e9;
    double c = (crypt[1] - crypt[0]) / extra * 1e9;
    std::printf(
        "%-36s plain %6.3f ns/byte  CRYPT %6.3f ns/byte  ratio %5.2f (target: at most "
        "1.3) %s\n",
        what, p, c, c / p, c / p <= 1.3 ? "met" : "NOT MET");
}

// The file layer alone: a reader's lines and a writer's, for each size.
void BM_CryptLayerPerByte(benchmark::State& state) {
    Sizes& s = sizes();
    cipher_way = static_cast<CipherWay>(state.range(0));
    if (sodium_init() < 0) {
        state.SkipWithError("the cipher library did not start");
        return;
    }
    for (auto _ : state) {
        CipherKey* key = make_cipher_key(KEY);
        std::vector<double> reads[2][2], writes[2][2];  // [crypt][size]
        for (int size = 0; size < 2; ++size) {
            std::string text;
            {
                std::ifstream in(s.plain[size], std::ios::binary);
                text.assign(std::istreambuf_iterator<char>(in), {});
            }
            std::vector<std::string_view> lines;
            for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
                end = text.find('\n', at);
                lines.emplace_back(text.data() + at, end - at);
            }
            std::string out = (s.dir / "written").string();
            for (int round = 0; round < ROUNDS; ++round) {
                for (int crypt = 0; crypt < 2; ++crypt) {
                    CipherKey* k = crypt ? key : nullptr;
                    writes[crypt][size].push_back(layer_write(out, lines, k));
                    reads[crypt][size].push_back(
                        layer_read(crypt ? s.crypt[size] : s.plain[size], k));
                    if (crypt && round == 0)
                        std::filesystem::copy_file(
                            out, s.crypt[size], std::filesystem::copy_options::overwrite_existing);
                }
            }
        }
        free_cipher_key(key);
        cipher_way = CIPHER_AUTO;
        double r[2][2], w[2][2];
        for (int c = 0; c < 2; ++c)
            for (int z = 0; z < 2; ++z) {
                // The first round's read of the enciphered file came before it existed.
                if (c == 1) reads[c][z].erase(reads[c][z].begin());
                r[c][z] = median(reads[c][z]);
                w[c][z] = median(writes[c][z]);
                if (r[c][z] < 0 || w[c][z] < 0) {
                    state.SkipWithError("a read or write failed");
                    return;
                }
            }
        state.SetIterationTime(r[1][1] + w[1][1]);
        std::printf(
            "\nThe file layer, %s, per byte beyond the fixed cost (%.0f MB less %.0f MB):\n",
            state.range(0) == CIPHER_INLINE ? "ciphering on the editor's thread"
                                            : "ciphering on a thread of its own",
            static_cast<double>(s.bytes[1]) / 1e6, static_cast<double>(s.bytes[0]) / 1e6);
        print_per_byte("read lines", r[0], r[1], s.bytes);
        print_per_byte("write lines and flush", w[0], w[1], s.bytes);
    }
}
BENCHMARK(BM_CryptLayerPerByte)
    ->ArgName("way")
    ->Arg(CIPHER_THREADED)
    ->Arg(CIPHER_INLINE)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The file commands: a file read into a fresh buffer, and the buffer saved
// over the file it came from, for each size.
void BM_CryptCommandsPerByte(benchmark::State& state) {
    Sizes& s = sizes();
    const auto way = static_cast<CipherWay>(state.range(0));
    for (auto _ : state) {
        // The enciphered copies, and a key that holds their salts already, so
        // that no read or save below derives one.
        CipherKey* keys[2];
        std::string targets[2][2];
        for (int size = 0; size < 2; ++size) {
            for (int crypt = 0; crypt < 2; ++crypt)
                targets[crypt][size] =
                    (s.dir / ("saved-" + std::to_string(crypt) + std::to_string(size))).string();
            std::filesystem::copy_file(s.plain[size], targets[0][size],
                                       std::filesystem::copy_options::overwrite_existing);
            shutdown_editor();
            start_editor(quiet_terminal);
            current_buffer->modes |= MODE_CRYPT;
            set_buffer_key(current_buffer, make_cipher_key(KEY));
            if (read_in(s.plain[size], false) != TRUE || write_out(targets[1][size], "w") != TRUE) {
                state.SkipWithError("the enciphered copy could not be made");
                return;
            }
            keys[size] = copy_cipher_key(current_buffer->crypt_key);
        }
        std::vector<double> reads[2][2], saves[2][2];
        std::uint64_t derivations = cipher_derivations;
        for (int round = 0; round < ROUNDS; ++round) {
            for (int size = 0; size < 2; ++size) {
                for (int crypt = 0; crypt < 2; ++crypt) {
                    shutdown_editor();
                    start_editor(quiet_terminal);
                    cipher_way = way;
                    if (crypt) {
                        current_buffer->modes |= MODE_CRYPT;
                        set_buffer_key(current_buffer, copy_cipher_key(keys[size]));
                    }
                    const std::string& target = targets[crypt][size];
                    auto start = Clock::now();
                    int read = read_in(target, false);
                    double read_time = seconds_since(start);
                    current_buffer->flags |= BUF_CHANGED;
                    start = Clock::now();
                    int saved = write_out(target, "w");
                    double save_time = seconds_since(start);
                    bool ok = read == TRUE && saved == TRUE;
                    reads[crypt][size].push_back(ok ? read_time : -1);
                    saves[crypt][size].push_back(ok ? save_time : -1);
                }
            }
        }
        shutdown_editor();
        for (CipherKey* k : keys) free_cipher_key(k);
        if (cipher_derivations != derivations) {
            state.SkipWithError("a key was derived while timed");
            return;
        }
        double r[2][2], w[2][2];
        for (int c = 0; c < 2; ++c)
            for (int z = 0; z < 2; ++z) {
                r[c][z] = median(reads[c][z]);
                w[c][z] = median(saves[c][z]);
                if (*std::min_element(reads[c][z].begin(), reads[c][z].end()) < 0 ||
                    *std::min_element(saves[c][z].begin(), saves[c][z].end()) < 0) {
                    state.SkipWithError("a read or save failed");
                    return;
                }
            }
        state.SetIterationTime(r[1][1] + w[1][1]);
        std::printf("\nThe file commands, %s, per byte beyond the fixed cost:\n",
                    way == CIPHER_INLINE ? "ciphering on the editor's thread"
                                         : "ciphering on a thread of its own");
        print_per_byte("read a file into a buffer", r[0], r[1], s.bytes);
        print_per_byte("save a buffer", w[0], w[1], s.bytes);
    }
}
BENCHMARK(BM_CryptCommandsPerByte)
    ->ArgName("way")
    ->Arg(CIPHER_THREADED)
    ->Arg(CIPHER_INLINE)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The cipher library alone, in memory: what one 64 KB chunk costs it to
// encipher, and to encipher and open.
void BM_CryptLibraryChunkInMemory(benchmark::State& state) {
    if (sodium_init() < 0) {
        state.SkipWithError("the cipher library did not start");
        return;
    }
    const bool open = state.range(0) == 1;
    std::vector<unsigned char> plain(CIPHER_CHUNK, 'x'), sealed(CIPHER_CHUNK + 17);
    unsigned char key[crypto_secretstream_xchacha20poly1305_KEYBYTES];
    unsigned char header[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
    crypto_secretstream_xchacha20poly1305_keygen(key);
    crypto_secretstream_xchacha20poly1305_state push, pull;
    crypto_secretstream_xchacha20poly1305_init_push(&push, header, key);
    for (auto _ : state) {
        unsigned long long n = 0;
        crypto_secretstream_xchacha20poly1305_push(&push, sealed.data(), &n, plain.data(),
                                                   plain.size(), nullptr, 0, 0);
        if (open) {
            // A fresh state each time, at the same point of the same stream.
            crypto_secretstream_xchacha20poly1305_init_pull(&pull, header, key);
            crypto_secretstream_xchacha20poly1305_init_push(&push, header, key);
            unsigned char tag = 0;
            if (crypto_secretstream_xchacha20poly1305_pull(
                    &pull, plain.data(), &n, &tag, sealed.data(), sealed.size(), nullptr, 0) != 0)
                state.SkipWithError("a chunk did not open");
        }
        benchmark::DoNotOptimize(sealed.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(CIPHER_CHUNK));
}
BENCHMARK(BM_CryptLibraryChunkInMemory)->Arg(0)->Arg(1)->ArgName("and_open");

}  // namespace
