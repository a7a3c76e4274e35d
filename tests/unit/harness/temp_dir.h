// A fresh directory for a test's files, removed with everything in it when the
// test ends, so that no test depends on or leaves behind anything on the machine.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelva {

struct TempDir {
    std::filesystem::path path;

    TempDir() {
        char name[] = "/tmp/kelva-test-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path / name).string(); }
    // Writes the bytes to the named file, making the folders it lies in; returns its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path(),
                                            ignored);
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }
    // The bytes of a file anywhere (empty when it cannot be read).
    static std::string read_path(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The names in the directory, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace kelva
