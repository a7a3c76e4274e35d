// Layers that show what a search found and where the text holds blanks that
// are hard to see: every visible match of the search, the match a query
// replace asks about, and marks on tabs and trailing blanks.
#pragma once

#include <cstdint>
#include <vector>

#include "display/layers.h"

namespace kelva {

struct TextLine;
struct Window;

// A span of bytes of a line, [start, end).
struct ByteSpan {
    std::int32_t start = 0;
    std::int32_t end = 0;
};

// What the search engine tells the match layer; set by the floor that
// searches, empty until then.
struct SearchMatchSource {
    // Whether a search is showing its matches now.
    bool (*showing)() = nullptr;
    // The matches that start in the line of the window's buffer, in order.
    void (*find)(const Window& window, const TextLine* line, std::vector<ByteSpan>& out) = nullptr;
};
extern SearchMatchSource search_match_source;

extern bool allmatches;  // $allmatches: every visible match of a search highlighted
extern bool showspace;   // $showspace: tabs and trailing blanks marked

// The match a query replace is asking about, highlighted while it asks.
void show_asked_match(const Window* window, const TextLine* line, std::int32_t start,
                      std::int32_t end);
void clear_asked_match();

AttributeLayer* search_matches_layer();
AttributeLayer* whitespace_layer();

}  // namespace kelva
