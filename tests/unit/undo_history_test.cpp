#include "files/undo_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/file_commands.h"
#include "files/journal.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/undo.h"

namespace kelva {
namespace {

// A state directory of its own and the journal on, as the program has them.
struct HistoryFixture {
    TempDir dir;
    std::string state = dir.file("state");
    std::string saved_state;
    HistoryFixture() {
        if (const char* old = std::getenv("XDG_STATE_HOME")) saved_state = old;
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    }
    ~HistoryFixture() {
        reset_journal_state();
        if (saved_state.empty())
            ::unsetenv("XDG_STATE_HOME");
        else
            ::setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
    }
    std::string text() const {
        std::string out;
        for (const TextLine* lp = current_buffer->first_line(); lp != current_buffer->header;
             lp = lp->next) {
            out.append(lp->text(), static_cast<std::size_t>(lp->used));
            out += line_end_bytes(lp->end);
        }
        return out;
    }
    std::string history_file(const std::string& file) const {
        return undo_history_path(std::filesystem::absolute(file).string());
    }
};

TEST(UndoHistory, ASavedHistoryComesBackWithTheSameTextOnly) {
    HistoryFixture fx;
    std::string file = fx.dir.write("a.txt", "one\n");
    std::string typed;
    {
        TestEditor ed;
        journal_install();
        ASSERT_EQ(get_file(file, true), TRUE);
        ed.keys("M-> two ^X^S");
        typed = fx.text();
        ed.keys("M-< ^D ^X^S");
        EXPECT_EQ(fx.text(), "ne\ntwo\n");
    }
    struct stat st {};
    ASSERT_EQ(::stat(fx.history_file(file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
        // The next session takes back yesterday's changes one by one.
        TestEditor ed;
        journal_install();
        ASSERT_EQ(get_file(file, true), TRUE);
        ed.keys("^_");
        EXPECT_EQ(fx.text(), typed);
        ed.keys("^_");
        EXPECT_EQ(fx.text(), "one\n");
        ed.keys("M-_");
        EXPECT_EQ(fx.text(), typed);
    }
    // Changed meanwhile by someone else: the history is not for this text.
    fx.dir.write("a.txt", "ne\ntwo\nthree\n");
    {
        TestEditor ed;
        journal_install();
        ASSERT_EQ(get_file(file, true), TRUE);
        EXPECT_EQ(current_buffer->undo_top, nullptr);
    }
    // An enciphered buffer's changes never reach the disk in the clear.
    fx.dir.write("c.txt", "c\n");
    {
        TestEditor ed;
        journal_install();
        ASSERT_EQ(get_file(fx.dir.file("c.txt"), true), TRUE);
        ed.keys("SECRET");
        current_buffer->modes |= MODE_CRYPT;
        undo_history_keep(current_buffer);
        EXPECT_FALSE(std::filesystem::exists(fx.history_file(fx.dir.file("c.txt"))));
    }
    // With the setting off, nothing is kept or brought back.
    fx.dir.write("b.txt", "b\n");
    {
        TestEditor ed;
        journal_install();
        undokeep = false;
        ASSERT_EQ(get_file(fx.dir.file("b.txt"), true), TRUE);
        ed.keys("x ^X^S");
        EXPECT_FALSE(std::filesystem::exists(fx.history_file(fx.dir.file("b.txt"))));
    }
}

TEST(UndoHistory, AfterKillNineRecoveryUndoesTheRecoveredAndTheSavedChanges) {
    HistoryFixture fx;
    std::string file = fx.dir.write("k.txt", "base\n");
    std::string saved;
    {
        TestEditor ed;
        journal_install();
        ASSERT_EQ(get_file(file, true), TRUE);
        ed.keys("M-> saved ^X^S");
        saved = fx.text();
        ed.keys("M-> RET later");
        // Killed: the journal is left as it was, nothing else happens.
        journal_flush(false);
        reset_journal_state();
    }
    TestEditor ed;
    journal_install();
    ed.terminal().type("y");
    ASSERT_EQ(get_file(file, true), TRUE);
    EXPECT_EQ(fx.text(), "base\nsaved\n\nlater\n");
    // The recovered changes undo first, then the ones saved before the kill.
    for (int i = 0; i < 5 && fx.text() != saved; ++i) ed.keys("^_");
    EXPECT_EQ(fx.text(), saved);
    ed.keys("^_");
    EXPECT_EQ(fx.text(), "base\n");
}

TEST(UndoHistory, OnlyTheMostRecentlySavedFilesKeepTheirHistories) {
    HistoryFixture fx;
    std::string file = fx.dir.write("n.txt", "n\n");
    const std::filesystem::path undo_dir =
        std::filesystem::path(fx.history_file(file)).parent_path();
    std::filesystem::create_directories(undo_dir);
    // As many older histories as are kept, the first the oldest.
    const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (std::size_t i = 0; i < MAX_KEPT_HISTORIES; ++i) {
        std::filesystem::path old = undo_dir / ("old" + std::to_string(i));
        std::ofstream(old) << "x";
        std::filesystem::last_write_time(old, long_ago + std::chrono::seconds(i));
    }
    TestEditor ed;
    journal_install();
    ASSERT_EQ(get_file(file, true), TRUE);
    ed.keys("x ^X^S");
    EXPECT_TRUE(std::filesystem::exists(fx.history_file(file)));
    EXPECT_FALSE(std::filesystem::exists(undo_dir / "old0"));
    EXPECT_TRUE(std::filesystem::exists(undo_dir / "old1"));
}

// The text of the current buffer, a line break after each line.
std::string lines_text() {
    std::string text;
    for (const TextLine* lp = current_buffer->first_line(); lp != current_buffer->header;
         lp = lp->next)
        text.append(lp->text(), static_cast<std::size_t>(lp->used)) += '\n';
    return text;
}

TEST(UndoHistory, TheSizeBoundDropsTheOldestWholeCommands) {
    TestEditor ed("");
    // Fifty commands, each a word and a line break.
    for (int i = 0; i < 50; ++i) ed.keys("^U 3 w ^O ^N");
    const std::string after = lines_text();
    const std::uint64_t hash = undo_history_text_hash(current_buffer);
    std::string whole = encode_undo_history(current_buffer->undo_top, hash, "/f");
    std::string cut = encode_undo_history(current_buffer->undo_top, hash, "/f", whole.size() / 3);
    ASSERT_LE(cut.size(), whole.size() / 3);
    DecodedHistory got = decode_undo_history(cut, hash, "/f");
    ASSERT_TRUE(got.ok) << got.problem;
    ASSERT_NE(got.top, nullptr);
    EXPECT_LT(got.count, current_buffer->undo_count);

    // Taking the place of the history, the kept part undoes the newest
    // commands exactly, and then nothing more.
    std::vector<std::string> texts;
    while (current_buffer->undo_top != nullptr) {
        texts.push_back(lines_text());
        ed.keys("^_");
    }
    texts.push_back(lines_text());
    ed.keys("^U 200 M-_");
    ASSERT_EQ(lines_text(), after);
    undo_install(current_buffer, got.top, got.count);
    std::size_t undone = 0;
    while (current_buffer->undo_top != nullptr && undone < texts.size()) {
        ed.keys("^_");
        ++undone;
        EXPECT_EQ(lines_text(), texts[undone]) << "after " << undone << " undos";
    }
    EXPECT_EQ(current_buffer->undo_top, nullptr);
    EXPECT_GT(undone, 5u);
    EXPECT_LT(undone, texts.size() - 1);
    // Another text or another file: not for it, and no error.
    EXPECT_TRUE(decode_undo_history(cut, hash + 1, "/f").other_text);
    EXPECT_TRUE(decode_undo_history(cut, hash, "/g").other_text);
}

TEST(UndoHistory, ADamagedHistoryIsIgnoredWithAMessage) {
    TestEditor ed("");
    ed.keys("a b RET ^A ^K ^Y ^Y");
    const std::uint64_t hash = undo_history_text_hash(current_buffer);
    const std::string good = encode_undo_history(current_buffer->undo_top, hash, "/f");
    ASSERT_TRUE(decode_undo_history(good, hash, "/f").ok);
    undo_free_chain(decode_undo_history(good, hash, "/f").top);
    struct Damage {
        const char* what;
        std::string bytes;
    };
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x20;
    const Damage damages[] = {
        {"empty", ""},
        {"cut short", good.substr(0, good.size() - 7)},
        {"a byte changed", flipped},
        {"another magic", "KELVA-UNDO 9\n" + good.substr(13)},
        {"bytes after it", good + "x"},
    };
    for (const Damage& d : damages) {
        DecodedHistory got = decode_undo_history(d.bytes, hash, "/f");
        EXPECT_FALSE(got.ok) << d.what;
        EXPECT_FALSE(got.other_text) << d.what;
        EXPECT_FALSE(got.problem.empty()) << d.what;
        EXPECT_EQ(got.top, nullptr) << d.what;
    }

    // Damaged on disk: the file is read, its history is not applied.
    HistoryFixture fx;
    std::string file = fx.dir.write("d.txt", "d\n");
    {
        TestEditor first;
        journal_install();
        ASSERT_EQ(get_file(file, true), TRUE);
        first.keys("x ^X^S");
    }
    std::string path = fx.history_file(file);
    std::string bytes = fx.dir.read_path(path);
    bytes[bytes.size() - 10] ^= 0x01;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    TestEditor second;
    journal_install();
    ASSERT_EQ(get_file(file, true), TRUE);
    EXPECT_EQ(current_buffer->undo_top, nullptr);
    EXPECT_NE(second.message().find("ignored"), std::string::npos) << second.message();
}

}  // namespace
}  // namespace kelva
