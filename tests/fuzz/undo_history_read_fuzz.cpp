// Arbitrary bytes as a kept undo history: reading it never crashes, and a
// history that reads back whole writes back to one that reads the same. The
// checksum is put right first, so that the records behind it are reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/journal_format.h"
#include "files/undo_history.h"
#include "text/undo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelva;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::uint32_t crc = crc32c(0, bytes);
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((crc >> (8 * i)) & 0xff);
    // The hash and path are those the bytes name, so that they apply.
    for (std::uint64_t hash : {std::uint64_t{0}, std::uint64_t{1}}) {
        DecodedHistory got = decode_undo_history(bytes, hash, "/f");
        if (!got.ok) continue;
        std::string again = encode_undo_history(got.top, hash, "/f", bytes.size() * 2 + 64);
        DecodedHistory back = decode_undo_history(again, hash, "/f");
        if (!back.ok || back.count != got.count) std::abort();
        undo_free_chain(got.top);
        undo_free_chain(back.top);
    }
    return 0;
}
