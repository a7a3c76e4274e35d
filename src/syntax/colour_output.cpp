#include "syntax/colour_output.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "syntax/highlighter.h"
#include "syntax/language.h"
#include "text/utf8.h"

namespace kelva {

std::string sgr_of(const TextAttribute& a) {
    if (a.empty()) return {};
    std::string s = "\x1b[0";
    auto rgb = [&](const char* lead, Rgb c) {
        s += lead;
        s += std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
    };
    if (a.bold.value_or(false)) s += ";1";
    if (a.italic.value_or(false)) s += ";3";
    if (a.underline.value_or(false)) s += ";4";
    if (a.foreground) rgb(";38;2;", *a.foreground);
    if (a.background) rgb(";48;2;", *a.background);
    s += 'm';
    return s;
}

namespace {

// Text as the editor draws it, except that a tab stays a tab for the
// terminal to expand.
void append_shown(std::string_view text, std::string& out) {
    while (!text.empty()) {
        std::size_t tab = text.find('\t');
        out += escaped_text(text.substr(0, tab));
        if (tab == std::string_view::npos) break;
        out += '\t';
        text.remove_prefix(tab + 1);
    }
}

std::string shown(std::string_view name) { return escaped_text(name); }

}  // namespace

int write_coloured(const ColourRequest& request, std::FILE* out, std::FILE* err) {
    LanguageLibrary library(request.directories);
    std::string why;
    std::string scheme_id = request.scheme.empty() ? std::string(DEFAULT_SCHEME) : request.scheme;
    std::optional<Scheme> scheme = Scheme::load(library.directories(), scheme_id, &why);
    if (!scheme) {
        std::fprintf(err, "kelva: no colour scheme %s\n", shown(scheme_id).c_str());
        return 2;
    }
    if (!request.language.empty() && request.language != "none" &&
        library.language(request.language) == nullptr) {
        std::fprintf(err, "kelva: no language %s\n", shown(request.language).c_str());
        return 2;
    }
    struct Ready {
        std::unique_ptr<Highlighter> highlighter;
        std::vector<TextAttribute> styles;  // by style of the grammar
        std::vector<std::string> sgr;       // by layer of the highlighter
        // The sequence of a layer: its style over the layers under it.
        const std::string& sgr_of_layer(int layer) {
            while (sgr.size() < highlighter->layer_count()) {
                const Highlighter::Layer& l = highlighter->layer_of(static_cast<int>(sgr.size()));
                TextAttribute a = styles[static_cast<std::size_t>(l.style)];
                for (int o = l.outer; o != NO_STYLE; o = highlighter->layer_of(o).outer)
                    a = drawn_over(
                        a, styles[static_cast<std::size_t>(highlighter->layer_of(o).style)]);
                sgr.push_back(sgr_of(a));
            }
            return sgr[static_cast<std::size_t>(layer)];
        }
    };
    std::map<std::string, Ready> ready;
    int status = 0;
    std::string line_out;
    for (const std::string& name : request.files) {
        std::string text;
        if (!read_whole_file(name, text)) {
            std::fprintf(err, "kelva: %s: %s\n", shown(name).c_str(), std::strerror(errno));
            status = 1;
            continue;
        }
        std::string_view all = text;
        std::string id = request.language;
        if (id.empty()) id = library.detect(name, all.substr(0, all.find('\n')));
        if (id == "none") id.clear();
        Ready* r = nullptr;
        if (!id.empty()) {
            auto it = ready.find(id);
            if (it == ready.end()) {
                Ready fresh;
                if (auto grammar = Grammar::build(library, id)) {
                    fresh.styles = scheme->resolve(*grammar);
                    fresh.highlighter = std::make_unique<Highlighter>(std::move(grammar));
                }
                it = ready.emplace(id, std::move(fresh)).first;
            }
            if (it->second.highlighter) r = &it->second;
        }
        SyntaxState state = Highlighter::INITIAL;
        std::vector<StyleSpan> spans;
        std::size_t number = 0;
        while (!all.empty()) {
            std::size_t nl = all.find('\n');
            std::string_view line = all.substr(0, nl);
            all = nl == std::string_view::npos ? std::string_view() : all.substr(nl + 1);
            line_out.clear();
            // A carriage return before the line break is the break's, not text.
            std::string_view subject = line;
            if (subject.ends_with('\r')) subject.remove_suffix(1);
            if (r == nullptr) {
                append_shown(line, line_out);
            } else {
                state = r->highlighter->colour_line(state, subject, number, &spans);
                std::size_t at = 0;
                for (const StyleSpan& s : spans) {
                    const std::string& sgr = r->sgr_of_layer(s.style);
                    if (sgr.empty()) continue;
                    append_shown(line.substr(at, s.start - at), line_out);
                    line_out += sgr;
                    append_shown(line.substr(s.start, s.end - s.start), line_out);
                    line_out += "\x1b[0m";
                    at = s.end;
                }
                append_shown(line.substr(at), line_out);
            }
            line_out += '\n';
            std::fwrite(line_out.data(), 1, line_out.size(), out);
            ++number;
        }
    }
    if (std::fflush(out) != 0) return 1;
    return status;
}

}  // namespace kelva
