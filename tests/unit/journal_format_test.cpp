#include "files/journal_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelva {
namespace {

JournalHeader sample_header() {
    JournalHeader h;
    h.path = "/home/u/notes.txt";
    h.device = 2049;
    h.inode = 1234567;
    h.size = 42;
    h.mtime_sec = 1700000000;
    h.mtime_nsec = 123456789;
    h.text_hash = 0xDEADBEEFCAFEF00Dull;
    h.buffer_name = "notes.txt";
    h.pid = 4242;
    h.host = "box";
    h.time = 1700000100;
    return h;
}

std::vector<JournalRecord> sample_records() {
    std::vector<JournalRecord> out;
    JournalRecord insert;
    insert.kind = JOURNAL_INSERT;
    insert.line_no = 3;
    insert.offset = 7;
    insert.text = std::string("abc\n\0\r\xff\n", 9);
    insert.breaks = {3, 7};
    insert.ends = {1, 3};
    out.push_back(insert);
    JournalRecord del;
    del.kind = JOURNAL_DELETE;
    del.line_no = 1;
    del.offset = 0;
    del.count = 1000000;
    out.push_back(del);
    JournalRecord snapshot;
    snapshot.kind = JOURNAL_SNAPSHOT;
    snapshot.text = "whole\ntext\n";
    snapshot.breaks = {5, 10};
    out.push_back(snapshot);
    return out;
}

std::string sample_journal(std::vector<std::size_t>* record_starts = nullptr) {
    std::string bytes = encode_header(sample_header());
    for (const JournalRecord& r : sample_records()) {
        if (record_starts != nullptr) record_starts->push_back(bytes.size());
        bytes += encode_record(r);
    }
    return bytes;
}

void expect_same(const JournalRecord& a, const JournalRecord& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.line_no, b.line_no);
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.breaks, b.breaks);
    EXPECT_EQ(a.ends, b.ends);
}

TEST(JournalFormat, RecordsComeBackAsWritten) {
    JournalContents c = decode_journal(sample_journal());
    ASSERT_EQ(c.end, JournalEnd::COMPLETE);
    EXPECT_EQ(c.header.path, "/home/u/notes.txt");
    EXPECT_EQ(c.header.mtime_nsec, 123456789);
    EXPECT_EQ(c.header.text_hash, 0xDEADBEEFCAFEF00Dull);
    EXPECT_EQ(c.header.host, "box");
    auto expected = sample_records();
    ASSERT_EQ(c.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) expect_same(c.records[i], expected[i]);

    JournalContents only = decode_journal(sample_journal(), true);
    EXPECT_EQ(only.end, JournalEnd::COMPLETE);
    EXPECT_TRUE(only.records.empty());
    EXPECT_EQ(only.header.pid, 4242);
}

TEST(JournalFormat, ATornLastRecordIsDroppedAtEveryByte) {
    std::vector<std::size_t> starts;
    std::string bytes = sample_journal(&starts);
    for (std::size_t cut = starts.back() + 1; cut < bytes.size(); ++cut) {
        JournalContents c = decode_journal(std::string_view(bytes).substr(0, cut));
        EXPECT_EQ(c.end, JournalEnd::TORN) << cut;
        EXPECT_EQ(c.records.size(), starts.size() - 1) << cut;
    }
    // Cut exactly between records: nothing is torn.
    JournalContents c = decode_journal(std::string_view(bytes).substr(0, starts.back()));
    EXPECT_EQ(c.end, JournalEnd::COMPLETE);
    EXPECT_EQ(c.records.size(), starts.size() - 1);
}

TEST(JournalFormat, AFlippedByteInAMiddleRecordKeepsTheRecordsBeforeIt) {
    std::vector<std::size_t> starts;
    std::string bytes = sample_journal(&starts);
    // Every byte of the second record, length and checksum included.
    for (std::size_t at = starts[1]; at < starts[2]; ++at) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
        JournalContents c = decode_journal(damaged);
        EXPECT_NE(c.end, JournalEnd::COMPLETE) << at;
        ASSERT_GE(c.records.size(), 1u) << at;
        EXPECT_LE(c.records.size(), 1u) << at;
        expect_same(c.records[0], sample_records()[0]);
    }
}

TEST(JournalFormat, TextsWhoseBreaksDoNotFitAreRefused) {
    for (std::vector<std::uint32_t> breaks :
         {std::vector<std::uint32_t>{9}, std::vector<std::uint32_t>{3, 3},
          std::vector<std::uint32_t>{5, 2}}) {
        JournalRecord r;
        r.text = "abcdefghi";
        r.breaks = breaks;
        std::string bytes = encode_header(sample_header()) + encode_record(r);
        EXPECT_EQ(decode_journal(bytes).end, JournalEnd::DAMAGED);
    }
    JournalRecord r;
    r.text = "ab\n";
    r.breaks = {2};
    r.ends = {9};
    EXPECT_EQ(decode_journal(encode_header(sample_header()) + encode_record(r)).end,
              JournalEnd::DAMAGED);
}

TEST(JournalFormat, AnythingElseIsNotAJournal) {
    std::string bytes = sample_journal();
    for (std::string_view junk :
         {std::string_view(""), std::string_view("KELVAJ1"), std::string_view("KELVAJ2\nxxxxxxxx"),
          std::string_view(bytes).substr(0, 20)})
        EXPECT_EQ(decode_journal(junk).end, JournalEnd::NOT_A_JOURNAL);
    std::string damaged_header = bytes;
    damaged_header[JOURNAL_MAGIC.size() + 12] ^= 1;
    EXPECT_EQ(decode_journal(damaged_header).end, JournalEnd::NOT_A_JOURNAL);
}

TEST(JournalFormat, ChecksumAndHash) {
    EXPECT_NE(journal_checksum("123456789"), journal_checksum("123456788"));
    EXPECT_NE(journal_checksum(std::string(8, '\0')), journal_checksum(std::string(9, '\0')));
    TextHash a, b;
    a.add("hello world, a text of some length");
    b.add("hello world, a text of some lengtH");
    EXPECT_NE(a.value(), b.value());
}

}  // namespace
}  // namespace kelva
