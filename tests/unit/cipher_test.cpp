#include "files/cipher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/message.h"
#include "files/file_commands.h"
#include "files/file_io.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"
#include "text/records.h"

namespace kelva {
namespace {

using namespace std::string_literals;

class Cipher : public testing::Test {
protected:
    TestEditor ed;
    TempDir dir;

    void SetUp() override { cipher_fast_derivation = true; }

    static void crypt_with(const char* key) {
        current_buffer->modes |= MODE_CRYPT;
        set_buffer_key(current_buffer, make_cipher_key(key));
    }
    static void plain_buffer() {
        current_buffer->modes &= ~(MODE_CRYPT | MODE_VIEW);
        current_buffer->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    }
    // Reads the file into the buffer in CRYPT mode with the key.
    int read_with(const std::string& file, const char* key) {
        plain_buffer();
        crypt_with(key);
        return read_in(file, false);
    }
    // The buffer's text as a plain save writes it.
    std::string saved_plain() {
        std::uint32_t modes = current_buffer->modes;
        current_buffer->modes &= ~MODE_CRYPT;
        EXPECT_EQ(write_out(dir.file("plain-out"), "w"), TRUE);
        current_buffer->modes = modes;
        return dir.read("plain-out");
    }
    // Writes the text enciphered with the key; the file's bytes.
    std::string enciphered(const std::string& text, const char* key) {
        plain_buffer();
        EXPECT_EQ(read_in(dir.write("source", text), false), TRUE);
        crypt_with(key);
        EXPECT_EQ(write_out(dir.file("c"), "w"), TRUE);
        return dir.read("c");
    }
};

// Every kind of text comes back as it went in, and no line of it can be
// found in the enciphered file.
TEST_F(Cipher, RoundTripsAnyText) {
    std::string high;
    for (int c = 128; c < 256; ++c) high += static_cast<char>(c);
    const std::vector<std::string> texts = {
        "",
        "single line\n",
        "first line\nsecond line\nno end at all",
        "dos line one\r\ndos line two\r\n",
        "nul\0bytes\0inside\n\0\n"s,
        high + "\n" + high + "\n",
        std::string(100'000, 'x') + "\nshort tail\n",
        std::string(CIPHER_CHUNK - 1, 'a') + "\n",  // ends on a chunk boundary
        std::string(CIPHER_CHUNK, 'b') + "\n",
        std::string(3 * CIPHER_CHUNK + 7, 'c') + "\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        plain_buffer();
        ASSERT_EQ(read_in(dir.write("source", text), false), TRUE);
        std::string expected = saved_plain();
        std::string file = enciphered(text, "a key");
        EXPECT_GE(file.size(), text.size() + CIPHER_HEADER_SIZE);
        for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, std::min<std::size_t>(end - at, 64));
            if (line.size() >= 4) {
                EXPECT_EQ(file.find(line), std::string::npos) << line;
            }
        }
        ASSERT_EQ(read_with(dir.file("c"), "a key"), TRUE) << ed.message();
        EXPECT_EQ(saved_plain(), expected);
    }
}

TEST_F(Cipher, TheSameTextNeverEnciphersTheSameWay) {
    std::string first = enciphered("same text\n", "k");
    std::string second = enciphered("same text\n", "k");
    EXPECT_EQ(first.size(), second.size());
    EXPECT_NE(first, second);
}

// A wrong key, and every damage that can befall a file: nothing is loaded, the
// message says why, and the empty buffer is not one to save over the file.
TEST_F(Cipher, RefusesWhatIsNotAuthentic) {
    const std::string good = enciphered("top secret\nsecond line\n", "right");
    auto refused = [&](const std::string& bytes, const char* key) {
        plain_buffer();
        dir.write("damaged", bytes);
        int status = read_with(dir.file("damaged"), key);
        return status == FALSE && ed.text() == "|" && current_buffer->has_mode(MODE_VIEW);
    };
    EXPECT_TRUE(refused(good, "wrong"));
    EXPECT_EQ(ed.message(), "[Wrong key or damaged file]");
    EXPECT_TRUE(refused(good, "righ"));
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::string bytes = good;
        bytes[i] = static_cast<char>(bytes[i] ^ 0x01);
        EXPECT_TRUE(refused(bytes, "right")) << "byte " << i << " changed";
    }
    for (std::size_t n = 1; n < good.size(); ++n)
        EXPECT_TRUE(refused(good.substr(0, n), "right")) << "cut to " << n << " bytes";
    EXPECT_TRUE(refused(good + "x", "right"));
    // The same file, undamaged, reads.
    plain_buffer();
    dir.write("damaged", good);
    EXPECT_EQ(read_with(dir.file("damaged"), "right"), TRUE);
    EXPECT_EQ(ed.text(), "|top secret\nsecond line\n");
}

// Damage past the first chunk is found only after lines were read: they are
// taken back, by a read and by an insertion alike.
TEST_F(Cipher, DamageLateInTheFileLoadsNothing) {
    std::string text = std::string(CIPHER_CHUNK + 100, 'x') + "\nlast line\n";
    const std::string good = enciphered(text, "k");
    for (std::size_t cut : {good.size() - 1, CIPHER_HEADER_SIZE + CIPHER_CHUNK + 17}) {
        dir.write("damaged", good.substr(0, cut));
        EXPECT_EQ(read_with(dir.file("damaged"), "k"), FALSE) << cut;
        EXPECT_EQ(ed.text(), "|") << cut;
        EXPECT_EQ(ed.message(), "[Wrong key or damaged file]");
    }
    plain_buffer();
    ed.set_text("before\n|after\n");
    crypt_with("k");
    EXPECT_EQ(insert_file(dir.file("damaged")), FALSE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("before\n|after\n"));
    EXPECT_EQ(ed.message(), "[Wrong key or damaged file]");
}

TEST_F(Cipher, AFileOfANewerFormatIsNotRead) {
    std::string bytes = enciphered("text\n", "k");
    bytes[8] = 2;
    dir.write("newer", bytes);
    EXPECT_EQ(read_with(dir.file("newer"), "k"), FALSE);
    EXPECT_EQ(ed.message(), "%The file was enciphered by a newer version of the editor: not read");
    EXPECT_EQ(ed.text(), "|");
}

TEST_F(Cipher, APlainFileIsReadAndEncipheredWhenSaved) {
    std::string name = dir.write("plain", "was plain\n");
    EXPECT_EQ(read_with(name, "k"), TRUE);
    EXPECT_EQ(ed.message(), "[Read 1 line, in plain text: it will be enciphered when saved]");
    EXPECT_EQ(ed.text(), "|was plain\n");
    EXPECT_EQ(write_out(name, "w"), TRUE);
    EXPECT_EQ(dir.read("plain").find("was plain"), std::string::npos);
    EXPECT_EQ(read_with(name, "k"), TRUE);
    EXPECT_EQ(ed.text(), "|was plain\n");
}

TEST_F(Cipher, AppendingToAFileInCryptModeIsRefused) {
    std::string name = dir.write("existing", "old\n");
    ed.set_text("new|");
    crypt_with("k");
    EXPECT_EQ(write_out(name, "a"), FALSE);
    EXPECT_EQ(ed.message(), "%Cannot append to a file in CRYPT mode");
    EXPECT_EQ(dir.read("existing"), "old\n");
    // A new file is a new stream.
    EXPECT_EQ(write_out(dir.file("new"), "a"), TRUE);
    EXPECT_EQ(read_with(dir.file("new"), "k"), TRUE);
    EXPECT_EQ(ed.text(), "|new\n");
}

// The temporary file of a safe save holds the enciphered text, never the plain.
TEST_F(Cipher, SafeSaveNeverWritesThePlainText) {
    static std::vector<std::string> seen;
    static std::string directory;
    seen.clear();
    directory = dir.path.string();
    std::string name = dir.write("f", "old\n");
    ed.set_text("a line that must stay secret\n|");
    crypt_with("k");
    file_fault = [](FileStep step) {
        if (step == STEP_RENAME || step == STEP_SYNC)
            for (const auto& e : std::filesystem::directory_iterator(directory)) {
                std::ifstream in(e.path(), std::ios::binary);
                std::stringstream bytes;
                bytes << in.rdbuf();
                seen.push_back(bytes.str());
            }
        return false;
    };
    EXPECT_EQ(write_out(name, "w"), TRUE);
    file_fault = nullptr;
    EXPECT_FALSE(seen.empty());
    for (const std::string& bytes : seen)
        EXPECT_EQ(bytes.find("must stay secret"), std::string::npos);
    EXPECT_EQ(dir.read("f").find("must stay secret"), std::string::npos);
}

// The key is asked for without echo, kept, and never shown; an empty answer
// changes nothing.
TEST_F(Cipher, TheKeyIsAskedForWithoutEcho) {
    ed.set_text("text|");
    current_buffer->modes |= MODE_CRYPT;
    ed.keys("M-E hidden-key RET");
    ASSERT_NE(current_buffer->crypt_key, nullptr);
    for (int row = 0; row < ed.terminal().rows(); ++row)
        EXPECT_EQ(ed.terminal().row_text(row).find("hidden"), std::string::npos);
    EXPECT_TRUE(disinp);
    CipherKey* key = current_buffer->crypt_key;
    ed.keys("M-E RET");
    EXPECT_EQ(current_buffer->crypt_key, key);
    EXPECT_EQ(ed.message(), "[No key given: the key is unchanged]");
    EXPECT_EQ(write_out(dir.file("f"), "w"), TRUE);
    EXPECT_EQ(read_with(dir.file("f"), "hidden-key"), TRUE);
    EXPECT_EQ(ed.text(), "|text\n");
    // The longest key there is.
    std::string longest(MAX_CIPHER_KEY, 'k');
    ed.keys("M-E " + longest + " RET");
    EXPECT_EQ(write_out(dir.file("g"), "w"), TRUE);
    EXPECT_EQ(read_with(dir.file("g"), longest.c_str()), TRUE);
}

// A CRYPT buffer without a key asks for one before the file is touched.
TEST_F(Cipher, AKeylessCryptBufferAsksFirst) {
    ed.set_text("text|");
    current_buffer->modes |= MODE_CRYPT;
    ed.terminal().type("asked RET");
    EXPECT_EQ(write_out(dir.file("f"), "w"), TRUE);
    EXPECT_EQ(read_with(dir.file("f"), "asked"), TRUE);
    EXPECT_EQ(ed.text(), "|text\n");
    // An aborted prompt writes nothing.
    ed.set_text("text|");
    set_buffer_key(current_buffer, nullptr);
    current_buffer->modes |= MODE_CRYPT;
    ed.terminal().type("^G");
    EXPECT_EQ(write_out(dir.file("none"), "w"), ABORT);
    EXPECT_FALSE(std::filesystem::exists(dir.file("none")));
}

// The limits new files are written with, read back through the real derivation.
TEST_F(Cipher, RealKeyDerivationRoundTrips) {
    cipher_fast_derivation = false;
    std::uint64_t before = cipher_derivations;
    std::string file = enciphered("slow but sound\n", "k");
    EXPECT_EQ(read_with(dir.file("c"), "k"), TRUE);
    EXPECT_EQ(ed.text(), "|slow but sound\n");
    // One derivation for each key made, and one for the file's salt when read.
    EXPECT_EQ(cipher_derivations - before, 3u);
}

// A file with several links is rewritten in place: its size is reserved
// from the enciphered length, which must be exact at every chunk boundary.
TEST_F(Cipher, ALinkedFileIsRewrittenEnciphered) {
    for (std::size_t length :
         {std::size_t{0}, CIPHER_CHUNK - 1, CIPHER_CHUNK, 2 * CIPHER_CHUNK + 5}) {
        SCOPED_TRACE(length);
        std::string name = dir.write("linked", std::string(300'000, 'o'));
        std::filesystem::remove(dir.file("other"));
        std::filesystem::create_hard_link(name, dir.file("other"));
        std::string text = std::string(length, 'z') + "\n";
        plain_buffer();
        ASSERT_EQ(read_in(dir.write("source", text), false), TRUE);
        crypt_with("k");
        current_buffer->file_name = name;
        current_buffer->disk = FileStamp{};
        ASSERT_EQ(write_out(name, "w"), TRUE) << ed.message();
        EXPECT_EQ(dir.read("other"), dir.read("linked"));
        EXPECT_EQ(static_cast<std::int64_t>(dir.read("linked").size()),
                  cipher_stream_size(static_cast<std::int64_t>(text.size())));
        ASSERT_EQ(read_with(dir.file("other"), "k"), TRUE) << ed.message();
        EXPECT_EQ(saved_plain(), text);
    }
}

// The ways a stream can be ciphered: by the cipher library alone, by
// libcrypto's chunk cipher on the editor's thread, and on a thread of the
// stream's own.
struct Way {
    const char* name;
    CipherWay way;
    bool library_only;
};
const Way WAYS[] = {
    {"library", CIPHER_INLINE, true},
    {"chunk cipher", CIPHER_INLINE, false},
    {"thread", CIPHER_THREADED, false},
    {"thread, library", CIPHER_THREADED, true},
};

void use(const Way& w) {
    cipher_way = w.way;
    cipher_library_only = w.library_only;
}

// Texts whose chunk and block boundaries fall inside a line, inside a UTF-8
// character, between a carriage return and its line feed, and right at the
// end; each is written one way and read back every other way.
TEST_F(Cipher, EveryWayReadsWhatEveryWayWrote) {
    constexpr std::size_t C = CIPHER_CHUNK;
    // Filler lines after text up to just before byte at, then across and a
    // line end: across begins on the last byte before the boundary.
    auto crossing = [](std::string text, std::size_t at, const std::string& across) {
        while (text.size() + 2000 < at) text += std::string(1999, 'f') + "\n";
        text += std::string(at - text.size() - 1, 'g');
        return text + across + "\n";
    };
    const std::vector<std::string> texts = {
        crossing("", C, "\xc3\xa9 splits an e with an accent"),
        crossing(crossing("", C, "\xe2\x82\xac and a euro sign"), 2 * C, "\r"),
        crossing("", 4 * C, "\xf0\x9f\x98\x80 crosses the writer's block"),
        "",
        std::string(C - 1, 'a') + "\n",
        std::string(4 * C - 1, 'b') + "\n" + std::string(4 * C, 'c'),
        crossing("", 3 * C + 17, "x") + std::string(9 * C + 5, 'y') + "\n",
    };
    for (const std::string& text : texts) {
        plain_buffer();
        ASSERT_EQ(read_in(dir.write("source", text), false), TRUE);
        std::string expected = saved_plain();
        for (const Way& writer : WAYS) {
            use(writer);
            std::string file = enciphered(text, "a key");
            for (const Way& reader : WAYS) {
                SCOPED_TRACE(std::string(writer.name) + " to " + reader.name + ", " +
                             std::to_string(text.size()) + " bytes");
                use(reader);
                ASSERT_EQ(read_with(dir.file("c"), "a key"), TRUE) << ed.message();
                EXPECT_EQ(saved_plain(), expected);
            }
        }
    }
}

// A file enciphered by the editor before its streams had threads or the
// chunk cipher: two chunks, the first ending inside a UTF-8 character.
TEST_F(Cipher, AFileWrittenByAnEarlierVersionReads) {
    std::string file =
        TempDir::read_path(std::string(KELVA_CASES_DIR) + "/crypt/written-by-4.04.crypt");
    ASSERT_FALSE(file.empty());
    std::string text =
        "first\n" + (std::string(32000, 'a') + "\n") + (std::string(32000, 'a') + "\n");
    text +=
        std::string(65535 - text.size(), 'b') + "\xc3\xa9 and the rest of the line\nlast line\n";
    cipher_fast_derivation = false;
    CipherKey* key = nullptr;
    for (const Way& w : WAYS) {
        SCOPED_TRACE(w.name);
        use(w);
        plain_buffer();
        current_buffer->modes |= MODE_CRYPT;
        // The key keeps the file's salt after the first read: derived once.
        set_buffer_key(current_buffer,
                       key != nullptr ? copy_cipher_key(key) : make_cipher_key("older key", false));
        ASSERT_EQ(read_in(dir.write("older", file), false), TRUE) << ed.message();
        EXPECT_EQ(saved_plain(), text);
        if (key == nullptr) key = copy_cipher_key(current_buffer->crypt_key);
    }
    free_cipher_key(key);
}

// A changed byte in a middle chunk, in the last one, or a stream cut or
// lengthened at a chunk boundary is refused every way, though text before it
// was authentic.
TEST_F(Cipher, ADamagedChunkIsRefusedEveryWay) {
    constexpr std::size_t C = CIPHER_CHUNK;
    constexpr std::size_t SEALED = C + 17;
    const std::string good = enciphered(std::string(5 * C + 99, 'd') + "\n", "k");
    ASSERT_EQ(good.size(), CIPHER_HEADER_SIZE + 5 * SEALED + 100 + 17);
    std::vector<std::pair<std::string, std::string>> damaged;
    for (std::size_t chunk : {std::size_t{1}, std::size_t{4}, std::size_t{5}}) {
        for (std::size_t at : {std::size_t{0}, std::size_t{5}, SEALED - 1}) {
            std::size_t i = CIPHER_HEADER_SIZE + chunk * SEALED + std::min(at, std::size_t{116});
            std::string bytes = good;
            bytes[i] = static_cast<char>(bytes[i] ^ 0x20);
            damaged.emplace_back("chunk " + std::to_string(chunk) + " byte " + std::to_string(at),
                                 bytes);
        }
    }
    damaged.emplace_back("cut after four chunks", good.substr(0, CIPHER_HEADER_SIZE + 4 * SEALED));
    damaged.emplace_back("cut inside the last", good.substr(0, good.size() - 1));
    damaged.emplace_back("a byte too many", good + "!");
    std::string swapped = good;
    std::copy(good.begin() + CIPHER_HEADER_SIZE + 2 * SEALED,
              good.begin() + CIPHER_HEADER_SIZE + 3 * SEALED,
              swapped.begin() + CIPHER_HEADER_SIZE + SEALED);
    damaged.emplace_back("a chunk in the place of another", swapped);
    for (const Way& w : WAYS) {
        use(w);
        for (const auto& [what, bytes] : damaged) {
            SCOPED_TRACE(std::string(w.name) + ": " + what);
            plain_buffer();
            EXPECT_EQ(read_with(dir.write("damaged", bytes), "k"), FALSE);
            EXPECT_EQ(ed.text(), "|");
            EXPECT_EQ(ed.message(), "[Wrong key or damaged file]");
        }
    }
}

// A reader closed long before the end of a large file, while its stream may
// be reading ahead, and opened again on it, reads from the start again.
TEST_F(Cipher, AReaderClosedEarlyStopsItsStream) {
    std::string text;
    for (int i = 0; i < 40'000; ++i) text += "line " + std::to_string(i) + " of the file\n";
    enciphered(text, "k");
    CipherKey* key = make_cipher_key("k");
    for (const Way& w : WAYS) {
        SCOPED_TRACE(w.name);
        use(w);
        FileReader reader;
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(reader.open(dir.file("c"), key), FIO_SUCCESS);
            std::string_view line;
            ASSERT_EQ(reader.read_line(line), FIO_SUCCESS);
            EXPECT_EQ(line, "line 0 of the file");
            ASSERT_EQ(reader.read_line(line), FIO_SUCCESS);
            EXPECT_EQ(line, "line 1 of the file");
            reader.close();
        }
    }
    free_cipher_key(key);
}

// A line written after the stream was finished cannot go into the file (it
// would follow the last chunk, and the file would no longer read): the close
// says so, and the file still reads.
TEST_F(Cipher, TextAfterTheLastChunkFailsTheClose) {
    CipherKey* key = make_cipher_key("k");
    FileWriter writer;
    ASSERT_EQ(writer.open(dir.file("finished"), "w", "\n", key), FIO_SUCCESS);
    ASSERT_EQ(writer.write_line("first", 5), FIO_SUCCESS);
    ASSERT_EQ(writer.sync(), FIO_SUCCESS);
    writer.write_line("after the end", 13);
    EXPECT_EQ(writer.close(), FIO_ERROR);
    free_cipher_key(key);
    EXPECT_EQ(read_with(dir.file("finished"), "k"), TRUE) << ed.message();
    EXPECT_EQ(ed.text(), "|first\n");
}

// A write that fails on the stream's thread, long after the writer handed
// its text over, fails the save and leaves the file as it was.
TEST_F(Cipher, AWriteThatFailsLateFailsTheSave) {
    std::string name = dir.write("kept", "old text\n");
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    auto* handler = ::signal(SIGXFSZ, SIG_IGN);
    for (const Way& w : WAYS) {
        SCOPED_TRACE(w.name);
        use(w);
        plain_buffer();
        ASSERT_EQ(read_in(dir.write("source", std::string(2'000'000, 'w') + "\n"), false), TRUE);
        crypt_with("k");
        current_buffer->file_name = name;
        current_buffer->disk = FileStamp{};
        struct rlimit small = before;
        small.rlim_cur = 1'000'000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        int status = write_out(name, "w");
        ::setrlimit(RLIMIT_FSIZE, &before);
        EXPECT_EQ(status, FALSE);
        EXPECT_NE(ed.message().find("File too large"), std::string::npos) << ed.message();
        EXPECT_EQ(dir.read("kept"), "old text\n");
    }
    ::signal(SIGXFSZ, handler);
}

// Read without CRYPT mode, an enciphered file is only viewed, and says why.
TEST_F(Cipher, AnEncipheredFileReadInTheClearIsOnlyViewed) {
    enciphered("text\n", "k");
    plain_buffer();
    EXPECT_EQ(read_in(dir.file("c"), false), TRUE);
    EXPECT_TRUE(current_buffer->has_mode(MODE_VIEW));
    std::string end = ": the file is enciphered; read it in CRYPT mode]";
    std::string said = ed.message();
    ASSERT_GE(said.size(), end.size());
    EXPECT_EQ(said.substr(said.size() - end.size()), end) << said;
}

// Each file gets a salt of its own; saving a file again keeps its salt and
// needs no new derivation.
TEST_F(Cipher, EachFileHasASaltOfItsOwn) {
    ed.set_text("text|");
    crypt_with("k");
    auto salt = [&](const char* name) { return dir.read(name).substr(18, 16); };
    ASSERT_EQ(write_out(dir.file("one"), "w"), TRUE);
    std::uint64_t before = cipher_derivations;
    ASSERT_EQ(write_out(dir.file("one"), "w"), TRUE);
    EXPECT_EQ(cipher_derivations, before);
    std::string first = salt("one");
    ASSERT_EQ(write_out(dir.file("two"), "w"), TRUE);
    EXPECT_EQ(cipher_derivations, before + 1);
    EXPECT_NE(salt("two"), first);
    // Read back, a file's salt is the one its next save keeps.
    EXPECT_EQ(read_with(dir.file("one"), "k"), TRUE);
    ASSERT_EQ(write_out(dir.file("one"), "w"), TRUE);
    EXPECT_EQ(salt("one"), first);
}

}  // namespace
}  // namespace kelva
