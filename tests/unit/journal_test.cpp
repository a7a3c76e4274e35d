#include "files/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "files/file_commands.h"
#include "files/file_io.h"
#include "harness/editor.h"
#include "harness/journal_fixture.h"
#include "harness/temp_dir.h"
#include "text/buffers.h"
#include "text/memory.h"
#include "text/records.h"

namespace kelva {
namespace {

TEST(Journal, ChangesAreReplayedOntoTheFileAfterACrash) {
    JournalFixture fx;
    std::string file = fx.dir.write("notes.txt", "one\r\ntwo\r\nthree\r\n");
    ASSERT_EQ(get_file(file, true), TRUE);
    fx.ed.keys("^N x y RET z ^E ^D ^A ^K ^_ M-> new SPC line");
    std::string expected = fx.text_of_current();
    fx.crash();
    {
        TestEditor again;
        journal_install();
        ::setenv("XDG_STATE_HOME", fx.state.c_str(), 1);
        again.terminal().type("y");
        ASSERT_EQ(get_file(file, true), TRUE);
        EXPECT_EQ(fx.text_of_current(), expected);
        EXPECT_NE(current_buffer->flags & BUF_CHANGED, 0);
        EXPECT_NE(again.message().find("[Recovered"), std::string::npos) << again.message();
        // Undo takes the recovered changes back one by one, to the file's text.
        again.keys("^U 100 ^_");
        EXPECT_EQ(fx.text_of_current(), "one\r\ntwo\r\nthree\r\n");
    }
}

// The lines of a large file are packed in blocks; changes to them, a line
// grown out of its block among them, come back after a crash onto the file
// read again, and undo takes them back to its text.
TEST(Journal, ChangesToALargeFileAreRecoveredOntoItsPackedLines) {
    JournalFixture fx;
    std::string text;
    for (int n = 1; text.size() < 300'000; ++n)
        text += "row " + std::to_string(n) + (n % 4 ? "\n" : "\r\n");
    std::string file = fx.dir.write("big.txt", text);
    ASSERT_EQ(get_file(file, true), TRUE);
    if (!lines_from_malloc()) {
        ASSERT_EQ(current_buffer->first_line()->block, PACKED_LINE);
    }
    fx.ed.keys("^N ^E grown ^N ^A ^K ^K ^N ^N ^Y ^E ^D M-> ^P ^P RET");
    std::string expected = fx.text_of_current();
    ASSERT_NE(expected, text);
    fx.crash();
    TestEditor again;
    journal_install();
    again.terminal().type("y");
    ASSERT_EQ(get_file(file, true), TRUE);
    EXPECT_NE(again.message().find("[Recovered"), std::string::npos) << again.message();
    EXPECT_TRUE(fx.text_of_current() == expected) << "the recovered text differs";
    again.keys("^U 100 ^_");
    EXPECT_TRUE(fx.text_of_current() == text) << "undone, the text differs from the file's";
}

// An inserted file is journalled as it went in, line endings and all: in the
// middle, at the end of a file whose last line has none, and into an empty file.
TEST(Journal, AnInsertedFileIsRecoveredWithItsLineEndings) {
    struct Case {
        const char* file;
        const char* keys;  // before the insertion
    };
    const Case cases[] = {
        {"a\r\nb\r\nc", "^N"},
        {"a\r\nb\r\nc", "M->"},
        {"a\r\nb\r\nc", "M-> ^B"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + c.keys);
        JournalFixture fx;
        std::string file = fx.dir.write("f.txt", c.file);
        std::string inserted = fx.dir.write("ins.txt", "x\ny\rz\r\n");
        ASSERT_EQ(get_file(file, true), TRUE);
        fx.ed.keys(std::string(c.keys) + " ^X^I " + inserted + " RET ^E w");
        std::string expected = fx.text_of_current();
        ASSERT_NE(expected.find("y\rz"), std::string::npos) << expected;
        EXPECT_EQ(fx.crash_and_recover(file).first, expected);
    }
}

TEST(Journal, LineEndsAreRecoveredAsTheBufferHasThem) {
    // Text typed after a last line without a line end gives it one; undo
    // takes it away again, and a recovery must do the same.
    struct Case {
        const char* file;
        const char* keys;
        const char* expected;
    };
    const Case cases[] = {
        {"a\nb", "M-> x ^_", "a\nb"},
        {"a\nb", "M-> x RET y ^_ M-< q", "qa\nb"},
        {"a\r\nb", "M-> ^Y ^_ M-> z", "a\r\nb\r\nz\r\n"},
        {"a\nb", "M-> x ^_ M-> w", "a\nb\nw\n"},
        // A line made in a narrowed region left empty takes the ending of
        // the line above it, as the whole text does.
        {"{\n  eight\r\n\t\tend\r\n",
         "^K M-< ^N ESC SPC ^N ^N ^X< M-^X set SPC $line SPC &cat SPC $line SPC ~t RET ^X>",
         "\n  eight\t\r\n\t\tend\r\n"},
        {"a\nb\r\nc\nd\n", "M-< ^N ^N ESC SPC M-> ^X< ^X# true RET } ^X>", "a\nb\r\n}\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + c.keys);
        JournalFixture fx;
        std::string file = fx.dir.write("f.txt", c.file);
        ASSERT_EQ(get_file(file, true), TRUE);
        fx.ed.keys(c.keys);
        std::string expected = fx.text_of_current();
        EXPECT_EQ(expected, c.expected);
        EXPECT_EQ(fx.crash_and_recover(file).first, expected);
    }
}

TEST(Journal, NoKeepsTheJournalAndAChangedFileRecoversBesideIt) {
    JournalFixture fx;
    std::string file = fx.dir.write("f.txt", "alpha\nbeta\n");
    ASSERT_EQ(get_file(file, true), TRUE);
    fx.ed.keys("M-> gamma RET");
    std::string expected = fx.text_of_current();
    fx.crash();
    {
        TestEditor again;
        journal_install();
        again.terminal().type("n");
        ASSERT_EQ(get_file(file, true), TRUE);
        EXPECT_EQ(fx.text_of_current(), "alpha\nbeta\n");
        EXPECT_EQ(find_journals(false).size(), 1u);
    }
    reset_journal_state();
    fx.dir.write("f.txt", "changed on disk\n");
    {
        TestEditor again;
        journal_install();
        again.terminal().type("y");
        ASSERT_EQ(get_file(file, true), TRUE);
        EXPECT_EQ(std::string(current_buffer->name.view()), "f.txt<recovered>");
        EXPECT_EQ(fx.text_of_current(), expected);
        Buffer* original = find_buffer("f.txt", false, 0);
        ASSERT_NE(original, nullptr);
        EXPECT_EQ(original->first_line()->used, 15);
    }
}

TEST(Journal, SavingItsOwnAndForeignJournals) {
    JournalFixture fx;
    std::string file = fx.dir.write("s.txt", "x\n");
    ASSERT_EQ(get_file(file, true), TRUE);
    fx.ed.keys("abc");
    journal_flush(false);
    ASSERT_EQ(find_journals(false).size(), 0u);  // its own journal is not offered
    fx.ed.keys("^X^S");
    journal_before_key(true);
    fx.crash();
    EXPECT_TRUE(find_journals(false).empty()) << "a save leaves no journal";

    // A journal writable by others is never read, only reported.
    journal_install();
    ASSERT_EQ(get_file(file, true), TRUE);
    fx.ed.keys("def");
    fx.crash();
    auto found = find_journals(false);
    ASSERT_EQ(found.size(), 1u);
    ::chmod(found[0].file.c_str(), 0666);
    found = find_journals(false);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].problem, "writable by others");
    EXPECT_TRUE(found[0].header.path.empty());
}

TEST(Journal, AJournalOfALiveEditorIsNotOffered) {
    JournalFixture fx;
    std::string file = fx.dir.write("live.txt", "x\n");
    ASSERT_EQ(get_file(file, true), TRUE);
    fx.ed.keys("abc");
    fx.crash();
    // The journal now names a process that runs: the parent of this one.
    auto found = find_journals(false);
    ASSERT_EQ(found.size(), 1u);
    std::string bytes = TempDir::read_path(found[0].file);
    JournalContents contents = decode_journal(bytes);
    contents.header.pid = ::getppid();
    std::string rewritten = encode_header(contents.header);
    for (const JournalRecord& r : contents.records) rewritten += encode_record(r);
    {
        std::ofstream out(found[0].file, std::ios::binary | std::ios::trunc);
        out << rewritten;
    }
    ASSERT_TRUE(find_journals(false).at(0).owner_alive);
    TestEditor again;
    journal_install();
    // No question is asked (no key is waiting for one) and nothing is recovered.
    ASSERT_EQ(get_file(file, true), TRUE);
    EXPECT_EQ(fx.text_of_current(), "x\n");
}

// Large insertions are written from the lines they went into, later: before
// any change that could touch them, or when the editor waits.
TEST(Journal, ABlockWrittenLaterSurvivesWhatFollowsIt) {
    const char* scripts[] = {
        "^K ^K ^Y ^Y abc",                           // a yank, another after it, typing after both
        "^K ^K ^Y ^H ^H x",                          // deleting back into the yanked text
        "^K ^K ^Y M-< zz",                           // a change before it moves it
        "^K ^K ^Y ^Y ^P ^D",                         // a change inside it
        "^N M-. ^N ^N ^X< ^K ^K ^Y ^Y q ^X> M-> w",  // narrowed, then widened
        "^N M-. ^N ^N ^X< a ^X> ^N M-. ^N ^X< b ^X> w",  // narrowed again below the first line
        // At the end of a narrowed region, which is not the end of the text.
        "^N M-. ^N ^N ^X< M-> abc ^X> end",           // typing
        "^N M-. ^N ^N ^X< M-> RET RET ^X> end",       // new lines
        "^N M-. ^N ^N ^X< M-> ^H ^H ^X> end",         // deleting back from it
        "^N M-. ^N ^N ^X< M-> RET ^U 3 ^H ^X> end",   // an empty last line, then more
        "^N M-. ^N ^N ^X< ^U 5000 ^D ^X> end",        // deleting forward past it
        "^N M-. ^N ^N ^X< M-. M-> ^W ^Y ^Y ^X> end",  // the region killed and yanked twice
        "^K ^K ^Y RET ^Y ^_ ^_",                      // undone
    };
    // Blocks written later or at once; records of every size, or of at most
    // a few characters (each insertion in pieces).
    for (auto [size, chunk] : {std::pair<std::size_t, std::size_t>{1, JOURNAL_TEXT_CHUNK},
                               {64 * 1024, JOURNAL_TEXT_CHUNK},
                               {1, 3},
                               {64 * 1024, 3}}) {
        for (const char* script : scripts) {
            JournalFixture fx;
            journal_set_later_block_size(size);
            journal_set_text_chunk(chunk);
            std::string file = fx.dir.write("y.txt", "first line\r\nsecond\nthird\nfourth\n");
            ASSERT_EQ(get_file(file, true), TRUE);
            fx.ed.keys(script);
            std::string expected = fx.text_of_current();
            auto [text, name] = fx.crash_and_recover(file);
            EXPECT_EQ(text, expected) << script << " " << size << " " << chunk;
            EXPECT_EQ(name, "y.txt") << script;
        }
    }
}

TEST(Journal, TheEmergencyPathWritesTheBlocksNotYetWritten) {
    JournalFixture fx;
    journal_set_later_block_size(1);
    std::string file = fx.dir.write("e.txt", "one\ntwo\nthree\n");
    ASSERT_EQ(get_file(file, true), TRUE);
    fx.ed.keys("^N M-. ^N ^W ^Y ^Y end");
    std::string expected = fx.text_of_current();
    // A signal's way out: what is pending goes, then the editor is gone.
    journal_emergency_flush();
    reset_journal_state();
    auto reopened = fx.reopen(file);
    EXPECT_EQ(reopened.text, expected);
    EXPECT_EQ(reopened.name, "e.txt");
}

TEST(Journal, TheEmergencyPathWritesTheTypingAfterTheLastWrite) {
    JournalFixture fx;
    std::string file = fx.dir.write("t.txt", "one\n");
    ASSERT_EQ(get_file(file, true), TRUE);
    fx.ed.keys("abc");
    journal_before_key(true);
    // Only the typing record is left to write.
    fx.ed.keys("def");
    std::string expected = fx.text_of_current();
    journal_emergency_flush();
    reset_journal_state();
    EXPECT_EQ(fx.reopen(file).text, expected);
}

// A filter's output replaces the text as blocks read from the new lines;
// typing after it, and records of every size or of a few characters.
TEST(Journal, AFilteredBufferIsRecovered) {
    for (auto [size, chunk] : {std::pair<std::size_t, std::size_t>{64 * 1024, JOURNAL_TEXT_CHUNK},
                               {1, JOURNAL_TEXT_CHUNK},
                               {1, 4}}) {
        JournalFixture fx;
        journal_set_later_block_size(size);
        journal_set_text_chunk(chunk);
        std::string file = fx.dir.write("f.txt", "pear\r\napple\nfig\n");
        ASSERT_EQ(get_file(file, true), TRUE);
        fx.ed.keys("M-> kiwi RET");
        fx.ed.terminal().type("^X#");
        for (char c : std::string("sort")) fx.ed.terminal().type_raw(static_cast<unsigned char>(c));
        fx.ed.keys("RET M-< top");
        std::string expected = fx.text_of_current();
        ASSERT_NE(expected.find("apple"), std::string::npos);
        ASSERT_EQ(expected.substr(0, 3), "top");
        // Journalled as changes, not made good by a snapshot of the text.
        journal_flush(false);
        for (const JournalRecord& r :
             decode_journal(TempDir::read_path(journal_path_of(current_buffer))).records)
            EXPECT_NE(r.kind, JOURNAL_SNAPSHOT) << size << " " << chunk;
        auto [text, name] = fx.crash_and_recover(file);
        EXPECT_EQ(text, expected) << size << " " << chunk;
    }
}

// view-file asks as find-file does; the recovered text stays in view mode.
TEST(Journal, ViewFileAsksAndRecovers) {
    JournalFixture fx;
    std::string file = fx.dir.write("v.txt", "one\n");
    ASSERT_EQ(get_file(file, true), TRUE);
    fx.ed.keys("zero");
    std::string expected = fx.text_of_current();
    fx.crash();
    TestEditor again;
    journal_install();
    again.keys("^X^V " + file + " RET y");
    EXPECT_EQ(fx.text_of_current(), expected);
    EXPECT_TRUE(current_buffer->has_mode(MODE_VIEW));
    EXPECT_NE(current_buffer->flags & BUF_CHANGED, 0);
}

// A journal begun again on a buffer whose text is no longer its file's (here
// after unmark-buffer) carries that text, however large: a recovery cannot
// take it from the file.
TEST(Journal, AJournalBegunOnAChangedBufferCarriesItsText) {
    JournalFixture fx;
    std::string large;
    while (large.size() < 1536 * 1024) large += "a line of the large file\n";
    std::string file = fx.dir.write("large.txt", large);
    ASSERT_EQ(get_file(file, true), TRUE);
    fx.ed.keys("first M-~");
    // The key reader finds the buffer unchanged and lets its journal go.
    journal_before_key(false);
    fx.ed.keys("second");
    std::string expected = fx.text_of_current();
    ASSERT_EQ(expected.substr(0, 12), "firstseconda");
    fx.crash();
    auto reopened = fx.reopen(file);
    EXPECT_NE(reopened.message.find("do not start from the text of"), std::string::npos)
        << reopened.message;
    EXPECT_EQ(reopened.name, "large.txt<recovered>");
    EXPECT_EQ(reopened.text, expected);
}

// A journal that cannot be made says so once; the buffer goes on without one
// until it is saved.
TEST(Journal, AFailedJournalIsGivenUpUntilTheBufferIsSaved) {
    JournalFixture fx;
    std::string file = fx.dir.write("g.txt", "text\n");
    ASSERT_EQ(get_file(file, true), TRUE);
    fx.ed.keys("a ^X^S");
    std::string journals = fx.state + "/kelva";
    std::filesystem::remove_all(journals);
    fx.ed.keys("b");
    EXPECT_NE(fx.ed.message().find("are not journalled"), std::string::npos) << fx.ed.message();
    std::filesystem::create_directory(journals);
    std::filesystem::permissions(journals, std::filesystem::perms::owner_all);
    // The journals only: the kept undo histories have a directory of their own.
    auto files = [&journals] {
        std::ptrdiff_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(journals))
            n += e.is_regular_file();
        return n;
    };
    fx.ed.keys("c");
    EXPECT_EQ(files(), 0);
    fx.ed.keys("^X^S d");
    EXPECT_EQ(files(), 1);
}

TEST(Journal, ALargeYankIsRecovered) {
    JournalFixture fx;
    std::string line(100 * 1024, 'x');
    for (std::size_t i = 0; i < line.size(); i += 61) line[i] = ' ';
    std::string file = fx.dir.write("big.txt", "top\n" + line + "\n" + line + "\nend\n");
    ASSERT_EQ(get_file(file, true), TRUE);
    fx.ed.keys("^N M-. ^N ^N ^W ^Y ^Y ^Y M-< ^Y more");
    std::string expected = fx.text_of_current();
    EXPECT_GT(expected.size(), 800u * 1024);
    auto [text, name] = fx.crash_and_recover(file);
    EXPECT_EQ(text, expected);
}

// The hash of the text a journal starts from is taken as the file is read;
// a journal started after a save hashes the lines instead. Both must agree
// with a fresh read for the changes to go onto the file.
TEST(Journal, TheHashTakenWhileReadingIsTheHashOfTheLines) {
    // Lines across the blocks the file is read in, and line ends split by them.
    std::string across(FILE_BLOCK_SIZE - 1, 'x');
    std::vector<std::string> contents = {"a\r\nb\r\n",
                                         "no final line end",
                                         "",
                                         "cr\rline\r",
                                         "a line longer than the thirty-two bytes of a block\n\n\n",
                                         across + "\r\nnext\r\n",
                                         across + "\rnext",
                                         "short\n" + across + across + "\n" + across};
    for (const std::string& content : contents) {
        JournalFixture fx;
        std::string file = fx.dir.write("h.txt", content);
        ASSERT_EQ(get_file(file, true), TRUE);
        fx.ed.keys("x ^X^S ^H");
        journal_before_key(true);
        std::string expected = fx.text_of_current();
        auto [text, name] = fx.crash_and_recover(file);
        EXPECT_EQ(name, "h.txt") << content.size();
        EXPECT_EQ(text, expected) << content.size();
    }
}

TEST(Journal, AFileChangedInPlaceUnderTheSameStampIsNotReplayedOnto) {
    JournalFixture fx;
    std::string file = fx.dir.write("same.txt", "alpha\nbeta\n");
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_EQ(get_file(file, true), TRUE);
    fx.ed.keys("M-> gamma");
    std::string expected = fx.text_of_current();
    fx.crash();
    // The same size, inode and time, other bytes.
    {
        int fd = ::open(file.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "ALPHA", 5, 0), 5);
        timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    }
    auto reopened = fx.reopen(file);
    EXPECT_EQ(reopened.name, "same.txt<recovered>");
    EXPECT_EQ(reopened.text, expected);
}

// A recovered buffer's new journal starts from a snapshot of the recovered
// text; the changes made after it are recovered the next time.
TEST(Journal, ChangesAfterARecoveryAreRecoveredAgain) {
    JournalFixture fx;
    std::string file = fx.dir.write("twice.txt", "one\ntwo\n");
    ASSERT_EQ(get_file(file, true), TRUE);
    fx.ed.keys("M-> three RET");
    fx.crash();
    std::string expected;
    {
        TestEditor again;
        journal_install();
        again.terminal().type("y");
        ASSERT_EQ(get_file(file, true), TRUE);
        again.keys("M-> four RET");
        expected = fx.text_of_current();
        journal_flush(false);
    }
    auto [text, name] = fx.crash_and_recover(file);
    EXPECT_EQ(text, expected);
    EXPECT_NE(text.find("four"), std::string::npos);
}

// A journal that grows past twice its text is rewritten as a snapshot: the
// snapshot is made durable by the thread, and until it replaces the old file
// every record goes to both. A crash at any point recovers the text.
TEST(Journal, ACompactedJournalRecoversWhereverTheCrashComes) {
    // About 52 bytes of journal a round: past 64 KiB from round 1,260 on.
    for (int rounds : {1240, 1300, 1600}) {
        for (bool switched : {false, true}) {
            JournalFixture fx;
            journal_hold_compactions(true);
            std::string file = fx.dir.write("c.txt", "small\n");
            ASSERT_EQ(get_file(file, true), TRUE);
            for (int i = 0; i < rounds; ++i) {
                fx.ed.keys("a ^H");
                if (i % 10 == 0) journal_flush(false);
            }
            fx.ed.keys("kept");
            journal_flush(false);
            std::string path = journal_path_of(current_buffer);
            EXPECT_EQ(std::filesystem::exists(path + ".new"), rounds > 1260) << rounds;
            if (switched) {
                // Once the thread has made the snapshot durable, the next
                // write puts it in the old file's place.
                journal_hold_compactions(false);
                for (int tries = 0; tries < 500 && std::filesystem::exists(path + ".new");
                     ++tries) {
                    ::usleep(10000);
                    journal_flush(false);
                }
                EXPECT_FALSE(std::filesystem::exists(path + ".new"));
                if (rounds > 1260) {
                    EXPECT_LT(std::filesystem::file_size(path), 40u * 1024);
                }
            }
            std::string expected = fx.text_of_current();
            auto [text, name] = fx.crash_and_recover(file);
            EXPECT_EQ(text, expected) << rounds << " " << switched;
            EXPECT_EQ(name, "c.txt") << rounds;
        }
    }
}

TEST(Journal, KelvaJournalOffSwitchesItOff) {
    JournalFixture fx;
    ::setenv("KELVA_JOURNAL", "off", 1);
    journal_install();
    ::unsetenv("KELVA_JOURNAL");
    EXPECT_FALSE(journal_enabled);
    std::string file = fx.dir.write("off.txt", "x\n");
    ASSERT_EQ(get_file(file, true), TRUE);
    fx.ed.keys("abc");
    fx.crash();
    EXPECT_TRUE(find_journals(false).empty());
}

}  // namespace
}  // namespace kelva
