#include "files/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "files/file_commands.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"
#include "text/buffers.h"
#include "text/records.h"

namespace kelva {
namespace {

// An editor whose journals go to a directory of the test's own.
struct JournalFixture {
    TempDir dir;
    std::string state = dir.file("state");
    std::string saved_state;
    TestEditor ed;
    JournalFixture() {
        if (const char* old = std::getenv("XDG_STATE_HOME")) saved_state = old;
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        journal_install();
    }
    ~JournalFixture() {
        reset_journal_state();
        if (saved_state.empty())
            ::unsetenv("XDG_STATE_HOME");
        else
            ::setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
    }
    // Forgets the open journals without removing them, as a killed editor does.
    void crash() {
        journal_flush(false);
        reset_journal_state();
    }
    std::string text_of_current() {
        std::string out;
        for (const TextLine* lp = current_buffer->header->next; lp != current_buffer->header;
             lp = lp->next) {
            out.append(lp->text(), static_cast<std::size_t>(lp->used));
            out += line_end_bytes(lp->end);
        }
        return out;
    }
};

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

    // A journal writable by others is never read.
    journal_install();
    ASSERT_EQ(get_file(file, true), TRUE);
    fx.ed.keys("def");
    fx.crash();
    auto found = find_journals(false);
    ASSERT_EQ(found.size(), 1u);
    ::chmod(found[0].file.c_str(), 0666);
    EXPECT_TRUE(find_journals(false).empty());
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

}  // namespace
}  // namespace kelva
