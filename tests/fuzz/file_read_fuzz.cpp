// File contents are outside input: any bytes must read back as the lines
// that the line ends (line feed, carriage return, or both together) divide
// them into, with every other byte kept, and the lines written back with the
// endings they were read with must give the same bytes again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int fd = memfd_create("kelva-file-read-fuzz", 0);
    static std::string name = "/proc/self/fd/" + std::to_string(fd);
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

    std::vector<std::string> expected;
    std::string line;
    for (std::size_t i = 0; i < size; ++i) {
        char c = bytes[i];
        if (c != '\n' && c != '\r') {
            line += c;
            continue;
        }
        if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n') ++i;
        expected.push_back(line);
        line.clear();
    }
    if (!line.empty()) expected.push_back(line);

    kelva::FileReader reader;
    if (reader.open(name) != kelva::FIO_SUCCESS) std::abort();
    std::vector<std::string> got;
    std::vector<kelva::LineEnd> ends;
    std::string_view text;
    int status;
    while ((status = reader.read_line(text)) == kelva::FIO_SUCCESS) {
        got.emplace_back(text);
        ends.push_back(reader.last_line_end());
    }
    reader.close();
    if (status != kelva::FIO_EOF || got != expected) std::abort();

    static int out = memfd_create("kelva-file-write-fuzz", 0);
    static std::string out_name = "/proc/self/fd/" + std::to_string(out);
    kelva::FileWriter writer;
    if (writer.open(out_name, "w", "") != kelva::FIO_SUCCESS) std::abort();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (writer.write_line(got[i].data(), static_cast<std::int32_t>(got[i].size()), ends[i]) !=
            kelva::FIO_SUCCESS)
            std::abort();
    if (writer.close() != kelva::FIO_SUCCESS) std::abort();
    std::string back(size, '\0');
    if (lseek(out, 0, SEEK_END) != static_cast<off_t>(size) ||
        pread(out, back.data(), size, 0) != static_cast<ssize_t>(size) || back != bytes)
        std::abort();
    return 0;
}
