/*
 * Encodes a sample journal, decodes it whole, cut short or altered, and checks which end the
 * decoder reports and which records survive. Further tests compare the checksum and the text hash
 * across their different implementations, which must agree for a journal to be readable elsewhere.
 * sample_header and sample_records build the same values on each call, so expected records can be
 * made afresh. The switches for hardware and vector code outlast a call, so tests that use them
 * set them again before they end.
 */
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
    // The length is given because the text contains a NUL. It counts the eight bytes written and
    // the literal's closing NUL, so the text ends in a zero byte. The breaks 3 and 7 are the
    // offsets of the two newlines.
    insert.text = std::string("abc\n\0\r\xff\n", 9);
    insert.breaks = {3, 7};
    // ends holds one value for each break, or is left empty as in the snapshot below.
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
    JournalRecord more;
    more.kind = JOURNAL_MORE;
    more.text = "and\nmore\n";
    more.breaks = {3, 8};
    more.ends = {2, 1};
    out.push_back(more);
    return out;
}

// record_starts, when given, receives the offset of each record's first byte, which lets the tests
// cut or alter a chosen record.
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

    // With true as the second argument only the header is decoded; the records are left out and
    // the end is still COMPLETE.
    JournalContents only = decode_journal(sample_journal(), true);
    EXPECT_EQ(only.end, JournalEnd::COMPLETE);
    EXPECT_TRUE(only.records.empty());
    EXPECT_EQ(only.header.pid, 4242);
}

TEST(JournalFormat, ATornLastRecordIsDroppedAtEveryByte) {
    std::vector<std::size_t> starts;
    std::string bytes = sample_journal(&starts);
    // The cuts run from one byte of the last record to all but one. Each of them must lose that
    // record alone and keep the three before it.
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
        // Which failure is reported may depend on the byte, since a changed length can point past
        // the end; only COMPLETE is ruled out.
        EXPECT_NE(c.end, JournalEnd::COMPLETE) << at;
        // This one is an ASSERT because records[0] is read below and must exist.
        ASSERT_GE(c.records.size(), 1u) << at;
        EXPECT_LE(c.records.size(), 1u) << at;
        expect_same(c.records[0], sample_records()[0]);
    }
}

TEST(JournalFormat, TextsWhoseBreaksDoNotFitAreRefused) {
    // Breaks must lie inside the text and rise strictly. In nine bytes the last offset is 8, so 9
    // is outside; 3, 3 repeats and 5, 2 goes back. encode_record writes a matching checksum, so it
    // is the contents that are refused.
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
    // The break at 2 fits the newline, so the refusal comes from the value 9 in ends.
    r.ends = {9};
    EXPECT_EQ(decode_journal(encode_header(sample_header()) + encode_record(r)).end,
              JournalEnd::DAMAGED);
}

TEST(JournalFormat, AnythingElseIsNotAJournal) {
    std::string bytes = sample_journal();
    // In order: nothing, an opening one byte short, one with another digit, an opening with no
    // header after it, and a real journal cut inside its header.
    for (std::string_view junk :
         {std::string_view(""), std::string_view("KELVAJ1"), std::string_view("KELVAJ3\nxxxxxxxx"),
          std::string_view("KELVAJ2\n"), std::string_view(bytes).substr(0, 20)})
        EXPECT_EQ(decode_journal(junk).end, JournalEnd::NOT_A_JOURNAL);
    std::string damaged_header = bytes;
    damaged_header[JOURNAL_MAGIC.size() + 12] ^= 1;
    // Damage to the header gives NOT_A_JOURNAL, not DAMAGED, which is kept for faults in the
    // records.
    EXPECT_EQ(decode_journal(damaged_header).end, JournalEnd::NOT_A_JOURNAL);
}

// Bytes of every value, of lengths around the 32-byte blocks the lanes take.
std::string varied_bytes(std::size_t n) {
    std::string out(n, '\0');
    // A xorshift generator with a fixed start gives the same bytes on every run, and a shorter
    // result is the beginning of a longer one. The start must not be zero, because zero would only
    // produce zeros.
    std::uint32_t x = 2463534242u;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return out;
}

TEST(JournalFormat, TheChecksumNoticesAFlippedByteAnywhere) {
    for (bool hardware : {true, false}) {
        // The same checks run with the processor's instruction and with the table, so neither can
        // pass on the strength of the other.
        crc32c_use_hardware(hardware);
        for (std::size_t n : {1u, 7u, 8u, 31u, 32u, 33u, 95u, 200u, 1027u}) {
            std::string bytes = varied_bytes(n);
            std::uint32_t sum = journal_checksum(bytes);
            for (std::size_t at = 0; at < n; ++at)
                for (unsigned char flip : {0x01, 0x80, 0xFF}) {
                    std::string damaged = bytes;
                    damaged[at] = static_cast<char>(damaged[at] ^ flip);
                    EXPECT_NE(journal_checksum(damaged), sum) << n << " at " << at;
                }
            // Lost or added bytes, zeros included.
            EXPECT_NE(journal_checksum(bytes.substr(1)), sum);
            EXPECT_NE(journal_checksum(bytes + '\0'), sum);
        }
    }
    crc32c_use_hardware(true);
    // A CRC started from zero stays zero over zero bytes whatever their number, so the length of
    // such a text has to be noticed too.
    EXPECT_NE(journal_checksum(std::string(8, '\0')), journal_checksum(std::string(9, '\0')));
}

TEST(JournalFormat, TheInstructionAndTheTableAgree) {
    // The standard check value of CRC32C.
    EXPECT_EQ(~crc32c_portable(0xFFFFFFFFu, "123456789"), 0xE3069283u);
    // Both functions take and return the running value, so the caller starts with all ones and
    // inverts the result.
    EXPECT_EQ(~crc32c(0xFFFFFFFFu, "123456789"), 0xE3069283u);
    for (std::size_t n : {0u, 5u, 64u, 100u, 4099u}) {
        std::string bytes = varied_bytes(n);
        crc32c_use_hardware(true);
        std::uint32_t sum = journal_checksum(bytes);
        crc32c_use_hardware(false);
        EXPECT_EQ(journal_checksum(bytes), sum) << n;
    }
    crc32c_use_hardware(true);
}

// Journals are read on other machines too (a shared home): every way of
// hashing gives the plain code's values.
TEST(JournalFormat, EveryWayOfHashingATextAgrees) {
    // The lengths lie just below, at and just above 64 and 1024, where a partly filled block
    // begins or ends.
    for (std::size_t n : {0u, 1u, 63u, 64u, 1023u, 1024u, 1025u, 4099u, 70000u}) {
        std::string bytes = varied_bytes(n);
        text_hash_use_vectors(0);
        TextHash plain;
        // The bytes are added while vectors are off, but value() is read in the loop below under
        // each vector setting, so finishing a hash must not depend on the setting either.
        plain.add(bytes);
        for (int bits : {256, 512}) {
            text_hash_use_vectors(bits);
            TextHash vector;
            vector.add(bytes);
            EXPECT_EQ(vector.value(), plain.value()) << n << " " << bits;
        }
    }
    text_hash_use_vectors(512);
}

TEST(JournalFormat, AHashIsOfTheBytesHoweverTheyCome) {
    std::string text = varied_bytes(5000);
    TextHash whole;
    whole.add(text);
    for (std::size_t piece : {1u, 3u, 31u, 64u, 1000u, 1024u, 2049u}) {
        TextHash pieces;
        // substr shortens the last piece: 5000 bytes in pieces of 2049 give 2049, 2049 and 902.
        for (std::size_t at = 0; at < text.size(); at += piece)
            pieces.add(std::string_view(text).substr(at, piece));
        EXPECT_EQ(pieces.value(), whole.value()) << piece;
    }
    TextHash bytes;
    for (char c : text) bytes.add_byte(static_cast<unsigned char>(c));
    EXPECT_EQ(bytes.value(), whole.value());
    // Any one byte changed, in a whole block or in the last part, and a zero
    // byte added at the end, give another hash.
    for (std::size_t at : {0u, 7u, 64u, 1023u, 1024u, 4095u, 4999u}) {
        // 5000 bytes are four times 1024 and 904 more, so 4095 is the last byte of the fourth
        // block and 4999 the last byte of the remainder.
        std::string other = text;
        other[at] = static_cast<char>(other[at] ^ 0x10);
        TextHash changed;
        changed.add(other);
        EXPECT_NE(changed.value(), whole.value()) << at;
    }
    TextHash longer;
    longer.add(text + '\0');
    EXPECT_NE(longer.value(), whole.value());
    // Stripes in another order within a block.
    std::string swapped = text.substr(64, 64) + text.substr(0, 64) + text.substr(128);
    TextHash reordered;
    reordered.add(swapped);
    EXPECT_NE(reordered.value(), whole.value());
}

// Builds an insertion as a fixed head, the text itself and a tail, and requires the same bytes
// that encode_record gives. A writer can then send the text without copying it into a record
// first.
TEST(JournalFormat, AnInsertionWrittenInPiecesIsTheSameRecord) {
    for (JournalRecord r : sample_records()) {
        if (r.kind != JOURNAL_INSERT) continue;
        for (bool has_ends : {true, false}) {
            // r is a copy, so clearing it leaves the samples alone. The pass with ends must come
            // first, because they are gone afterwards.
            if (!has_ends) r.ends.clear();
            char head[INSERT_HEAD_SIZE];
            insert_head(head, r.line_no, r.offset, r.text.size(), r.breaks.size(), has_ends);
            // The tail holds the number of breaks in four bytes, four bytes for each break and a
            // flag for ends: 4 + 8 + 1 = 13 bytes for the sample's two breaks. The ends follow
            // without a count of their own, since it equals the number of breaks.
            std::string tail(4 + 4 * r.breaks.size() + 1, '\0');
            put_le32(tail.data(), static_cast<std::uint32_t>(r.breaks.size()));
            for (std::size_t i = 0; i < r.breaks.size(); ++i)
                put_le32(tail.data() + 4 + 4 * i, r.breaks[i]);
            tail.back() = has_ends ? 1 : 0;
            for (std::uint8_t e : r.ends) tail += static_cast<char>(e);
            Checksum sum;
            // The sum leaves out the bytes before INSERT_HEAD_PAYLOAD and takes the rest in the
            // order it is written; another order would give another value.
            sum.add(std::string_view(head + INSERT_HEAD_PAYLOAD,
                                     INSERT_HEAD_SIZE - INSERT_HEAD_PAYLOAD));
            sum.add(r.text);
            sum.add(tail);
            // The checksum goes into the head last, since it is known only after the text and the
            // tail have been added.
            set_insert_checksum(head, sum.value());
            EXPECT_EQ(std::string(head, INSERT_HEAD_SIZE) + r.text + tail, encode_record(r));
        }
    }
}

}  // namespace
}  // namespace kelva
