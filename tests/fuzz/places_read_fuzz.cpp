// Arbitrary bytes as the list of places where files were left: reading it
// never crashes, and what it yields writes back to a list that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "files/places.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelva;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<Place> places = parse_places(text);
    std::vector<Place> again = parse_places(format_places(places));
    if (again.size() != places.size()) std::abort();
    for (std::size_t i = 0; i < places.size(); ++i)
        if (again[i].path != places[i].path || again[i].line != places[i].line ||
            again[i].offset != places[i].offset || again[i].top != places[i].top)
            std::abort();
    return 0;
}
