#include "files/journal_format.h"

#include <cstring>

namespace kelva {

namespace {

void put_u32(std::string& out, std::uint32_t v) {
    char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(b, 4);
}

void put_u64(std::string& out, std::uint64_t v) {
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(b, 8);
}

void set_u32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_text(std::string& out, std::string_view s) {
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

void put_lines(std::string& out, const JournalRecord& r, std::string_view text) {
    put_text(out, text);
    put_u32(out, static_cast<std::uint32_t>(r.breaks.size()));
    for (std::uint32_t b : r.breaks) put_u32(out, b);
    out += static_cast<char>(r.ends.empty() ? 0 : 1);
    for (std::uint8_t e : r.ends) out += static_cast<char>(e);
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
    void lines(JournalRecord& r) {
        r.text = text();
        std::uint32_t n = u32();
        if (!ok || n > bytes.size() / 4) {
            ok = false;
            return;
        }
        r.breaks.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t at = u32();
            if (at >= r.text.size() || (!r.breaks.empty() && at <= r.breaks.back())) ok = false;
            r.breaks.push_back(at);
        }
        std::uint64_t has_ends = number(1);
        if (has_ends > 1) ok = false;
        if (has_ends == 1) {
            std::string_view raw;
            if (!take(n, raw)) return;
            for (char c : raw) {
                auto e = static_cast<std::uint8_t>(c);
                if (e > 3) ok = false;
                r.ends.push_back(e);
            }
        }
    }
};

// Writes the frame around a body that encode_body appends.
template <typename Body>
void frame(JournalKind kind, std::string& out, Body encode_body) {
    std::size_t start = out.size();
    put_u32(out, 0);
    put_u32(out, 0);
    out += static_cast<char>(kind);
    encode_body(out);
    std::string_view payload(out.data() + start + 8, out.size() - start - 8);
    set_u32(out, start, static_cast<std::uint32_t>(payload.size()));
    set_u32(out, start + 4, journal_checksum(payload));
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
            r.lines(rec);
            break;
        case JOURNAL_DELETE:
            rec.line_no = static_cast<std::int32_t>(r.u32());
            rec.offset = static_cast<std::int32_t>(r.u32());
            rec.count = static_cast<std::int64_t>(r.u64());
            break;
        case JOURNAL_SNAPSHOT:
        case JOURNAL_BASE:
            r.lines(rec);
            break;
        default:
            return false;
    }
    return r.ok && r.bytes.empty() && rec.line_no >= 0 && rec.offset >= 0;
}

}  // namespace

// Four independent lanes, so that a large record is checked at memory speed.
std::uint32_t journal_checksum(std::string_view bytes) {
    std::uint64_t lane[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                             0x27D4EB2F165667C5ull};
    std::size_t i = 0;
    for (; i + 32 <= bytes.size(); i += 32) {
        for (int k = 0; k < 4; ++k) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i + 8 * static_cast<std::size_t>(k), 8);
            lane[k] = (lane[k] ^ word) * 0x100000001B3ull;
            lane[k] ^= lane[k] >> 29;
        }
    }
    TextHash tail;
    tail.state = lane[0] ^ (lane[1] * 3) ^ (lane[2] * 5) ^ (lane[3] * 7) ^ bytes.size();
    tail.add(bytes.substr(i));
    std::uint64_t v = tail.value();
    return static_cast<std::uint32_t>(v ^ (v >> 32));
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

void encode_header(const JournalHeader& h, std::string& out) {
    out += JOURNAL_MAGIC;
    frame(JOURNAL_HEADER, out, [&h](std::string& body) {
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
    });
}

void encode_record(const JournalRecord& rec, std::string& out) {
    frame(rec.kind, out, [&rec](std::string& body) {
        switch (rec.kind) {
            case JOURNAL_INSERT:
                put_u32(body, static_cast<std::uint32_t>(rec.line_no));
                put_u32(body, static_cast<std::uint32_t>(rec.offset));
                put_lines(body, rec, rec.text);
                break;
            case JOURNAL_DELETE:
                put_u32(body, static_cast<std::uint32_t>(rec.line_no));
                put_u32(body, static_cast<std::uint32_t>(rec.offset));
                put_u64(body, static_cast<std::uint64_t>(rec.count));
                break;
            case JOURNAL_SNAPSHOT:
            case JOURNAL_BASE:
                put_lines(body, rec, rec.text);
                break;
            case JOURNAL_HEADER:
                break;
        }
    });
}

void encode_insert(const JournalRecord& rec, std::string_view text, std::string& out) {
    frame(JOURNAL_INSERT, out, [&rec, text](std::string& body) {
        put_u32(body, static_cast<std::uint32_t>(rec.line_no));
        put_u32(body, static_cast<std::uint32_t>(rec.offset));
        put_lines(body, rec, text);
    });
}

std::string encode_header(const JournalHeader& header) {
    std::string out;
    encode_header(header, out);
    return out;
}

std::string encode_record(const JournalRecord& record) {
    std::string out;
    encode_record(record, out);
    return out;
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
        bool sound = journal_checksum(payload) == checksum;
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
