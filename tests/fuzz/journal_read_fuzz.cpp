// A journal left behind may be torn or damaged in any way: reading any bytes
// must give records that lie within what was read, and never a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "files/journal_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kelva::JournalContents c = kelva::decode_journal(bytes);
    std::size_t total = 0;
    for (const kelva::JournalRecord& r : c.records) {
        if (!r.ends.empty() && r.ends.size() != r.breaks.size()) std::abort();
        for (std::uint32_t at : r.breaks)
            if (at >= r.text.size()) std::abort();
        total += r.text.size();
        if (r.line_no < 0 || r.offset < 0) std::abort();
    }
    if (total > size) std::abort();
    // Read from a source as from a file, a few bytes a call: the same records
    // and the same end.
    kelva::JournalReader reader([bytes](std::uint64_t at, char* into, std::size_t n) {
        if (at >= bytes.size()) return std::size_t{0};
        n = std::min({n, bytes.size() - static_cast<std::size_t>(at), std::size_t{7}});
        std::memcpy(into, bytes.data() + at, n);
        return n;
    });
    kelva::JournalHeader header;
    if (reader.read_header(header) != (c.end != kelva::JournalEnd::NOT_A_JOURNAL)) std::abort();
    if (c.end != kelva::JournalEnd::NOT_A_JOURNAL) {
        kelva::JournalRecord r;
        std::size_t n = 0;
        while (reader.next(r)) {
            if (n >= c.records.size() || r.text != c.records[n].text ||
                r.breaks != c.records[n].breaks || r.count != c.records[n].count)
                std::abort();
            ++n;
        }
        if (n != c.records.size() || reader.end() != c.end) std::abort();
    }
    // What is written reads back the same.
    std::string again = kelva::encode_header(c.header);
    for (const kelva::JournalRecord& r : c.records) again += kelva::encode_record(r);
    if (c.end != kelva::JournalEnd::NOT_A_JOURNAL &&
        kelva::decode_journal(again).records.size() != c.records.size())
        std::abort();
    return 0;
}
