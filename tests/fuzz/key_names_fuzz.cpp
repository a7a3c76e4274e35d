// Key names come from start-up files, command lines and key maps: parsing any
// text must give a code whose name is short and parses back to a code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/chars.h"
#include "text/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = (kelva::init_case_tables(), true);
    (void)ready;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t consumed = 0;
    kelva::KeyCode code = kelva::text_to_key(text, &consumed);
    if (consumed > size) std::abort();
    std::string name = kelva::key_to_text(code);
    if (name.size() > kelva::MAX_KEY_TEXT) std::abort();
    kelva::text_to_key(name);
    return 0;
}
