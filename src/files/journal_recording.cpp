// Recording: the change listener, which turns each change of a journalled
// buffer into records, and the writing of what waits to the journal file.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "core/command_loop.h"
#include "display/message.h"
#include "files/journal_internal.h"
#include "text/lines.h"

namespace kelva {

namespace journal_detail {

// The time to the few milliseconds the 200 ms rule needs, read before every
// key: the coarse clock costs a fraction of the precise one.
Clock::time_point coarse_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
}

namespace {

constexpr std::int64_t COMPACTION_SLACK = 64 * 1024;

constexpr std::int64_t MAX_BASE_COPY = 1 << 20;  // base texts up to this size travel in the journal

constexpr std::size_t OPEN_RECORD_LIMIT = 4096;

}  // namespace

std::size_t later_block_size = LATER_BLOCK_SIZE;

namespace {

std::string safe_file_part(std::string_view name) {
    std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string out;
    for (char c : name.substr(0, 64)) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '-' || c == '_';
        out += plain ? c : '_';
    }
    return out.empty() ? "buffer" : out;
}

std::uint8_t ending_of(const TextLine* lp) { return lp->end; }

// Every line of the whole text in order, the lines cut off above and below a
// narrowed region included: the journal's positions count them all.
template <typename Fn>
void for_each_line(const Buffer* b, Fn fn) {
    for (const TextLine* lp = b->narrow_top; lp != nullptr; lp = lp->next) fn(lp);
    for (const TextLine* lp = b->header->next; lp != b->header; lp = lp->next) fn(lp);
    for (const TextLine* lp = b->narrow_bottom; lp != nullptr; lp = lp->next) fn(lp);
}

}  // namespace

// Set when the key reader has looked at the journals' time, cleared by the
// next change, which need not look again.
bool checked_at_key = false;

// The most text a record carries (smaller in tests).
std::size_t text_chunk = JOURNAL_TEXT_CHUNK;

namespace {

// Adds a line to a record's text: its characters, a break after them and its
// ending.
void add_line(JournalRecord& r, const TextLine* lp) {
    r.text.append(lp->text(), static_cast<std::size_t>(lp->used));
    r.breaks.push_back(static_cast<std::uint32_t>(r.text.size()));
    r.text += '\n';
    r.ends.push_back(ending_of(lp));
}

}  // namespace

// Appends the buffer's whole text as records of the kind (a snapshot or a
// base): every line with its ending and a break after it, the last line's
// included; past the chunk size the lines go on in records of more lines.
void encode_text(const Buffer* b, JournalKind kind, std::string& out, std::int64_t* bytes) {
    JournalRecord r;
    r.kind = kind;
    std::int64_t total = 0;
    bool any = false;
    auto emit = [&] {
        encode_record(r, out);
        total += static_cast<std::int64_t>(r.text.size());
        r.kind = JOURNAL_MORE;
        r.text.clear();
        r.breaks.clear();
        r.ends.clear();
        any = true;
    };
    for_each_line(b, [&](const TextLine* lp) {
        auto used = static_cast<std::size_t>(lp->used);
        if (!r.breaks.empty() && r.text.size() + used + 1 > text_chunk) emit();
        add_line(r, lp);
    });
    if (!any || !r.breaks.empty()) emit();
    if (bytes != nullptr) *bytes = total;
}

// The texts of buffers known to be their files' (as read, or as saved), for
// as long as their lines are those.
std::vector<ReadText> read_texts;

// The buffer last found to have none, so that typing does not look each time.
const Buffer* no_read_text = nullptr;

void forget_read_text(const Buffer* b) {
    if (b == no_read_text) return;
    std::erase_if(read_texts, [b](const ReadText& r) { return r.buffer == b; });
    no_read_text = b;
}

namespace {

const ReadText* read_text_of(const Buffer* b) {
    for (const ReadText& r : read_texts)
        if (r.buffer == b && r.first == b->header->next && r.last == b->header->prev &&
            r.line_count == b->line_count)
            return &r;
    return nullptr;
}

}  // namespace

std::uint64_t hash_of(const Buffer* b) {
    if (const ReadText* r = read_text_of(b); r != nullptr && r->hashed) return r->hash;
    TextHash h;
    for_each_line(b, [&h](const TextLine* lp) {
        h.add(std::string_view(lp->text(), static_cast<std::size_t>(lp->used)));
        h.add_byte(static_cast<unsigned char>(0x80 | ending_of(lp)));
    });
    return h.value();
}

namespace {

JournalHeader header_for(const Buffer* b) {
    JournalHeader h;
    h.path = absolute(b->file_name.view());
    struct stat st {};
    if (!b->file_name.empty() && ::stat(h.path.c_str(), &st) == 0) {
        h.device = static_cast<std::uint64_t>(st.st_dev);
        h.inode = static_cast<std::uint64_t>(st.st_ino);
        h.size = static_cast<std::int64_t>(st.st_size);
        h.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        h.mtime_nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    }
    h.text_hash = hash_of(b);
    h.buffer_name = b->name.str();
    h.pid = ::getpid();
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    h.host = host;
    h.time = static_cast<std::int64_t>(std::time(nullptr));
    return h;
}

}  // namespace

Journal* start_journal(Buffer* b) {
    if (!prepare_directory()) return nullptr;
    auto j = std::make_unique<Journal>();
    j->buffer = b;
    const ReadText* read = read_text_of(b);
    j->text_bytes = read != nullptr ? read->bytes : -1;
    j->header = header_for(b);
    for (int attempt = 0; attempt < 100 && j->fd < 0; ++attempt) {
        j->path = directory + "/" + safe_file_part(b->name.view()) + "." +
                  std::to_string(::getpid()) + "." + std::to_string(++serial) + std::string(SUFFIX);
        j->fd = create_exclusive(j->path);
        if (j->fd < 0 && errno != EEXIST) break;
    }
    if (j->fd < 0) {
        message("%%Changes to %s are not journalled: %s", b->name.view(), system_reason());
        given_up.push_back(b);
        return nullptr;
    }
    encode_header(j->header, j->pending);
    if (j->text_bytes < 0) {
        j->text_bytes = 0;
        for_each_line(b, [&j](const TextLine* lp) { j->text_bytes += lp->used + 1; });
    }
    // The text it starts from travels with it when small, and always when it
    // is not known to be the file's (a journal begun again on a changed
    // buffer): a recovery cannot take it from the file then.
    if (read == nullptr || j->text_bytes <= MAX_BASE_COPY) {
        encode_text(b, JOURNAL_BASE, j->pending);
    }
    j->pending_since = coarse_now();
    journals.push_back(std::move(j));
    return journals.back().get();
}

namespace {

// The lines cut off above a narrowed region: positions in the journal count
// them, so that it replays onto the whole text.
std::int32_t hidden_above(const Journal* j) {
    return j->buffer->narrow_top != nullptr ? j->buffer->narrow_top_lines : 0;
}

// The lines of the whole text in order: those cut off above a narrowed
// region, the region's own, then those cut off below it.
struct WholeLines {
    const Buffer* b;
    int part = 0;  // 0 above, 1 the region, 2 below
    const TextLine* next(const TextLine* lp) {
        lp = lp->next;
        if (part == 0 && lp == nullptr) {
            part = 1;
            lp = b->header->next;
        }
        if (part == 1 && lp == b->header) {
            part = 2;
            lp = b->narrow_bottom;
        }
        return lp;
    }
};

// The line of that number in the whole text, counting from 1; nullptr when
// there is none.
const TextLine* whole_line(Journal* j, std::int32_t line_no, WholeLines& walk) {
    Buffer* b = j->buffer;
    std::int32_t hidden = hidden_above(j);
    if (line_no < 1) return nullptr;
    const TextLine* lp = nullptr;
    if (line_no <= hidden) {
        walk.part = 0;
        lp = b->narrow_top;
        for (std::int32_t n = 1; n < line_no && lp != nullptr; ++n) lp = walk.next(lp);
        return lp;
    }
    walk.part = 1;
    lp = line_at_number(b, line_no - hidden);
    if (lp != b->header) return lp;
    // Past the region: count on through the lines below it.
    std::int32_t below = line_no - hidden - line_number(b, b->header);
    walk.part = 2;
    lp = b->narrow_bottom;
    for (std::int32_t n = 0; n < below && lp != nullptr; ++n) lp = walk.next(lp);
    return lp;
}

// Hands the bytes of a later block's record after its head to emit, in
// pieces: the text as it stands in the lines, with a placeholder at each line
// break, then its breaks and endings. False when the lines do not hold such a
// text (they were changed without a word), and nothing sensible was given.
template <typename Emit>
bool emit_block(Journal* j, const LaterBlock& block, Emit emit) {
    WholeLines walk{j->buffer};
    const TextLine* first = whole_line(j, block.line_no, walk);
    if (first == nullptr || first == j->buffer->header || block.offset > first->used) return false;
    WholeLines start = walk;
    static const char placeholder = '\n';
    // The text.
    const TextLine* lp = first;
    std::size_t from = static_cast<std::size_t>(block.offset);
    std::size_t left = block.size;
    for (std::size_t seen = 0;; ++seen) {
        std::size_t here = static_cast<std::size_t>(lp->used) - from;
        if (seen == block.breaks) {
            if (left > here) return false;
            emit(std::string_view(lp->text() + from, left));
            break;
        }
        if (here + 1 > left) return false;
        emit(std::string_view(lp->text() + from, here));
        emit(std::string_view(&placeholder, 1));
        left -= here + 1;
        if (seen + 1 == block.breaks && left == 0) break;
        lp = walk.next(lp);
        if (lp == nullptr || lp == j->buffer->header) return false;
        from = 0;
    }
    // The breaks, from the lengths of the lines they end, and their endings.
    char chunk[256];
    std::size_t used = 0;
    auto put = [&](const char* bytes, std::size_t n) {
        if (used + n > sizeof chunk) {
            emit(std::string_view(chunk, used));
            used = 0;
        }
        std::memcpy(chunk + used, bytes, n);
        used += n;
    };
    char number[4];
    put_le32(number, static_cast<std::uint32_t>(block.breaks));
    put(number, 4);
    walk = start;
    lp = first;
    std::size_t at = 0;
    from = static_cast<std::size_t>(block.offset);
    for (std::size_t i = 0; i < block.breaks; ++i) {
        at += static_cast<std::size_t>(lp->used) - from;
        put_le32(number, static_cast<std::uint32_t>(at));
        put(number, 4);
        ++at;
        from = 0;
        if (i + 1 < block.breaks) lp = walk.next(lp);
    }
    char has_ends = block.has_ends ? 1 : 0;
    put(&has_ends, 1);
    if (block.has_ends) {
        walk = start;
        lp = first;
        for (std::size_t i = 0; i < block.breaks; ++i) {
            char end = static_cast<char>(lp->end);
            put(&end, 1);
            if (i + 1 < block.breaks) lp = walk.next(lp);
        }
    }
    if (used > 0) emit(std::string_view(chunk, used));
    return true;
}

// Gathers what it is given and writes it in large pieces.
struct ChunkWriter {
    int fd;
    char* buffer;
    std::size_t capacity;
    int also_fd = -1;  // a compaction's new file, or -1
    std::size_t used = 0;
    bool ok = true;
    bool also_ok = true;
    std::int64_t written = 0;
    void add(std::string_view bytes) {
        written += static_cast<std::int64_t>(bytes.size());
        while (!bytes.empty()) {
            std::size_t n = std::min(bytes.size(), capacity - used);
            std::memcpy(buffer + used, bytes.data(), n);
            used += n;
            bytes.remove_prefix(n);
            if (used == capacity) flush();
        }
    }
    void flush() {
        if (used > 0 && !write_all(fd, std::string_view(buffer, used))) ok = false;
        if (used > 0 && also_fd >= 0 && !write_all(also_fd, std::string_view(buffer, used)))
            also_ok = false;
        used = 0;
    }
};

// Writes a later block's record: a pass over its text for the checksum, then
// one that writes it, through the given buffer.
BlockWrite write_block(Journal* j, const LaterBlock& block, char* buffer, std::size_t capacity,
                       std::int64_t* written) {
    char head[INSERT_HEAD_SIZE];
    insert_head(head, block.line_no, block.offset, block.size, block.breaks, block.has_ends);
    Checksum sum;
    sum.add(std::string_view(head + INSERT_HEAD_PAYLOAD, INSERT_HEAD_SIZE - INSERT_HEAD_PAYLOAD));
    if (!emit_block(j, block, [&sum](std::string_view bytes) { sum.add(bytes); }))
        return BlockWrite::LINES_CHANGED;
    set_insert_checksum(head, sum.value());
    ChunkWriter out{j->fd, buffer, capacity, j->next_fd};
    out.add(std::string_view(head, INSERT_HEAD_SIZE));
    emit_block(j, block, [&out](std::string_view bytes) { out.add(bytes); });
    out.flush();
    if (written != nullptr) *written += out.written;
    if (!out.also_ok) abandon_compaction(j);
    return out.ok ? BlockWrite::WRITTEN : BlockWrite::FAILED;
}

// A block small enough is encoded at once, read from the lines it went into.
bool encode_block(Journal* j, const LaterBlock& block) {
    char head[INSERT_HEAD_SIZE];
    insert_head(head, block.line_no, block.offset, block.size, block.breaks, block.has_ends);
    std::size_t start = j->pending.size();
    j->pending.append(head, INSERT_HEAD_SIZE);
    if (!emit_block(j, block, [j](std::string_view bytes) { j->pending += bytes; })) {
        j->pending.resize(start);
        return false;
    }
    std::string_view payload(j->pending.data() + start + INSERT_HEAD_PAYLOAD,
                             j->pending.size() - start - INSERT_HEAD_PAYLOAD);
    set_insert_checksum(j->pending.data() + start, journal_checksum(payload));
    return true;
}

}  // namespace

bool has_pending(const Journal* j) {
    return !j->pending.empty() || j->has_open || !j->blocks.empty();
}

namespace {

// Something is about to be added to what waits to be written.
void note_pending(Journal* j) {
    if (!has_pending(j)) j->pending_since = coarse_now();
}

void close_open(Journal* j) {
    if (!j->has_open) return;
    encode_record(j->open, j->pending);
    j->has_open = false;
}

void append(Journal* j, const JournalRecord& r) {
    note_pending(j);
    close_open(j);
    encode_record(r, j->pending);
}

// The buffer later blocks are written through, made when first needed.
constexpr std::size_t WRITE_BUFFER_SIZE = 256 * 1024;

char* write_buffer() {
    static std::unique_ptr<char[]> buffer;
    if (buffer == nullptr) buffer = std::make_unique<char[]>(WRITE_BUFFER_SIZE);
    return buffer.get();
}

}  // namespace

// Writes what waits: the encoded records with the later blocks between them.
BlockWrite write_pending(Journal* j, char* buffer, std::size_t capacity) {
    std::size_t from = 0;
    std::int64_t written = 0;
    // To the journal, and to the new file of a compaction under way.
    auto put = [j, &written](std::string_view bytes) {
        if (!write_all(j->fd, bytes)) return false;
        if (j->next_fd >= 0 && !write_all(j->next_fd, bytes)) abandon_compaction(j);
        written += static_cast<std::int64_t>(bytes.size());
        return true;
    };
    BlockWrite status = BlockWrite::WRITTEN;
    for (const LaterBlock& block : j->blocks) {
        if (!put(std::string_view(j->pending.data() + from, block.at - from)))
            return BlockWrite::FAILED;
        from = block.at;
        status = write_block(j, block, buffer, capacity, &written);
        if (status != BlockWrite::WRITTEN) break;
    }
    if (status == BlockWrite::WRITTEN &&
        !put(std::string_view(j->pending.data() + from, j->pending.size() - from)))
        return BlockWrite::FAILED;
    j->file_bytes += written;
    if (j->next_fd >= 0) j->next_bytes += written;
    j->pending.clear();
    j->blocks.clear();
    return status;
}

void flush_one(Journal* j, bool sync) {
    if (j->buffer->has_mode(MODE_CRYPT)) {
        scrub(j);
        return;
    }
    close_open(j);
    finish_compaction(j);
    if (!j->pending.empty() || !j->blocks.empty()) {
        BlockWrite status = write_pending(j, write_buffer(), WRITE_BUFFER_SIZE);
        if (status == BlockWrite::FAILED) {
            failed(j);
            return;
        }
        // Lines changed behind the journal's back: what it holds no longer
        // leads to the text, so it starts again from the text as it is.
        if (status == BlockWrite::LINES_CHANGED && !compact(j)) {
            failed(j);
            return;
        }
        if (j->file_bytes > 2 * j->text_bytes + COMPACTION_SLACK) start_compaction(j);
        ask_sync(j->fd);
    }
    if (sync) ::fdatasync(j->fd);
}

namespace {

bool gave_up(const Buffer* b) { return !given_up.empty() && std::ranges::count(given_up, b) > 0; }

}  // namespace

bool journalled(const Buffer* b) {
    return journal_enabled && !restricted_mode && (b->flags & BUF_INVISIBLE) == 0 &&
           !b->has_mode(MODE_VIEW) && !b->has_mode(MODE_CRYPT) && !gave_up(b);
}

namespace {

// True when every later block ends at or before the point.
bool blocks_before_point(Journal* j) {
    Buffer* b = j->buffer;
    if (b != current_buffer || current_window->buffer != b) return false;
    std::int32_t line_no = line_number(b, current_window->point_line) + hidden_above(j);
    std::int32_t offset = current_window->point_offset;
    for (const LaterBlock& block : j->blocks)
        if (line_no < block.end_line || (line_no == block.end_line && offset < block.end_offset))
            return false;
    return true;
}

// The change listener.
void before_change(Buffer* b, ChangeAt where) {
    if (!journalled(b)) {
        forget_read_text(b);
        if (b->has_mode(MODE_CRYPT)) journal_buffer_enciphered(b);
        return;
    }
    Journal* j = journal_of(b);
    if (j == nullptr) {
        // The journal starts from the text as read, with the hash taken
        // while it was read; after this change that text is gone.
        start_journal(b);
        forget_read_text(b);
        j = journal_of(b);
        if (j == nullptr) return;
    } else {
        forget_read_text(b);
        // A change that could touch the text of a later block waits until it
        // is written.
        bool blocks_in_the_way =
            !j->blocks.empty() && !(where == ChangeAt::AFTER_POINT && blocks_before_point(j));
        // So do changes 200 ms old when a command (a macro, a replacement
        // through a large file) goes on making more without waiting for a
        // key; the key reader has just looked at the time for the first
        // change after a key.
        bool time_checked = std::exchange(checked_at_key, false);
        bool overdue =
            !time_checked && has_pending(j) && coarse_now() - j->pending_since >= WRITE_DELAY;
        if (blocks_in_the_way || overdue) flush_one(j, false);
    }
    j->region_end_line = b->narrow_bottom != nullptr && current_window->buffer == b &&
                                 current_window->point_line == b->header
                             ? line_number(b, b->header)
                             : 0;
}

// The pieces of an inserted text of the given size (a line break is one
// character), each at most the chunk size: piece(from, to, line, offset,
// first break, breaks) for each, with where it goes once the pieces before it
// are in, until it returns false.
template <typename Piece>
void for_each_piece(std::size_t size, std::span<const std::uint32_t> breaks, std::int32_t line_no,
                    std::int32_t offset, Piece piece) {
    std::size_t from = 0;
    std::size_t b = 0;
    while (from < size) {
        std::size_t to = std::min(size, from + text_chunk);
        std::size_t first = b;
        while (b < breaks.size() && breaks[b] < to) ++b;
        if (!piece(from, to, line_no, offset, first, b - first)) return;
        if (b > first) {
            line_no += static_cast<std::int32_t>(b - first);
            offset = static_cast<std::int32_t>(to - breaks[b - 1] - 1);
        } else {
            offset += static_cast<std::int32_t>(to - from);
        }
        from = to;
    }
}

// An insertion's record, or the records of its pieces when its text is
// larger than one record carries.
void append_insert(Journal* j, std::int32_t line_no, std::int32_t offset, std::string_view text,
                   std::span<const std::uint32_t> breaks, std::span<const std::uint8_t> ends) {
    for_each_piece(text.size(), breaks, line_no, offset,
                   [&](std::size_t from, std::size_t to, std::int32_t l, std::int32_t o,
                       std::size_t first, std::size_t n) {
                       JournalRecord r;
                       r.kind = JOURNAL_INSERT;
                       r.line_no = l;
                       r.offset = o;
                       for (std::size_t i = first; i < first + n; ++i)
                           r.breaks.push_back(static_cast<std::uint32_t>(breaks[i] - from));
                       if (!ends.empty())
                           r.ends.assign(ends.begin() + first, ends.begin() + first + n);
                       encode_insert(r, text.substr(from, to - from), j->pending);
                       return true;
                   });
}

// Lines put at the end of a narrowed region that has lines cut off below it.
// There the region's end is the start of the first line below, and the same
// insertion would go into that line: the record is of the new lines
// themselves, each with its line break and ending, put before it.
void inserted_at_region_end(Journal* j, std::int32_t line_no) {
    Buffer* b = j->buffer;
    JournalRecord r;
    r.kind = JOURNAL_INSERT;
    r.line_no = line_no + hidden_above(j);
    r.offset = 0;
    for (const TextLine* lp = line_at_number(b, line_no); lp != b->header; lp = lp->next)
        add_line(r, lp);
    j->text_bytes += static_cast<std::int64_t>(r.text.size());
    note_pending(j);
    close_open(j);
    append_insert(j, r.line_no, 0, r.text, r.breaks, r.ends);
}

// Whether an insertion at the line and offset is one at the end of a
// narrowed region with lines below it.
bool at_region_end(Journal* j, std::int32_t line_no, std::int32_t offset) {
    bool at_end = j->region_end_line != 0 && line_no == j->region_end_line && offset == 0;
    j->region_end_line = 0;
    return at_end;
}

void inserted(Buffer* b, std::int32_t line_no, std::int32_t offset, std::string_view text,
              std::span<const std::uint32_t> breaks, std::span<const std::uint8_t> ends) {
    Journal* j = journal_of(b);
    if (j == nullptr) return;
    if (at_region_end(j, line_no, offset)) return inserted_at_region_end(j, line_no);
    line_no += hidden_above(j);
    j->text_bytes += static_cast<std::int64_t>(text.size());
    JournalRecord& open = j->open;
    if (j->has_open && breaks.empty() && open.breaks.empty() && open.line_no == line_no &&
        static_cast<std::size_t>(offset) ==
            static_cast<std::size_t>(open.offset) + open.text.size() &&
        open.text.size() + text.size() <= text_chunk) {
        open.text += text;
        return;
    }
    note_pending(j);
    close_open(j);
    if (!breaks.empty() || text.size() > OPEN_RECORD_LIMIT) {
        append_insert(j, line_no, offset, text, breaks, ends);
        return;
    }
    open.kind = JOURNAL_INSERT;
    open.line_no = line_no;
    open.offset = offset;
    open.text.assign(text);
    open.breaks.assign(breaks.begin(), breaks.end());
    open.ends.assign(ends.begin(), ends.end());
    j->has_open = true;
}

// A block (a yank, a paste, a file inserted): a large one is written from the
// lines later, without a copy on the way; a small one is encoded now.
void inserted_in_lines(Buffer* b, std::int32_t line_no, std::int32_t offset, std::size_t size,
                       std::span<const std::uint32_t> breaks, std::span<const std::uint8_t> ends) {
    Journal* j = journal_of(b);
    if (j == nullptr) return;
    if (at_region_end(j, line_no, offset)) return inserted_at_region_end(j, line_no);
    j->text_bytes += static_cast<std::int64_t>(size);
    note_pending(j);
    close_open(j);
    // One block, or a block for each piece when it is larger than a record carries.
    for_each_piece(size, breaks, line_no + hidden_above(j), offset,
                   [&](std::size_t from, std::size_t to, std::int32_t l, std::int32_t o,
                       std::size_t first, std::size_t n) {
                       LaterBlock block;
                       block.line_no = l;
                       block.offset = o;
                       block.size = to - from;
                       block.breaks = n;
                       block.has_ends = !ends.empty();
                       block.end_line = l + static_cast<std::int32_t>(n);
                       block.end_offset =
                           n == 0 ? o + static_cast<std::int32_t>(to - from)
                                  : static_cast<std::int32_t>(to - breaks[first + n - 1] - 1);
                       block.at = j->pending.size();
                       if (block.size >= later_block_size) {
                           j->blocks.push_back(block);
                           return true;
                       }
                       // The lines cannot differ from what was just put in
                       // them; if they do, the journal starts again from the
                       // text (which holds the rest of the pieces too).
                       if (encode_block(j, block)) return true;
                       if (!compact(j)) failed(j);
                       return false;
                   });
}

void deleted(Buffer* b, std::int32_t line_no, std::int32_t offset, std::int64_t count) {
    Journal* j = journal_of(b);
    if (j == nullptr) return;
    j->region_end_line = 0;
    JournalRecord r;
    r.kind = JOURNAL_DELETE;
    r.line_no = line_no + hidden_above(j);
    r.offset = offset;
    r.count = count;
    j->text_bytes -= count < 0 ? -count : count;
    append(j, r);
}

void ending_set(Buffer* b, std::int32_t line_no, std::uint8_t end) {
    Journal* j = journal_of(b);
    if (j == nullptr) return;
    j->region_end_line = 0;
    JournalRecord r;
    r.kind = JOURNAL_ENDING;
    r.line_no = line_no + hidden_above(j);
    r.count = end;
    append(j, r);
}

void discarded(Buffer* b) {
    forget_read_text(b);
    std::erase(given_up, b);
    if (Journal* j = journal_of(b)) drop(j, true);
    remove_kept_journals(b, false, false);
}

}  // namespace

const ChangeListener listener{before_change, inserted,  inserted_in_lines,
                              deleted,       discarded, ending_set};

}  // namespace journal_detail

}  // namespace kelva
