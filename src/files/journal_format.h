// The journal file: what a buffer's changes look like on disk, so that they
// can be replayed after the editor was killed. A journal is a header record
// and then change records, each framed as
//
//     length (4 bytes) | checksum (4 bytes) | kind (1 byte) | body
//
// with the length counting the kind and the body and the checksum taken over
// them; numbers are little-endian. The checksum is CRC32C (the processor's
// instruction where it has one) run in four lanes of 8-byte words, so that
// checking a large record costs about what reading it does. A record whose
// frame or checksum does not hold ends the journal: a torn last record (the
// editor killed mid-write) is simply dropped, a damaged one in the middle is
// reported as such.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

constexpr std::string_view JOURNAL_MAGIC = "KELVAJ3\n";
constexpr std::uint32_t MAX_JOURNAL_RECORD = 1u << 31;

enum JournalKind : std::uint8_t {
    JOURNAL_HEADER = 1,
    JOURNAL_INSERT = 2,    // text with line breaks, at a line and offset
    JOURNAL_DELETE = 3,    // a count of characters (a line break is one; negative: backward)
    JOURNAL_SNAPSHOT = 4,  // the whole text, replacing what was there
    JOURNAL_BASE = 5,      // the text the changes start from, for when the file changed since
    JOURNAL_MORE = 6,      // more lines after those of the snapshot or base before it
    JOURNAL_ENDING = 7,    // the ending (count, a LineEnd) that the line came to have
};

// The most text one record carries: a larger snapshot or base goes on in
// records of more lines, a larger insertion in insertions of its pieces, so
// that no record comes near the largest a frame can hold. (A single line
// longer than this travels in a record of its own.)
constexpr std::size_t JOURNAL_TEXT_CHUNK = 256u << 20;

struct JournalHeader {
    std::string path;  // absolute; empty for a buffer without a file
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = -1;  // -1: the file did not exist
    std::int64_t mtime_sec = 0;
    std::int64_t mtime_nsec = 0;
    std::uint64_t text_hash = 0;  // of the text the changes start from
    std::string buffer_name;
    std::int64_t pid = 0;
    std::string host;
    std::int64_t time = 0;
};

// A change. A text is its bytes with one placeholder byte at each line break,
// the offsets of the breaks in it (ascending) and their endings (line-end
// codes; empty when each break took the ending of the line it was made in).
// A snapshot or base text has a break after every line, the last included.
struct JournalRecord {
    JournalKind kind = JOURNAL_INSERT;
    std::int32_t line_no = 0;  // 1 for the first line
    std::int32_t offset = 0;
    std::int64_t count = 0;  // JOURNAL_DELETE; the ending of JOURNAL_ENDING
    std::string text;
    std::vector<std::uint32_t> breaks;
    std::vector<std::uint8_t> ends;
};

// A record's checksum: CRC32C over a stream of bytes fed piece by piece; the
// 8-byte words go to four lanes in turn, so that the lanes run side by side;
// whatever the pieces, the same bytes give the same value. A flipped byte
// anywhere changes one lane and so always changes the value.
class Checksum {
public:
    void add(std::string_view bytes);
    std::uint32_t value() const;

private:
    std::uint32_t lane_[4] = {0xFFFFFFFFu, 0x9E3779B9u, 0x7F4A7C15u, 0x85EBCA6Bu};
    unsigned char carry_[32] = {};
    std::size_t carried_ = 0;
    std::uint64_t length_ = 0;
};

// A text's 64-bit hash, for telling whether a file still holds the text a
// journal's changes start from. Fed piece by piece, whatever the pieces: the
// bytes go in 64-byte stripes through eight multiply-and-add lanes, each
// stripe with keys of its own place in a 1 KiB block, and the lanes are
// scrambled after every block. Vector instructions do it where the processor
// has them, giving the same values as the plain code everywhere. It is much
// faster than the checksum but promises nothing for a given change: records
// use the checksum.
class TextHash {
public:
    TextHash();
    void add(std::string_view bytes);
    void add_byte(unsigned char b) {
        ++length_;
        carry_[carried_++] = b;
        if (carried_ == sizeof carry_) run_carry();
    }
    std::uint64_t value() const;
    std::uint64_t size() const { return length_; }

private:
    std::uint64_t lane_[8];
    unsigned char carry_[1024];
    std::size_t carried_ = 0;
    std::uint64_t length_ = 0;
    void run_carry();
};

std::uint32_t journal_checksum(std::string_view bytes);

// CRC32C of bytes continuing from crc (no inversions), by the processor's
// instruction when it has one and by table otherwise; the table's way is
// exposed so that the two can be compared.
std::uint32_t crc32c(std::uint32_t crc, std::string_view bytes);
std::uint32_t crc32c_portable(std::uint32_t crc, std::string_view bytes);
bool crc32c_in_hardware();
// For tests: runs every checksum by table (or, when the processor has it, by
// its instruction again).
void crc32c_use_hardware(bool hardware);
// For tests: hashes texts with vectors of at most this many bits (0: the
// plain code; 256 and 512 where the processor has them).
void text_hash_use_vectors(int bits);

// Appends the framed bytes of the magic and header, or of one record.
void encode_header(const JournalHeader& header, std::string& out);
void encode_record(const JournalRecord& record, std::string& out);
// An insertion whose text is given apart (record.text is not read).
void encode_insert(const JournalRecord& record, std::string_view text, std::string& out);
std::string encode_header(const JournalHeader& header);
std::string encode_record(const JournalRecord& record);

// An insertion written in pieces straight from where its text stands: the
// head (frame, kind, line, offset and the text's length), the text, then the
// tail (the count of breaks, each break's offset, a byte saying whether
// endings follow, the endings). The checksum covers the head from its kind on,
// the text and the tail, in that order; insert_head leaves it zero.
constexpr std::size_t INSERT_HEAD_SIZE = 21;
constexpr std::size_t INSERT_HEAD_PAYLOAD = 8;  // where the checksummed part starts
void insert_head(char* head, std::int32_t line_no, std::int32_t offset, std::size_t text_size,
                 std::size_t breaks, bool has_ends);
void set_insert_checksum(char* head, std::uint32_t checksum);
void put_le32(char* at, std::uint32_t v);

enum class JournalEnd {
    COMPLETE,  // every byte belonged to a whole record
    TORN,      // the last record was cut short and is dropped
    DAMAGED,   // a record failed its checksum; the records before it stand
    NOT_A_JOURNAL,
};

struct JournalContents {
    JournalHeader header;
    std::vector<JournalRecord> records;
    JournalEnd end = JournalEnd::NOT_A_JOURNAL;
    std::size_t damaged_record = 0;  // DAMAGED: the index of the first bad record
};

// Where a journal's bytes come from: copies up to size bytes from the offset
// into `into` and says how many (0 at the end, or when they cannot be read).
using JournalSource = std::function<std::size_t(std::uint64_t at, char* into, std::size_t size)>;

// Reads a journal a record at a time, so that what it costs is bounded by
// the largest record that checks, whatever size the file has or claims.
class JournalReader {
public:
    explicit JournalReader(JournalSource source);
    // Bytes in memory, read where they are.
    explicit JournalReader(std::string_view bytes);
    // The magic and the header; false when it is not a journal.
    bool read_header(JournalHeader& header);
    // The next record that checks; false at the end, which end() describes.
    bool next(JournalRecord& record);
    JournalEnd end() const { return end_; }
    std::size_t records_read() const { return count_; }

private:
    enum class Frame { SOUND, END, TORN, BAD };
    Frame frame(std::string_view& payload, std::uint32_t most);
    std::size_t read_at(std::uint64_t at, char* into, std::size_t size);
    JournalSource source_;
    std::string_view bytes_;
    bool in_memory_ = false;
    std::string buffer_;  // the record being read from a source
    std::uint64_t at_ = 0;
    JournalEnd end_ = JournalEnd::NOT_A_JOURNAL;
    std::size_t count_ = 0;
    bool have_header_ = false;
    bool done_ = false;
};

// Reads a journal's bytes; only the header when header_only is set.
JournalContents decode_journal(std::string_view bytes, bool header_only = false);

}  // namespace kelva
