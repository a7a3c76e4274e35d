// Recovery that never destroys what it cannot give back, and the journal's
// reach: a journal left behind for a file that changed since, or damaged, is
// kept; a buffer put in CRYPT mode leaves nothing in the clear; what the
// listing prints and counts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "files/file_commands.h"
#include "files/journal.h"
#include "harness/editor.h"
#include "harness/journal_fixture.h"
#include "harness/temp_dir.h"
#include "text/buffers.h"
#include "text/records.h"

namespace kelva {
namespace {

namespace fs = std::filesystem;

// The journal fixture, with the journals' directory, the one journal left
// behind and what the listing prints.
struct Fixture : JournalFixture {
    std::string journals = state + "/kelva";
    using JournalFixture::reopen;
    // The one journal left behind.
    std::string left_journal() {
        auto found = find_journals(false);
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? std::string() : found[0].file;
    }
    // The file opened by the next editor, which is told yes when it asks;
    // look runs while that editor is still there and gets its message.
    void reopen(const std::string& file, const std::function<void(TestEditor&)>& look) {
        TestEditor again;
        journal_install();
        again.terminal().type("y");
        ASSERT_EQ(get_file(file, true), TRUE);
        look(again);
    }
    // What list_journals prints.
    static std::string listing() {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = ::open_memstream(&text, &size);
        list_journals(out);
        std::fclose(out);
        std::string result(text, size);
        std::free(text);
        return result;
    }
};

std::string text_of(const Buffer* b) {
    std::string out;
    for (const TextLine* lp = b->header->next; lp != b->header; lp = lp->next)
        out.append(lp->text(), static_cast<std::size_t>(lp->used)) += '\n';
    return out;
}

// Whether any file under the directory holds the text.
bool anything_holds(const fs::path& dir, const std::string& text) {
    std::error_code ignored;
    for (const auto& e : fs::recursive_directory_iterator(dir, ignored))
        if (e.is_regular_file() && TempDir::read_path(e.path()).find(text) != std::string::npos)
            return true;
    return false;
}

// Turning CRYPT on removes the journal at once, with what it had written and
// what waited to be written, and nothing typed after it reaches the disk.
TEST(JournalReach, CryptModeLeavesNothingOfTheTextInTheClear) {
    const char* ways[] = {"^X M CRYPT RET", "M-X set RET $cmode RET 128 RET"};
    for (const char* way : ways) {
        Fixture fx;
        std::string file = fx.dir.write("p.txt", "public\n");
        ASSERT_EQ(get_file(file, true), TRUE);
        fx.ed.keys("written ");
        journal_flush(true);
        std::string path = journal_path_of(current_buffer);
        ASSERT_FALSE(path.empty());
        fx.ed.keys("pending ");
        fx.ed.keys(way);
        ASSERT_TRUE(current_buffer->has_mode(MODE_CRYPT)) << way;
        EXPECT_TRUE(journal_path_of(current_buffer).empty()) << way;
        EXPECT_FALSE(fs::exists(path)) << way;
        fx.ed.keys("SECRET");
        journal_before_key(true);
        journal_flush(true);
        fx.crash();
        for (const char* text : {"written", "pending", "SECRET"})
            EXPECT_FALSE(anything_holds(fx.dir.path, text)) << way << ": " << text;
        EXPECT_TRUE(find_journals(true).empty()) << way;
    }
}

// The file's text as it was read ("line N" lines of `bytes` bytes in all,
// journal counting included), one change, a crash, then the file changed on
// disk: a journal carries the text its changes start from up to 1 MiB; past
// that, the changes go onto the file only if it still holds that text, and
// are otherwise kept and listed, never replayed onto another text.
TEST(JournalRecovery, AChangedFileOnEachSideOfTheCopiedTextsLimit) {
    constexpr std::size_t LIMIT = 1u << 20;
    struct Case {
        std::size_t bytes;
        bool same_text;  // rewritten with the same text (a new stamp only)
        const char* buffer;
        bool applied;
        const char* said;
    };
    const Case cases[] = {
        {LIMIT, false, "f.txt<recovered>", true, "the recovered text is in f.txt<recovered>]"},
        {LIMIT + 1, false, "f.txt", false, "its changes cannot be applied to it"},
        {LIMIT + 1, true, "f.txt", true, "[Recovered 1 change]"},
    };
    for (const Case& c : cases) {
        Fixture fx;
        std::string text;
        for (int n = 1; text.size() < c.bytes; ++n) text += "line " + std::to_string(n) + "\n";
        text.resize(c.bytes - 1);
        text += '\n';
        std::string file = fx.dir.write("f.txt", text);
        ASSERT_EQ(get_file(file, true), TRUE);
        fx.ed.keys("M-< ^N ^N X");
        std::string edited = text_of(current_buffer);
        fx.crash();
        std::string journal = fx.left_journal();
        std::string on_disk = c.same_text ? text : text.substr(text.find("line 11\n"));
        ::unlink(file.c_str());
        fx.dir.write("f.txt", on_disk);
        fx.reopen(file, [&](TestEditor& again) {
            std::string what = std::to_string(c.bytes) + (c.same_text ? " same" : " changed");
            EXPECT_EQ(current_buffer->name.view(), c.buffer) << what;
            EXPECT_NE(again.message().find(c.said), std::string::npos)
                << what << ": " << again.message();
            if (c.applied) {
                EXPECT_EQ(text_of(current_buffer), edited) << what;
                return;
            }
            EXPECT_EQ(text_of(current_buffer), on_disk) << what;
            EXPECT_TRUE(fs::exists(journal)) << "the journal is kept";
            auto listed = buffer_lines("f.txt<changes>");
            EXPECT_NE(std::find(listed.begin(), listed.end(), "line 3, column 1: insert \"X\""),
                      listed.end());
            // The changes made by hand, the file saved: the journal goes.
            again.keys("M-< ^N ^N X ^X^S");
            EXPECT_FALSE(fs::exists(journal)) << "saved";
        });
    }
}

// Changes the journal left behind with a function of its bytes.
void rewrite(const std::string& path, const std::function<void(std::string&)>& change) {
    std::string bytes = TempDir::read_path(path);
    change(bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Where the record after the header starts (the frame of the magic, then
// the header's: length, checksum, payload).
std::size_t first_record(const std::string& bytes) {
    std::size_t at = JOURNAL_MAGIC.size();
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(bytes[at + i]);
    return at + 8 + length;
}

// A journal that a recovery cannot wholly take in is kept until the
// recovered text is saved; a record is applied only when it and everything
// before it checked, and whole or not at all.
TEST(JournalRecovery, AJournalNotWhollyRecoveredIsKeptUntilTheTextIsSaved) {
    struct Case {
        const char* fault;
        std::function<void(std::string&)> injure;
        const char* text;  // recovered
        const char* said;
    };
    const Case cases[] = {
        {"a flipped byte in the base record",
         [](std::string& j) { j[first_record(j) + 12] ^= 0x20; }, "alpha\nbeta\n",
         "[Recovered 0 changes; the journal's later records could not be read: it is kept]"},
        {"a sound deletion of more than the text",
         [](std::string& j) {
             JournalRecord r;
             r.kind = JOURNAL_DELETE;
             r.line_no = 1;
             r.offset = 0;
             r.count = 1000;
             j += encode_record(r);
         },
         "one alpha\nbeta\n",
         "[Recovered 1 change; the next record does not fit the text: the journal is kept]"},
    };
    for (const Case& c : cases) {
        Fixture fx;
        std::string file = fx.dir.write("d.txt", "alpha\nbeta\n");
        ASSERT_EQ(get_file(file, true), TRUE);
        fx.ed.keys("one SPC");
        fx.crash();
        std::string journal = fx.left_journal();
        rewrite(journal, c.injure);
        fx.reopen(file, [&](TestEditor& again) {
            EXPECT_EQ(text_of(current_buffer), c.text) << c.fault;
            EXPECT_EQ(again.message(), c.said) << c.fault;
            EXPECT_TRUE(fs::exists(journal)) << c.fault;
            again.keys("^X^S");
            EXPECT_FALSE(fs::exists(journal)) << c.fault << ": saving lets it go";
        });
    }
}

// The listing and the recovery count the same changes, the text the changes
// start from not among them.
TEST(JournalRecovery, TheListingAndTheRecoveryCountTheSameChanges) {
    const char* scripts[] = {"abc", "abc ^A def RET", "M-> x ^H ^H ^N ^K"};
    for (const char* script : scripts) {
        Fixture fx;
        std::string file = fx.dir.write("n.txt", "one\ntwo\n");
        ASSERT_EQ(get_file(file, true), TRUE);
        fx.ed.keys(script);
        fx.crash();
        std::string listed = Fixture::listing();
        std::size_t at = listed.find(" change");
        ASSERT_NE(at, std::string::npos) << listed;
        std::string count =
            listed.substr(listed.rfind(' ', at - 1) + 1, at - listed.rfind(' ', at - 1) - 1);
        fx.reopen(file, [&](TestEditor& again) {
            EXPECT_EQ(again.message().substr(0, 11 + count.size() + 7),
                      "[Recovered " + count + " change")
                << script << ": " << listed << " / " << again.message();
        });
    }
}

// Names from files reach the terminal only escaped: a file named with
// control sequences cannot write the clipboard or ask for a cursor report.
TEST(JournalRecovery, TheListingEscapesNamesThatComeFromFiles) {
    Fixture fx;
    std::string file = fx.dir.write("a\x1b]52;c;aGk=\x07\x1b[6n.txt", "x\n");
    ASSERT_EQ(get_file(file, true), TRUE);
    fx.ed.keys("y");
    fx.crash();
    fx.dir.write("state/kelva/\x1b[6n.kj", "\x1b[6n");
    std::string listed = Fixture::listing();
    EXPECT_NE(listed.find("1 change"), std::string::npos) << listed;
    EXPECT_NE(listed.find("cannot be read (not a journal)"), std::string::npos) << listed;
    EXPECT_EQ(listed.find('\x1b'), std::string::npos) << listed;
    EXPECT_EQ(listed.find('\x07'), std::string::npos) << listed;
}

// A journal directory that others could enter is made private again only
// when nothing in it can have come from them.
TEST(JournalReach, ADirectoryOpenToOthersIsTrustedOnlyWhenAllInItIsOurs) {
    struct Case {
        const char* inside;
        std::function<void(const std::string& dir)> put;
        bool trusted;
    };
    const Case cases[] = {
        {"a file of ours", [](const std::string& d) { std::ofstream(d + "/old.kj") << "x"; }, true},
        {"a symbolic link",
         [](const std::string& d) {
             ASSERT_EQ(::symlink("/etc/passwd", (d + "/l.kj").c_str()), 0);
         },
         false},
        {"a file with a second name",
         [](const std::string& d) {
             std::ofstream(d + "/../other") << "x";
             ASSERT_EQ(::link((d + "/../other").c_str(), (d + "/h.kj").c_str()), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        Fixture fx;
        fs::create_directories(fx.journals);
        c.put(fx.journals);
        ASSERT_EQ(::chmod(fx.journals.c_str(), 0777), 0);
        std::string file = fx.dir.write("o.txt", "x\n");
        ASSERT_EQ(get_file(file, true), TRUE);
        fx.ed.keys("typed");
        journal_flush(false);
        EXPECT_EQ(!journal_path_of(current_buffer).empty(), c.trusted) << c.inside;
        struct stat st {};
        ASSERT_EQ(::stat(fx.journals.c_str(), &st), 0);
        EXPECT_EQ((st.st_mode & 077) == 0, c.trusted) << c.inside;
        if (!c.trusted) {
            EXPECT_NE(fx.ed.message().find("was open to others"), std::string::npos)
                << fx.ed.message();
        }
    }
}

}  // namespace
}  // namespace kelva
