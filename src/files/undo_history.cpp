// The kept undo history of a file. Its form, all numbers little-endian:
//
//   "KELVA-UNDO 1\n"                      magic
//   u64 hash, u64 text bytes              of the text the history ends at
//   u32 path length, path                 the file's absolute path
//   u32 record count
//   records, newest first:
//     u8 type, i32 line, offset, count, end line, end offset, lost end,
//     u32 data length, data, and for a deletion across lines
//     u32 breaks, each a u32 offset and a u8 ending
//   u32 CRC32C of everything before it
#include "files/undo_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "display/message.h"
#include "files/journal.h"
#include "files/journal_format.h"
#include "files/journal_internal.h"
#include "files/save.h"
#include "files/state_files.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/state.h"
#include "text/undo.h"

namespace kelva {

bool undokeep = true;

namespace {

constexpr std::string_view MAGIC = "KELVA-UNDO 1\n";
// A line or offset beyond this cannot be in any buffer.
constexpr std::int64_t MAX_POSITION = 0x7fffffff;

void put_u8(std::string& out, std::uint8_t v) { out += static_cast<char>(v); }

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void put_u64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void put_i32(std::string& out, std::int32_t v) { put_u32(out, static_cast<std::uint32_t>(v)); }

// One record's stored form.
std::string encode_record(const UndoRecord& r) {
    std::string out;
    put_u8(out, static_cast<std::uint8_t>(r.type));
    put_i32(out, r.line_no);
    put_i32(out, r.offset);
    put_i32(out, r.count);
    put_i32(out, r.end_line_no);
    put_i32(out, r.end_offset);
    put_i32(out, r.lost_end);
    const bool text = undo_record_has_text(r.type, r.count);
    const std::size_t length = text ? static_cast<std::size_t>(r.count) : 1;
    put_u32(out, static_cast<std::uint32_t>(length));
    out.append(r.data(), length);
    if (r.type == UNDO_DSTR) {
        put_u32(out, static_cast<std::uint32_t>(r.break_count));
        for (std::int32_t i = 0; i < r.break_count; ++i) {
            put_u32(out, r.break_offsets()[i]);
            put_u8(out, r.break_ends()[i]);
        }
    }
    return out;
}

// Reads the stored form from the front, never past its end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool u8(std::uint8_t& v) {
        if (bytes_.size() < 1) return false;
        v = static_cast<std::uint8_t>(bytes_[0]);
        bytes_.remove_prefix(1);
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (bytes_.size() < 4) return false;
        v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes_[i]);
        bytes_.remove_prefix(4);
        return true;
    }
    bool u64(std::uint64_t& v) {
        if (bytes_.size() < 8) return false;
        v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes_[i]);
        bytes_.remove_prefix(8);
        return true;
    }
    bool i32(std::int32_t& v) {
        std::uint32_t u;
        if (!u32(u)) return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool text(std::size_t length, std::string_view& v) {
        if (bytes_.size() < length) return false;
        v = bytes_.substr(0, length);
        bytes_.remove_prefix(length);
        return true;
    }
    bool at_end() const { return bytes_.empty(); }
    std::size_t left() const { return bytes_.size(); }

private:
    std::string_view bytes_;
};

bool valid_end(std::int64_t end) { return end >= END_NONE && end <= END_CRLF; }

// One record read and checked; nullptr with the problem set when it is not
// one that could have been made.
UndoRecord* decode_record(Reader& in, std::string& problem) {
    std::uint8_t type;
    UndoRecord like{};
    std::uint32_t length;
    if (!in.u8(type) || !in.i32(like.line_no) || !in.i32(like.offset) || !in.i32(like.count) ||
        !in.i32(like.end_line_no) || !in.i32(like.end_offset) || !in.i32(like.lost_end) ||
        !in.u32(length)) {
        problem = "it is cut short";
        return nullptr;
    }
    if (type < UNDO_CMND || type > UNDO_CPOS) {
        problem = "a change of an unknown kind";
        return nullptr;
    }
    like.type = static_cast<UndoType>(type);
    if (like.line_no < 0 || like.offset < 0 || like.count < 0 || like.end_line_no < 0 ||
        like.end_offset < 0 || (like.lost_end != NO_LOST_END && !valid_end(like.lost_end))) {
        problem = "a change out of range";
        return nullptr;
    }
    const bool text = undo_record_has_text(like.type, like.count);
    if (length != (text ? static_cast<std::uint32_t>(like.count) : 1u) || length > in.left()) {
        problem = "a change whose text does not fit";
        return nullptr;
    }
    std::string_view data;
    in.text(length, data);
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint8_t> ends;
    if (like.type == UNDO_DSTR) {
        std::uint32_t breaks;
        if (!in.u32(breaks) || breaks > length ||
            static_cast<std::size_t>(breaks) * 5 > in.left()) {
            problem = "a deletion whose line breaks do not fit";
            return nullptr;
        }
        offsets.resize(breaks);
        ends.resize(breaks);
        for (std::uint32_t i = 0; i < breaks; ++i) {
            in.u32(offsets[i]);
            in.u8(ends[i]);
            // Each break is a line break of the text, after the one before.
            if (offsets[i] >= length || data[offsets[i]] != LINE_BREAK ||
                (i > 0 && offsets[i] <= offsets[i - 1]) || !valid_end(ends[i])) {
                problem = "a deletion whose line breaks are not in its text";
                return nullptr;
            }
        }
    }
    UndoRecord* r = undo_make_record(like, data, offsets, ends);
    if (r == nullptr) problem = "out of memory";
    return r;
}

}  // namespace

std::string encode_undo_history(const UndoRecord* top, std::uint64_t text_hash,
                                std::string_view path, std::size_t limit) {
    std::string head(MAGIC);
    put_u64(head, text_hash);
    put_u64(head, 0);
    put_u32(head, static_cast<std::uint32_t>(path.size()));
    head += path;
    // Newest first, as long as whole commands fit: a cut is made above a
    // boundary, so that what is kept undoes whole commands only.
    std::string body;
    std::size_t kept_bytes = 0;
    std::uint32_t count = 0, kept_count = 0;
    const std::size_t room = limit > head.size() + 8 ? limit - head.size() - 8 : 0;
    for (const UndoRecord* r = top; r != nullptr; r = r->next) {
        if (r->type == UNDO_CMND && r != top) {
            kept_bytes = body.size();
            kept_count = count;
        }
        std::string one = encode_record(*r);
        if (body.size() + one.size() > room) break;
        body += one;
        ++count;
        if (r->next == nullptr) {
            kept_bytes = body.size();
            kept_count = count;
        }
    }
    body.resize(kept_bytes);
    std::string out = std::move(head);
    put_u32(out, kept_count);
    out += body;
    put_u32(out, crc32c(0, out));
    return out;
}

DecodedHistory decode_undo_history(std::string_view bytes, std::uint64_t text_hash,
                                   std::string_view path) {
    DecodedHistory result;
    if (bytes.size() < MAGIC.size() + 4 || bytes.substr(0, MAGIC.size()) != MAGIC) {
        result.problem = "it is not an undo history";
        return result;
    }
    std::string_view framed = bytes.substr(0, bytes.size() - 4);
    Reader sum(bytes.substr(bytes.size() - 4));
    std::uint32_t stored_crc;
    sum.u32(stored_crc);
    if (crc32c(0, framed) != stored_crc) {
        result.problem = "it is damaged";
        return result;
    }
    Reader in(framed.substr(MAGIC.size()));
    std::uint64_t hash, size;
    std::uint32_t path_length, count;
    std::string_view kept_path;
    if (!in.u64(hash) || !in.u64(size) || !in.u32(path_length) ||
        !in.text(path_length, kept_path) || !in.u32(count)) {
        result.problem = "it is cut short";
        return result;
    }
    if (hash != text_hash || kept_path != path) {
        result.other_text = true;
        return result;
    }
    // Built bottom up in the order read: newest first.
    UndoRecord* top = nullptr;
    UndoRecord** link = &top;
    for (std::uint32_t i = 0; i < count; ++i) {
        UndoRecord* r = decode_record(in, result.problem);
        if (r == nullptr || i >= static_cast<std::uint32_t>(MAX_POSITION)) {
            undo_free_chain(top);
            if (r != nullptr) undo_free_chain(r);
            return result;
        }
        *link = r;
        link = &r->next;
    }
    if (!in.at_end()) {
        undo_free_chain(top);
        result.problem = "it has more than its changes";
        return result;
    }
    result.ok = true;
    result.top = top;
    result.count = static_cast<std::int32_t>(count);
    return result;
}

std::uint64_t undo_history_text_hash(const Buffer* b) {
    TextHash h;
    auto add = [&h](const TextLine* lp) {
        h.add(std::string_view(lp->text(), static_cast<std::size_t>(lp->used)));
        h.add_byte(static_cast<unsigned char>(0x80 | lp->end));
    };
    for (const TextLine* lp = b->narrow_top; lp != nullptr; lp = lp->next) add(lp);
    for (const TextLine* lp = b->header->next; lp != b->header; lp = lp->next) add(lp);
    for (const TextLine* lp = b->narrow_bottom; lp != nullptr; lp = lp->next) add(lp);
    return h.value();
}

namespace {

// The history's name in the state directory: a hash of the file's path (the
// path inside tells two apart).
std::string history_name(std::string_view path) {
    TextHash h;
    h.add(path);
    char name[40];
    std::snprintf(name, sizeof name, "undo/%016llx", static_cast<unsigned long long>(h.value()));
    return name;
}

}  // namespace

std::string undo_history_path(std::string_view path) {
    std::string directory = journal_directory();
    if (directory.empty()) return {};
    return directory + "/" + history_name(path);
}

namespace {

bool keeps_history(const Buffer* b) {
    return undokeep && undoflag && journal_enabled && !b->file_name.empty() &&
           !b->has_mode(MODE_CRYPT) && b->crypt_key == nullptr;
}

// Of the kept histories, only the most recently written stay: the oldest go
// once there are more than the bound.
void drop_oldest_histories(const std::string& directory) {
    std::error_code error;
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> kept;
    for (const auto& e : std::filesystem::directory_iterator(directory, error)) {
        if (!e.is_regular_file(error)) continue;
        kept.emplace_back(e.last_write_time(error), e.path());
    }
    if (kept.size() <= MAX_KEPT_HISTORIES) return;
    std::sort(kept.begin(), kept.end());
    for (std::size_t i = 0; i + MAX_KEPT_HISTORIES < kept.size(); ++i)
        std::filesystem::remove(kept[i].second, error);
}

}  // namespace

void undo_history_keep(Buffer* b) {
    if (!keeps_history(b) || (b->flags & BUF_NARROWED) != 0) return;
    const std::string file = journal_detail::absolute(b->file_name.view());
    const std::string path = undo_history_path(file);
    if (path.empty()) return;
    if (b->undo_top == nullptr) {
        ::unlink(path.c_str());
        return;
    }
    // The save that came just before hashed the text as it wrote it.
    std::optional<std::uint64_t> written = take_written_text_hash(b);
    const std::uint64_t hash = written ? *written : undo_history_text_hash(b);
    if (!write_state_file(history_name(file), encode_undo_history(b->undo_top, hash, file), true)) {
        message("[Undo history of %s not kept]", b->file_name.view());
        return;
    }
    drop_oldest_histories(path.substr(0, path.rfind('/')));
}

void undo_history_restore(Buffer* b, std::optional<std::uint64_t> text_hash) {
    if (!keeps_history(b) || b->undo_top != nullptr) return;
    const std::string file = journal_detail::absolute(b->file_name.view());
    const std::string path = undo_history_path(file);
    if (path.empty()) return;
    std::optional<std::string> bytes = read_state_file(history_name(file), 2 * UNDO_HISTORY_LIMIT);
    if (!bytes) return;
    DecodedHistory history =
        decode_undo_history(*bytes, text_hash ? *text_hash : undo_history_text_hash(b), file);
    if (history.ok) {
        undo_install(b, history.top, history.count);
    } else if (!history.other_text) {
        message("[Undo history of %s ignored: %s]", b->file_name.view(), history.problem);
    }
}

void reset_undo_history_state() { undokeep = true; }

const StateReset undo_history_state_reset{Floor::FILES, "undo history", reset_undo_history_state};

}  // namespace kelva
