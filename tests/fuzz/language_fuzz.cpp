// A language definition from the input, read, made into a grammar and used
// to colour a few lines: nothing may crash or hang, and every span must lie
// inside its line, in order.
//
// Input: the definition's XML; its language is given the id "f" when the
// XML names none. The lines coloured are fixed and hold the usual kinds of
// text (comments, strings, keywords, numbers, nesting brackets).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "syntax/grammar.h"
#include "syntax/highlighter.h"
#include "syntax/language.h"
#include "syntax/xml.h"

namespace {

using namespace kelva;

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string xml(reinterpret_cast<const char*>(data), size);
    parse_xml(xml);
    std::unique_ptr<LanguageDefinition> lang = parse_language(xml, nullptr);
    if (lang == nullptr) return 0;
    // The grammar reads definitions from a library; one that holds nothing
    // lets the test stand alone, and references to other languages fail.
    char dir[] = "/tmp/kelva-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 0;
    std::string definitions = std::string(dir) + "/" + std::string(kelva::DEFINITIONS_FOLDER);
    std::string path = definitions + "/" + lang->id + ".lang";
    bool written = false;
    if (lang->id.find('/') == std::string::npos && mkdir(definitions.c_str(), 0700) == 0) {
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            written = std::fwrite(xml.data(), 1, xml.size(), f) == xml.size();
            std::fclose(f);
        }
    }
    if (written) {
        LanguageLibrary library({dir});
        if (auto grammar = Grammar::build(library, lang->id)) {
            Highlighter h(grammar);
            const char* lines[] = {"/* a */ int x = 1; // b",
                                   "\"s\\\"t\" 'c' <<EOF",
                                   "EOF (nested [brackets {x}])",
                                   "#!/bin/sh",
                                   "",
                                   "\xff\xfe caf\xc3\xa9 \t end"};
            SyntaxState state = Highlighter::INITIAL;
            std::vector<StyleSpan> spans;
            for (std::size_t i = 0; i < 12; ++i) {
                std::string_view line = lines[i % 6];
                state = h.colour_line(state, line, i, &spans);
                std::uint32_t at = 0;
                for (const StyleSpan& s : spans) {
                    check(s.start >= at && s.start < s.end && s.end <= line.size());
                    check(s.style >= 0 &&
                          static_cast<std::size_t>(s.style) < grammar->styles().size());
                    at = s.end;
                }
                check(h.depth(state) >= 1);
            }
        }
    }
    std::remove(path.c_str());
    rmdir(definitions.c_str());
    rmdir(dir);
    return 0;
}
