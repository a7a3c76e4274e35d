// What the parts of the journal share, and nothing outside them includes:
// the journals this process keeps and the state around them. The parts are
// journal.cpp (the journals kept and the face the rest of the editor sees),
// journal_sync.cpp (the durability thread), journal_recording.cpp (the change
// listener and the writing of records), journal_compaction.cpp (rewriting a
// journal as one snapshot), journal_recovery.cpp (reading journals and
// replaying them onto a buffer) and journal_questions.cpp (what the user is
// asked and shown when a journal is found).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/journal.h"
#include "files/journal_format.h"
#include "text/changes.h"

namespace kelva {

struct Buffer;
struct TextLine;

namespace journal_detail {

using Clock = std::chrono::steady_clock;

constexpr auto WRITE_DELAY = std::chrono::milliseconds(200);
constexpr std::string_view SUFFIX = ".kj";
// Insertions from this size on are written from the lines rather than copied
// on the keystroke's path.
constexpr std::size_t LATER_BLOCK_SIZE = 64 * 1024;

// An insertion whose text stands in the buffer's lines: it is written from
// there when the journal is next written, which happens before any change
// that could touch it.
struct LaterBlock {
    std::size_t at = 0;        // where its record goes in pending
    std::int32_t line_no = 0;  // counting the lines cut off above a narrowed region
    std::int32_t offset = 0;
    std::size_t size = 0;
    std::size_t breaks = 0;
    bool has_ends = false;
    std::int32_t end_line = 0;  // where the text ends
    std::int32_t end_offset = 0;
};

struct Journal {
    Buffer* buffer = nullptr;
    int fd = -1;
    std::string path;
    JournalHeader header;
    std::string pending;
    Clock::time_point pending_since{};
    std::int64_t file_bytes = 0;
    std::int64_t text_bytes = 0;
    // Typing goes into one insertion record while it continues where the
    // last one ended; it is encoded when something else comes.
    JournalRecord open;
    bool has_open = false;
    // The line number of the end of a narrowed region with lines cut off
    // below it, when the change under way began there (0 otherwise).
    std::int32_t region_end_line = 0;
    // Large insertions not yet encoded: their text is read from the lines
    // when they are written (their records go at their places in pending).
    std::vector<struct LaterBlock> blocks;
    // A compaction under way: the snapshot, written to a file of its own,
    // is being made durable by the thread; until then every record goes to
    // both files, and the new one replaces the old when the thread is done.
    int next_fd = -1;
    std::string next_path;
    unsigned next_token = 0;
    std::int64_t next_bytes = 0;
};

// The hashes of texts as they were read from their files, taken while the
// reading went over them, so that a buffer's first change need not go over
// its whole text again. One holds while its buffer's lines are the ones read.
struct ReadText {
    const Buffer* buffer;
    std::uint64_t hash;
    const TextLine* first;
    const TextLine* last;
    std::int32_t line_count;
    std::int64_t bytes;  // its lines and their ends; -1 when not counted
    bool hashed = true;  // false for a text as saved, whose hash is taken when needed
};

enum class BlockWrite { WRITTEN, FAILED, LINES_CHANGED };

// journal.cpp: the journals kept.
extern std::vector<std::unique_ptr<Journal>> journals;
extern std::string directory;
extern unsigned serial;
extern std::vector<const Buffer*> given_up;

std::string system_reason();
bool prepare_directory();
void keep_journal(const Buffer* b, const std::string& file, bool until_saved = false);
void remove_kept_journals(const Buffer* b, bool empty_first, bool saved = true);
bool is_kept(const std::string& file);
bool is_change(const JournalRecord& r);
std::string absolute(std::string_view name);
bool write_all(int fd, std::string_view bytes);
int create_exclusive(const std::string& path);
void drop(Journal* j, bool remove_file);
void scrub(Journal* j);
void failed(Journal* j);

// The journal of the buffer, or nullptr: asked at every change.
inline Journal* journal_of(const Buffer* b) {
    for (auto& j : journals)
        if (j->buffer == b) return j.get();
    return nullptr;
}

// journal_sync.cpp: the durability thread.
void ask_sync(int fd);
unsigned ask_finish(int fd);
bool finished(unsigned token);
void close_descriptor(int fd);

// journal_recording.cpp: the change listener and the writing of records.
extern std::size_t later_block_size;
extern bool checked_at_key;
extern std::size_t text_chunk;
extern std::vector<ReadText> read_texts;
extern const Buffer* no_read_text;
extern const ChangeListener listener;

bool journalled(const Buffer* b);

Clock::time_point coarse_now();
void encode_text(const Buffer* b, JournalKind kind, std::string& out,
                 std::int64_t* bytes = nullptr);
void forget_read_text(const Buffer* b);
std::uint64_t hash_of(const Buffer* b);
Journal* start_journal(Buffer* b);
bool has_pending(const Journal* j);
BlockWrite write_pending(Journal* j, char* buffer, std::size_t capacity);
void flush_one(Journal* j, bool sync);

// journal_compaction.cpp: a journal rewritten as one snapshot.
extern bool compactions_held;

void abandon_compaction(Journal* j);
bool compact(Journal* j);
void start_compaction(Journal* j);
void finish_compaction(Journal* j);

// journal_recovery.cpp: journals read and replayed.
JournalContents read_journal(const std::string& path, bool header_only, std::string* problem);
std::string date_text(std::int64_t t);
bool same_stamp(const JournalHeader& h);
bool has_kind(const std::vector<JournalRecord>& records, JournalKind kind);
int recover_into_current(const JournalInfo& info, const JournalContents& contents, bool from_base);
std::string unused_buffer_name(const Buffer* b, const std::string& suffix);
int recover_beside(const JournalInfo& info, const JournalContents& contents, bool copy_file);

}  // namespace journal_detail
}  // namespace kelva
