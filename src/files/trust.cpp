// The trusted digests live in $HOME/.kelva-trusted, one per line as the
// digest, a space and the file's absolute path; a store that is not a plain
// file of the user's own, readable and writable by the user alone, is ignored.
//
// A path may hold any byte but NUL, a line feed included, so in the store a
// "%", a control character and DEL are written as "%" and two upper-case hex
// digits; every other byte stands for itself. No path can then make a line
// of its own, and a path without those bytes is stored as it stands, as the
// store has always held it. A line is taken only when it has exactly that
// form (64 lower-case hex digits, one space, an encoded absolute path, a line
// feed), and no two paths have the same line.
#include "files/trust.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

namespace kelva {

namespace {

constexpr const char* STORE_NAME = ".kelva-trusted";
// Command files larger than this are not read for their digest.
constexpr std::uintmax_t MAX_TRUSTED_SIZE = 16 << 20;

std::optional<std::string> store_path() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    return std::string(home) + "/" + STORE_NAME;
}

std::optional<std::string> read_whole(const std::string& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error || size > MAX_TRUSTED_SIZE) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr std::size_t DIGEST_DIGITS = 64;
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

bool must_be_encoded(unsigned char c) { return c < 32 || c == 127 || c == '%'; }

std::string encode_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        auto c = static_cast<unsigned char>(ch);
        if (must_be_encoded(c)) {
            out += '%';
            out += HEX_DIGITS[c >> 4];
            out += HEX_DIGITS[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

int hex_value(char c, const char* digits) {
    const char* at = std::strchr(digits, c);
    return c != '\0' && at != nullptr ? static_cast<int>(at - digits) : -1;
}

// The digest and path of a store line (without its line feed), or nullopt
// when it is not exactly a line the store writes.
std::optional<std::pair<std::string, std::string>> parse_store_line(std::string_view line) {
    if (line.size() < DIGEST_DIGITS + 2 || line[DIGEST_DIGITS] != ' ') return std::nullopt;
    std::string_view digest = line.substr(0, DIGEST_DIGITS);
    for (char c : digest)
        if (hex_value(c, "0123456789abcdef") < 0) return std::nullopt;
    std::string_view encoded = line.substr(DIGEST_DIGITS + 1);
    if (encoded[0] != '/') return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        auto c = static_cast<unsigned char>(encoded[i]);
        if (c == '%') {
            int high = i + 2 < encoded.size() ? hex_value(encoded[i + 1], HEX_DIGITS) : -1;
            int low = high >= 0 ? hex_value(encoded[i + 2], HEX_DIGITS) : -1;
            // Only a byte that must be encoded is, so that each path has one line.
            if (low < 0 || !must_be_encoded(static_cast<unsigned char>(high * 16 + low)))
                return std::nullopt;
            path += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (must_be_encoded(c) || c == '\0') {
            return std::nullopt;
        } else {
            path += static_cast<char>(c);
        }
    }
    return std::pair{std::string(digest), path};
}

// The digest and absolute path the store holds for the file, or nullopt when
// they cannot be taken.
std::optional<std::pair<std::string, std::string>> store_entry(const std::string& path) {
    auto content = read_whole(path);
    if (!content) return std::nullopt;
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error) return std::nullopt;
    return std::pair{sha256_hex(*content), absolute.lexically_normal().string()};
}

bool store_is_private(const std::string& store) {
    struct stat st;
    if (::lstat(store.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string unsafe_to_run(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "it can not be examined";
    if (st.st_uid != ::getuid() && st.st_uid != 0) return "it belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others may write to it";
    return "";
}

bool content_trusted(const std::string& path) {
    auto store = store_path();
    auto entry = store_entry(path);
    if (!store || !entry || !store_is_private(*store)) return false;
    std::ifstream in(*store, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // A last line without its line feed was cut short: it is not taken.
        if (in.eof()) break;
        if (parse_store_line(line) == entry) return true;
    }
    return false;
}

bool trust_content(const std::string& path) {
    auto store = store_path();
    auto entry = store_entry(path);
    if (!store || !entry) return false;
    std::string text = entry->first + " " + encode_path(entry->second) + "\n";
    int fd = ::open(store->c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = store_is_private(*store);
    // After a line cut short, the new one starts a line of its own.
    struct stat st {};
    char last = '\n';
    if (ok && ::fstat(fd, &st) == 0 && st.st_size > 0 &&
        ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        text.insert(text.begin(), '\n');
    ok = ok && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

std::string sha256_hex(std::string_view data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : digest) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0xF]);
    }
    return hex;
}

}  // namespace kelva
