#include "files/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "display/message.h"
#include "files/cipher.h"
#include "files/journal_format.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"

namespace kelva {
namespace {

using namespace std::string_literals;

// A fresh directory for the test's files, removed afterwards.
struct ReadResult {
    std::vector<std::string> lines;
    std::vector<LineEnd> ends;
    int last_status = FIO_SUCCESS;
};

ReadResult read_all(const std::string& file_name) {
    ReadResult r;
    FileReader reader;
    EXPECT_EQ(reader.open(file_name), FIO_SUCCESS) << file_name;
    std::string_view line;
    while ((r.last_status = reader.read_line(line)) == FIO_SUCCESS) {
        r.lines.emplace_back(line);
        r.ends.push_back(reader.last_line_end());
    }
    reader.close();
    return r;
}

// What a line is, by the definition of the layer, one byte at a time.
std::vector<std::string> reference_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c != '\n' && c != '\r') {
            line += c;
            continue;
        }
        // Skipping the line feed makes the pair one terminator. In "a\r\r\nb" the first carriage
        // return is followed by another, so it ends "a" alone; the second takes the line feed with
        // it and ends an empty line.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        lines.push_back(line);
        line.clear();
    }
    // Text after the last terminator is a line, but nothing after it is not: "a\n" gives one line,
    // not two.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

class FileIo : public testing::Test {
protected:
    TestEditor editor;  // for the message line
    TempDir dir;
    // Runs even when an ASSERT has ended the test early, so global file state is reset before the
    // next test begins.
    void TearDown() override { reset_file_io_state(); }
};

TEST_F(FileIo, LinesEndAtLineFeedsCarriageReturnsOrBoth) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
        std::vector<LineEnd> ends;
    } cases[] = {
        {"", {}, {}},
        {"a\n", {"a"}, {END_LF}},
        {"a\n\n", {"a", ""}, {END_LF, END_LF}},
        {"a", {"a"}, {END_NONE}},
        {"a\r\n", {"a"}, {END_CRLF}},
        {"a\rb", {"a", "b"}, {END_CR, END_NONE}},
        {"a\r\r\nb\n", {"a", "", "b"}, {END_CR, END_CRLF, END_LF}},
        {"a\n\rb\r", {"a", "", "b"}, {END_LF, END_CR, END_CR}},
        {"\n", {""}, {END_LF}},
        {"a\0b\0\n\0"s, {"a\0b\0"s, "\0"s}, {END_LF, END_NONE}},
    };
    for (const Case& c : cases) {
        ReadResult r = read_all(dir.write("f", c.bytes));
        EXPECT_EQ(r.lines, c.lines) << testing::PrintToString(c.bytes);
        EXPECT_EQ(r.ends, c.ends) << testing::PrintToString(c.bytes);
        EXPECT_EQ(r.last_status, FIO_EOF);
    }
}

TEST_F(FileIo, LinesAcrossBlocksAreWhole) {
    // A carriage return as the last byte of a block with its line feed in the
    // next, a line longer than two blocks, and lines of every length between.
    std::string bytes(FILE_BLOCK_SIZE - 4, 'x');
    bytes += "abc\r\nnext\n";
    bytes += std::string(2 * FILE_BLOCK_SIZE + 17, 'y') + "\r";
    bytes += std::string(100'000, 'z');
    ASSERT_EQ(bytes[FILE_BLOCK_SIZE - 1], '\r');
    // The fixed seed gives the same bytes on every run. About one byte in eight is drawn from
    // ends, and half of those are 'q', so roughly one in sixteen ends a line.
    std::mt19937 rng(7);
    const char ends[] = {'\n', '\r', 'q', 'q'};
    for (int i = 0; i < 300'000; ++i) bytes += (rng() % 8 == 0) ? ends[rng() % 4] : 'a';
    bytes += "\r\n";

    ReadResult r = read_all(dir.write("big", bytes));
    EXPECT_EQ(r.lines, reference_lines(bytes));
    EXPECT_EQ(r.ends[0], END_CRLF);
    EXPECT_EQ(r.lines[2].size(), 2 * FILE_BLOCK_SIZE + 17);
}

// The hash taken as a file is read is the hash of the lines it gives, each
// one's bytes and then 0x80 with its ending, as the journal hashes a buffer's
// lines: line ends at the edges of blocks, a carriage return and its line
// feed in two blocks, and a last line with and without an end.
TEST_F(FileIo, TheHashTakenWhileReadingIsThatOfTheLines) {
    const std::size_t B = FILE_BLOCK_SIZE;
    std::mt19937 rng(11);
    std::string mixed;
    const char pick[] = {'\n', '\r', 'a', 'b', 'c', 'd', '\x81', '\0'};
    for (std::size_t i = 0; i < 2 * B + 99; ++i) mixed += pick[rng() % 8];
    const std::string cases[] = {
        "",
        "a",
        "a\n",
        "\r",
        "\r\n",
        "\n\n\r\r\n\r",
        "no end\r\nat the end",
        std::string(B - 1, 'x') + "\r\nafter",
        std::string(B - 1, 'x') + "\r" + "\r\n",
        std::string(B - 1, 'x') + "\r",
        std::string(B, 'x') + "\n",
        std::string(B, 'x'),
        std::string(3 * B + 5, 'y') + "\ry",
        mixed,
        mixed + "\r",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 20)) + " of " +
                     std::to_string(bytes.size()));
        TextHash taken;
        TextHash of_lines;
        FileReader reader;
        ASSERT_EQ(reader.open(dir.write("f", bytes)), FIO_SUCCESS);
        reader.hash_lines(&taken);
        std::string_view line;
        int status;
        while ((status = reader.read_line(line)) == FIO_SUCCESS) {
            of_lines.add(line);
            of_lines.add_byte(static_cast<unsigned char>(0x80 | reader.last_line_end()));
        }
        ASSERT_EQ(status, FIO_EOF);
        EXPECT_EQ(taken.size(), of_lines.size());
        EXPECT_EQ(taken.value(), of_lines.value());
    }
}

TEST_F(FileIo, WritesEveryLineWithTheTerminator) {
    struct Case {
        std::string lterm;
        std::string mode;
        std::string before;  // the file before; "-" for none
        std::string after;
    } cases[] = {
        {"", "w", "-", "one\n\ntwo\0\n"s},
        {"\r\n", "w", "old\n", "one\r\n\r\ntwo\0\r\n"s},
        {"", "a", "old\n", "old\none\n\ntwo\0\n"s},
        {"", "a", "-", "one\n\ntwo\0\n"s},
    };
    for (const Case& c : cases) {
        std::string name = dir.file("out");
        std::filesystem::remove(name);
        if (c.before != "-") dir.write("out", c.before);
        lterm = c.lterm;
        FileWriter out;
        ASSERT_EQ(out.open(name, c.mode), FIO_SUCCESS);
        for (const std::string& line : {"one"s, ""s, "two\0"s})
            ASSERT_EQ(out.write_line(line.data(), static_cast<std::int32_t>(line.size())),
                      FIO_SUCCESS);
        EXPECT_EQ(out.close(), FIO_SUCCESS);
        EXPECT_EQ(dir.read("out"), c.after) << testing::PrintToString(c.lterm) << " " << c.mode;
    }
}

TEST_F(FileIo, ReadersAndWritersWorkSideBySide) {
    // Two files read in step, one enciphered and one plain, while a third is
    // written enciphered with another key: each keeps its own place, its own
    // buffers and its own stream, lines across blocks included.
    cipher_fast_derivation = true;
    struct Keys {
        CipherKey* first = make_cipher_key("first key");
        CipherKey* second = make_cipher_key("second key");
        ~Keys() {
            free_cipher_key(first);
            free_cipher_key(second);
            cipher_fast_derivation = false;
        }
    } keys;
    const std::string wide(FILE_BLOCK_SIZE + 10, 'w');
    const std::vector<std::string> secret_lines = {"s1", wide + "s", "s3"};
    const std::vector<std::string> plain_lines = {"p1", wide + "p", "p3"};
    {
        FileWriter out;
        ASSERT_EQ(out.open(dir.file("secret"), "w", "\n", keys.first), FIO_SUCCESS);
        for (const std::string& line : secret_lines)
            ASSERT_EQ(out.write_line(line.data(), static_cast<std::int32_t>(line.size())),
                      FIO_SUCCESS);
        ASSERT_EQ(out.close(), FIO_SUCCESS);
    }
    std::string plain = dir.write("plain", "p1\n" + wide + "p\np3\n");

    FileReader secret;
    FileReader clear;
    FileWriter merged;
    ASSERT_EQ(secret.open(dir.file("secret"), keys.first), FIO_SUCCESS);
    ASSERT_EQ(clear.open(plain, keys.second), FIO_SUCCESS);
    EXPECT_FALSE(secret.found_plain());
    EXPECT_TRUE(clear.found_plain());
    ASSERT_EQ(merged.open(dir.file("merged"), "w", "\n", keys.second), FIO_SUCCESS);
    std::vector<std::string> expected;
    std::string_view a;
    std::string_view b;
    while (secret.read_line(a) == FIO_SUCCESS) {
        ASSERT_EQ(clear.read_line(b), FIO_SUCCESS);
        // Each line stays valid while the other reader reads on.
        expected.emplace_back(a);
        expected.emplace_back(b);
        ASSERT_EQ(merged.write_line(a.data(), static_cast<std::int32_t>(a.size())), FIO_SUCCESS);
        ASSERT_EQ(merged.write_line(b.data(), static_cast<std::int32_t>(b.size())), FIO_SUCCESS);
    }
    EXPECT_EQ(clear.read_line(b), FIO_EOF);
    ASSERT_EQ(merged.close(), FIO_SUCCESS);
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(expected[2], secret_lines[1]);
    EXPECT_EQ(expected[3], plain_lines[1]);

    // A reader refused for the wrong key leaves another reader of the same
    // file undisturbed.
    FileReader wrong;
    FileReader right;
    ASSERT_EQ(wrong.open(dir.file("merged"), keys.first), FIO_SUCCESS);
    ASSERT_EQ(right.open(dir.file("merged"), keys.second), FIO_SUCCESS);
    std::string_view line;
    EXPECT_EQ(wrong.read_line(line), FIO_ERROR);
    EXPECT_TRUE(wrong.refused());
    EXPECT_EQ(last_message, "[Wrong key or damaged file]");
    std::vector<std::string> back;
    int status;
    while ((status = right.read_line(line)) == FIO_SUCCESS) back.emplace_back(line);
    EXPECT_EQ(status, FIO_EOF);
    EXPECT_FALSE(right.refused());
    EXPECT_EQ(back, expected);
}

TEST_F(FileIo, FilesThatCannotBeReadSaySoWithoutWaiting) {
    std::filesystem::create_directory(dir.file("sub"));
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct Case {
        std::string name;
        int status;
        std::string message;  // "" for none
    } cases[] = {
        {dir.file("missing"), FIO_NOT_FOUND, ""},
        {dir.file("nodir/x"), FIO_NOT_FOUND, ""},
        {dir.file("sub"), FIO_ERROR, "%Cannot read " + dir.file("sub") + ": it is a directory"},
        {dir.file("fifo"), FIO_ERROR,
         "%Cannot read " + dir.file("fifo") + ": it is not a regular file"},
        {"/dev/null", FIO_ERROR, "%Cannot read /dev/null: it is not a regular file"},
        {dir.write("file", "x") + "/y", FIO_ERROR,
         "%Cannot read " + dir.file("file") + "/y: Not a directory"},
    };
    for (const Case& c : cases) {
        last_message.clear();
        FileReader reader;
        EXPECT_EQ(reader.open(c.name), c.status) << c.name;
        EXPECT_EQ(last_message, c.message) << c.name;
    }
    EXPECT_FALSE(file_exists(dir.file("missing")));
    EXPECT_TRUE(file_exists(dir.file("fifo")));
}

TEST_F(FileIo, UnreadableFileIsAnErrorNotANewFile) {
    static std::string name;
    name = dir.write("secret", "x\n");
    ::chmod(name.c_str(), 0200);
    // Root reads every file: the check runs as an ordinary user.
    auto check = [] {
        FileReader reader;
        return reader.open(name) == FIO_ERROR &&
               last_message == "%Cannot read " + name + ": Permission denied";
    };
    bool refused = false;
    if (::geteuid() != 0) {
        refused = check();
    } else {
        std::filesystem::permissions(dir.path, std::filesystem::perms::all);
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            ::_exit(check() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        refused = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    EXPECT_TRUE(refused);
}

TEST_F(FileIo, FailuresToWriteAreReported) {
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // No reader on the FIFO: the open fails at once instead of waiting.
    // The message names the file and the reason.
    const struct {
        std::string name;
        const char* reason;
    } cases[] = {
        {dir.file("nodir/x"), "No such file or directory"},
        {dir.file("fifo"), "No such device or address"},
        {dir.path.string(), "Is a directory"},
    };
    for (const auto& c : cases) {
        last_message.clear();
        FileWriter out;
        EXPECT_EQ(out.open(c.name, "w"), FIO_ERROR) << c.name;
        EXPECT_EQ(last_message, "%Cannot open " + c.name + " for writing: " + c.reason);
    }

    // A write that fails part way, as on a full disk.
    static int writes_left;
    writes_left = 1;
    file_fault = [](FileStep step) { return step == STEP_WRITE && writes_left-- <= 0; };
    FileWriter out;
    ASSERT_EQ(out.open(dir.file("full"), "w"), FIO_SUCCESS);
    std::string line(FILE_BLOCK_SIZE / 2, 'x');
    int status = FIO_SUCCESS;
    for (int i = 0; i < 8 && status == FIO_SUCCESS; ++i)
        status = out.write_line(line.data(), static_cast<std::int32_t>(line.size()));
    EXPECT_EQ(status, FIO_ERROR);
    EXPECT_EQ(last_message, "%Cannot write " + dir.file("full") + ": No space left on device");
    EXPECT_EQ(out.close(), FIO_ERROR);
}

TEST_F(FileIo, ReadErrorIsReported) {
    std::string name = dir.write("f", "a\nb\n");
    file_fault = [](FileStep step) { return step == STEP_READ; };
    FileReader reader;
    ASSERT_EQ(reader.open(name), FIO_SUCCESS);
    std::string_view line;
    EXPECT_EQ(reader.read_line(line), FIO_ERROR);
    EXPECT_EQ(last_message, "File read error");
}

}  // namespace
}  // namespace kelva
