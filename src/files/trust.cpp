// The trusted digests live in $HOME/.kelva-trusted, one per line as the
// digest, a space and the file's absolute path; a store that is not a plain
// file of the user's own, readable and writable by the user alone, is ignored.
#include "files/trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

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

// The line the store holds for the file, or nullopt when it cannot be made.
std::optional<std::string> store_line(const std::string& path) {
    auto content = read_whole(path);
    if (!content) return std::nullopt;
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error) return std::nullopt;
    return sha256_hex(*content) + " " + absolute.lexically_normal().string();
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
    auto line = store_line(path);
    if (!store || !line || !store_is_private(*store)) return false;
    std::ifstream in(*store);
    for (std::string entry; std::getline(in, entry);)
        if (entry == *line) return true;
    return false;
}

bool trust_content(const std::string& path) {
    auto store = store_path();
    auto line = store_line(path);
    if (!store || !line) return false;
    int fd = ::open(store->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = store_is_private(*store);
    std::string text = *line + "\n";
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
