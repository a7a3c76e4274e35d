#include "files/journal_format.h"

#include <array>
#include <cstring>

namespace kelva {

namespace {

constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> crc_table = make_crc_table();

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_u64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_text(std::string& out, std::string_view s) {
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

void put_journal_text(std::string& out, const JournalText& t) {
    put_u32(out, static_cast<std::uint32_t>(t.pieces.size()));
    for (std::size_t i = 0; i < t.pieces.size(); ++i) {
        put_text(out, t.pieces[i]);
        if (i + 1 < t.pieces.size()) out += static_cast<char>(t.endings[i]);
    }
}

// Reads fields off the body of one record; any read past its end fails the
// whole record.
struct Reader {
    std::string_view bytes;
    bool ok = true;

    bool take(std::size_t n, std::string_view& out) {
        if (!ok || bytes.size() < n) return ok = false;
        out = bytes.substr(0, n);
        bytes.remove_prefix(n);
        return true;
    }
    std::uint64_t number(int width) {
        std::string_view raw;
        if (!take(static_cast<std::size_t>(width), raw)) return 0;
        std::uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(raw[static_cast<std::size_t>(i)]);
        return v;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::uint64_t u64() { return number(8); }
    std::string text() {
        std::uint32_t n = u32();
        std::string_view raw;
        if (!take(n, raw)) return {};
        return std::string(raw);
    }
    JournalText journal_text() {
        JournalText t;
        std::uint32_t n = u32();
        // Each piece takes at least its four length bytes.
        if (!ok || n == 0 || n > bytes.size() / 4 + 1) {
            ok = false;
            return t;
        }
        t.pieces.clear();
        for (std::uint32_t i = 0; i < n && ok; ++i) {
            t.pieces.push_back(text());
            if (i + 1 < n) {
                auto ending = static_cast<std::uint8_t>(number(1));
                if (ending > JOURNAL_INHERITED_END) ok = false;
                t.endings.push_back(ending);
            }
        }
        return t;
    }
};

std::string frame(JournalKind kind, const std::string& body) {
    std::string payload;
    payload.reserve(body.size() + 1);
    payload += static_cast<char>(kind);
    payload += body;
    std::string out;
    out.reserve(payload.size() + 8);
    put_u32(out, static_cast<std::uint32_t>(payload.size()));
    put_u32(out, crc32(payload));
    out += payload;
    return out;
}

bool decode_header(std::string_view body, JournalHeader& h) {
    Reader r{body};
    h.path = r.text();
    h.device = r.u64();
    h.inode = r.u64();
    h.size = static_cast<std::int64_t>(r.u64());
    h.mtime_sec = static_cast<std::int64_t>(r.u64());
    h.mtime_nsec = static_cast<std::int64_t>(r.u64());
    h.text_hash = r.u64();
    h.buffer_name = r.text();
    h.pid = static_cast<std::int64_t>(r.u64());
    h.host = r.text();
    h.time = static_cast<std::int64_t>(r.u64());
    return r.ok && r.bytes.empty();
}

bool decode_record(JournalKind kind, std::string_view body, JournalRecord& rec) {
    Reader r{body};
    rec.kind = kind;
    switch (kind) {
        case JOURNAL_INSERT:
            rec.line_no = static_cast<std::int32_t>(r.u32());
            rec.offset = static_cast<std::int32_t>(r.u32());
            rec.text = r.journal_text();
            break;
        case JOURNAL_DELETE:
            rec.line_no = static_cast<std::int32_t>(r.u32());
            rec.offset = static_cast<std::int32_t>(r.u32());
            rec.count = static_cast<std::int64_t>(r.u64());
            break;
        case JOURNAL_SNAPSHOT:
        case JOURNAL_BASE:
            rec.text = r.journal_text();
            break;
        default:
            return false;
    }
    return r.ok && r.bytes.empty() && rec.line_no >= 0 && rec.offset >= 0;
}

}  // namespace

std::uint32_t crc32(std::string_view bytes, std::uint32_t crc) {
    crc = ~crc;
    for (unsigned char b : bytes) crc = crc_table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void TextHash::add(std::string_view bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        state = (state ^ word) * 0x100000001B3ull;
        state ^= state >> 29;
    }
    for (; i < bytes.size(); ++i) add_byte(static_cast<unsigned char>(bytes[i]));
}

void TextHash::add_byte(unsigned char b) {
    state = (state ^ b) * 0x100000001B3ull;
    state ^= state >> 29;
}

std::string encode_header(const JournalHeader& h) {
    std::string body;
    put_text(body, h.path);
    put_u64(body, h.device);
    put_u64(body, h.inode);
    put_u64(body, static_cast<std::uint64_t>(h.size));
    put_u64(body, static_cast<std::uint64_t>(h.mtime_sec));
    put_u64(body, static_cast<std::uint64_t>(h.mtime_nsec));
    put_u64(body, h.text_hash);
    put_text(body, h.buffer_name);
    put_u64(body, static_cast<std::uint64_t>(h.pid));
    put_text(body, h.host);
    put_u64(body, static_cast<std::uint64_t>(h.time));
    return std::string(JOURNAL_MAGIC) + frame(JOURNAL_HEADER, body);
}

std::string encode_record(const JournalRecord& rec) {
    std::string body;
    switch (rec.kind) {
        case JOURNAL_INSERT:
            put_u32(body, static_cast<std::uint32_t>(rec.line_no));
            put_u32(body, static_cast<std::uint32_t>(rec.offset));
            put_journal_text(body, rec.text);
            break;
        case JOURNAL_DELETE:
            put_u32(body, static_cast<std::uint32_t>(rec.line_no));
            put_u32(body, static_cast<std::uint32_t>(rec.offset));
            put_u64(body, static_cast<std::uint64_t>(rec.count));
            break;
        case JOURNAL_SNAPSHOT:
        case JOURNAL_BASE:
            put_journal_text(body, rec.text);
            break;
        case JOURNAL_HEADER:
            break;
    }
    return frame(rec.kind, body);
}

JournalContents decode_journal(std::string_view bytes, bool header_only) {
    JournalContents out;
    if (bytes.substr(0, JOURNAL_MAGIC.size()) != JOURNAL_MAGIC) return out;
    bytes.remove_prefix(JOURNAL_MAGIC.size());
    bool have_header = false;
    while (!bytes.empty()) {
        Reader frame_reader{bytes};
        std::uint32_t length = frame_reader.u32();
        std::uint32_t checksum = frame_reader.u32();
        std::string_view payload;
        if (!frame_reader.ok || length == 0 || length > MAX_JOURNAL_RECORD ||
            !frame_reader.take(length, payload)) {
            // Cut short: the write of the last record did not finish.
            out.end = have_header ? JournalEnd::TORN : JournalEnd::NOT_A_JOURNAL;
            return out;
        }
        auto kind = static_cast<JournalKind>(static_cast<unsigned char>(payload[0]));
        std::string_view body = payload.substr(1);
        bool sound = crc32(payload) == checksum;
        if (!have_header) {
            if (!sound || kind != JOURNAL_HEADER || !decode_header(body, out.header)) return out;
            have_header = true;
            if (header_only) {
                out.end = JournalEnd::COMPLETE;
                return out;
            }
        } else {
            JournalRecord rec;
            if (!sound || !decode_record(kind, body, rec)) {
                // A record that is whole but wrong was damaged after it was
                // written; unless it is the last bytes, which a torn write leaves.
                out.end =
                    frame_reader.bytes.empty() && !sound ? JournalEnd::TORN : JournalEnd::DAMAGED;
                out.damaged_record = out.records.size();
                return out;
            }
            out.records.push_back(std::move(rec));
        }
        bytes = frame_reader.bytes;
    }
    out.end = have_header ? JournalEnd::COMPLETE : JournalEnd::NOT_A_JOURNAL;
    return out;
}

}  // namespace kelva
