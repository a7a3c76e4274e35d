// Helpers of the syntax tests: definitions of their own in a temporary data
// directory, the shipped ones when the system has them, and lines shown with
// their styles as "{style|text}".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "harness/languages.h"
#include "harness/temp_dir.h"
#include "syntax/grammar.h"
#include "syntax/highlighter.h"

namespace kelva {

inline const char* SHIPPED_DATA = "/usr/share/gtksourceview-5";

inline bool shipped_definitions_present() {
    return std::filesystem::exists(definition_file(SHIPPED_DATA, "c"));
}

// The name of a span's own style, the innermost of its layer.
inline std::string style_name(const Highlighter& h, int layer) {
    return h.grammar().styles()[static_cast<std::size_t>(h.layer_of(layer).style)].name;
}

// Each line with its styled runs marked, the style named without its language.
inline std::string render(Highlighter& h, const std::string& text, SyntaxState* end = nullptr) {
    std::string out;
    SyntaxState state = Highlighter::INITIAL;
    std::size_t number = 0, at = 0;
    std::vector<StyleSpan> spans;
    while (at <= text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(at, nl - at);
        state = h.colour_line(state, line, number++, &spans);
        std::size_t done = 0;
        for (const StyleSpan& s : spans) {
            out += line.substr(done, s.start - done);
            std::string name = style_name(h, s.style);
            out += "{" + name.substr(name.find(':') + 1) + "|" +
                   line.substr(s.start, s.end - s.start) + "}";
            done = s.end;
        }
        out += line.substr(done);
        if (nl < text.size()) out += '\n';
        at = nl + 1;
    }
    if (end != nullptr) *end = state;
    return out;
}

}  // namespace kelva
