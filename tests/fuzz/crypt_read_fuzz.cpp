// Enciphered files are outside input too. Any bytes read in CRYPT mode must
// either be taken as plain text (when they do not begin like an enciphered
// file) or refused; and a file that was enciphered and then changed in one
// byte, or cut short, must be refused, while the same file unchanged reads
// back exactly as written.
//
// The first input byte chooses: below 128 the rest is a file as found on
// disk; otherwise the rest is a text that is enciphered, then damaged at a
// place the next two bytes choose (or not at all when that place lies past
// the end), then read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "files/cipher.h"
#include "files/file_io.h"

namespace {

int memory_file() {
    static int fd = memfd_create("kelva-crypt-read-fuzz", 0);
    return fd;
}

const std::string& memory_name() {
    static std::string name = "/proc/self/fd/" + std::to_string(memory_file());
    return name;
}

kelva::CipherKey* key() {
    static kelva::CipherKey* k = [] {
        kelva::cipher_fast_derivation = true;
        return kelva::make_cipher_key("fuzzing key");
    }();
    return k;
}

// Reads the memory file in CRYPT mode: the final status and the lines.
int read_all(std::vector<std::string>& lines) {
    kelva::FileReader reader;
    int status = reader.open(memory_name(), key());
    std::string_view text;
    if (status == kelva::FIO_SUCCESS) {
        while ((status = reader.read_line(text)) == kelva::FIO_SUCCESS) lines.emplace_back(text);
        reader.close();
    }
    return status;
}

std::string file_bytes() {
    std::string bytes;
    char block[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = pread(memory_file(), block, sizeof block, at)) > 0) {
        bytes.append(block, static_cast<std::size_t>(n));
        at += n;
    }
    return bytes;
}

bool store(std::string_view bytes) {
    return ftruncate(memory_file(), 0) == 0 && pwrite(memory_file(), bytes.data(), bytes.size(),
                                                      0) == static_cast<ssize_t>(bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || key() == nullptr) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> lines;

    if (data[0] < 128) {
        if (!store(rest)) return 0;
        int status = read_all(lines);
        // Nothing that begins like an enciphered file can be authentic here.
        if (kelva::looks_enciphered(rest.data(), rest.size()) && status != kelva::FIO_ERROR)
            std::abort();
        return 0;
    }

    if (rest.size() < 2) return 0;
    std::size_t place = static_cast<unsigned char>(rest[0]) |
                        static_cast<std::size_t>(static_cast<unsigned char>(rest[1])) << 8;
    std::string_view text = rest.substr(2);
    // The text as lines, each written with a line feed.
    std::vector<std::string> expected;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        expected.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    for (const std::string& line : expected)
        if (line.find('\r') != std::string::npos) return 0;

    kelva::FileWriter out;
    if (out.open(memory_name(), "w", "\n", key()) != kelva::FIO_SUCCESS) std::abort();
    for (const std::string& line : expected)
        if (out.write_line(line.data(), static_cast<std::int32_t>(line.size())) !=
            kelva::FIO_SUCCESS)
            std::abort();
    if (out.close() != kelva::FIO_SUCCESS) std::abort();

    std::string bytes = file_bytes();
    bool damaged = place < 2 * bytes.size();
    if (damaged) {
        if (place < bytes.size())
            bytes[place] = static_cast<char>(bytes[place] ^ (1 << (data[0] & 7)));
        else
            bytes.resize(place - bytes.size());
    }
    if (!store(bytes)) return 0;
    int status = read_all(lines);
    if (damaged) {
        // A file cut to nothing reads as an empty plain file: nothing loaded.
        if (bytes.empty() ? !lines.empty() : status != kelva::FIO_ERROR) std::abort();
    } else if (status != kelva::FIO_EOF || lines != expected) {
        std::abort();
    }
    return 0;
}
