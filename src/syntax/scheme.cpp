#include "syntax/scheme.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>

#include "syntax/language.h"
#include "syntax/xml.h"

namespace kelva {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The 16 basic colours as most terminals draw them.
constexpr Rgb BASIC[16] = {
    {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},   {0, 0, 238}, {205, 0, 205},
    {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

int distance(Rgb a, Rgb b) {
    int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

bool truth(const std::string* v) {
    return v != nullptr && (*v == "true" || *v == "TRUE" || *v == "1");
}

}  // namespace

TextAttribute drawn_over(const TextAttribute& inner, const TextAttribute& outer) {
    TextAttribute a = outer;
    if (inner.foreground) a.foreground = inner.foreground;
    if (inner.background) a.background = inner.background;
    if (inner.bold) a.bold = inner.bold;
    if (inner.italic) a.italic = inner.italic;
    if (inner.underline) a.underline = inner.underline;
    return a;
}

std::optional<Rgb> parse_colour(std::string_view text) {
    if (text.starts_with("#")) {
        std::string_view h = text.substr(1);
        int d[6];
        if (h.size() != 3 && h.size() != 6) return std::nullopt;
        for (std::size_t i = 0; i < h.size(); ++i)
            if ((d[i] = hex_digit(h[i])) < 0) return std::nullopt;
        if (h.size() == 3)
            return Rgb{static_cast<std::uint8_t>(d[0] * 17), static_cast<std::uint8_t>(d[1] * 17),
                       static_cast<std::uint8_t>(d[2] * 17)};
        return Rgb{static_cast<std::uint8_t>(d[0] * 16 + d[1]),
                   static_cast<std::uint8_t>(d[2] * 16 + d[3]),
                   static_cast<std::uint8_t>(d[4] * 16 + d[5])};
    }
    static const std::pair<std::string_view, Rgb> names[] = {
        {"black", {0, 0, 0}},       {"white", {255, 255, 255}}, {"red", {255, 0, 0}},
        {"green", {0, 128, 0}},     {"blue", {0, 0, 255}},      {"yellow", {255, 255, 0}},
        {"cyan", {0, 255, 255}},    {"magenta", {255, 0, 255}}, {"gray", {190, 190, 190}},
        {"grey", {190, 190, 190}},  {"orange", {255, 165, 0}},  {"brown", {165, 42, 42}},
        {"purple", {160, 32, 240}},
    };
    for (const auto& [name, rgb] : names)
        if (name == text) return rgb;
    return std::nullopt;
}

int nearest_256(Rgb c) {
    static constexpr int LEVELS[6] = {0, 95, 135, 175, 215, 255};
    auto level = [](int v) {
        int best = 0;
        for (int i = 1; i < 6; ++i)
            if (std::abs(LEVELS[i] - v) < std::abs(LEVELS[best] - v)) best = i;
        return best;
    };
    int r = level(c.r), g = level(c.g), b = level(c.b);
    Rgb cube{static_cast<std::uint8_t>(LEVELS[r]), static_cast<std::uint8_t>(LEVELS[g]),
             static_cast<std::uint8_t>(LEVELS[b])};
    int best = 16 + 36 * r + 6 * g + b;
    int best_distance = distance(c, cube);
    for (int i = 0; i < 24; ++i) {
        std::uint8_t v = static_cast<std::uint8_t>(8 + 10 * i);
        int d = distance(c, Rgb{v, v, v});
        if (d < best_distance) {
            best_distance = d;
            best = 232 + i;
        }
    }
    return best;
}

int nearest_16(Rgb c) {
    int best = 0;
    for (int i = 1; i < 16; ++i)
        if (distance(c, BASIC[i]) < distance(c, BASIC[best])) best = i;
    return best;
}

std::optional<Scheme> Scheme::parse(std::string_view xml, std::string* error) {
    XmlDocument doc = parse_xml(xml);
    if (!doc.ok() || doc.root.name != "style-scheme") {
        if (error != nullptr) *error = doc.ok() ? "not a style scheme" : doc.error;
        return std::nullopt;
    }
    Scheme s;
    s.id_ = doc.root.attribute_or("id", "");
    s.parent_id_ = doc.root.attribute_or("parent-scheme", "");
    std::map<std::string, Rgb, std::less<>> colours;
    for (const XmlElement& e : doc.root.children)
        if (e.name == "color")
            if (auto rgb = parse_colour(e.attribute_or("value", "")))
                colours[e.attribute_or("name", "")] = *rgb;
    auto colour = [&](const std::string* v) -> std::optional<Rgb> {
        if (v == nullptr) return std::nullopt;
        if (auto it = colours.find(*v); it != colours.end()) return it->second;
        return parse_colour(*v);
    };
    for (const XmlElement& e : doc.root.children) {
        if (e.name != "style") continue;
        if (const std::string* use = e.attribute("use-style")) {
            s.use_style_[e.attribute_or("name", "")] = *use;
            continue;
        }
        TextAttribute a;
        a.foreground = colour(e.attribute("foreground"));
        a.background = colour(e.attribute("background"));
        if (const std::string* v = e.attribute("bold")) a.bold = truth(v);
        if (const std::string* v = e.attribute("italic")) a.italic = truth(v);
        if (const std::string* u = e.attribute("underline"))
            a.underline = *u != "false" && *u != "none";
        s.styles_[e.attribute_or("name", "")] = a;
    }
    return s;
}

std::optional<Scheme> Scheme::load(const std::vector<std::string>& directories, std::string_view id,
                                   std::string* error) {
    std::vector<std::string> seen;
    std::optional<Scheme> first;
    std::string want(id);
    while (!want.empty() && seen.size() < 10 &&
           std::find(seen.begin(), seen.end(), want) == seen.end()) {
        seen.push_back(want);
        std::optional<Scheme> found;
        for (const std::string& dir : directories) {
            std::string folder = dir + "/styles";
            std::string text;
            // The usual file name first, then any file whose id matches.
            if (read_whole_file(folder + "/" + want + ".xml", text)) {
                found = parse(text);
                if (found && found->id_ == want) break;
                found.reset();
            }
            DIR* d = opendir(folder.c_str());
            if (d == nullptr) continue;
            std::vector<std::string> names;
            while (dirent* ent = readdir(d))
                if (std::string_view(ent->d_name).ends_with(".xml"))
                    names.emplace_back(ent->d_name);
            closedir(d);
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) {
                if (!read_whole_file(folder + "/" + name, text)) continue;
                found = parse(text);
                if (found && found->id_ == want) break;
                found.reset();
            }
            if (found) break;
        }
        if (!found) {
            if (first) break;  // a missing parent leaves the scheme as it is
            if (error != nullptr) *error = "no colour scheme " + want;
            return std::nullopt;
        }
        want = found->parent_id_;
        if (!first)
            first = std::move(found);
        else
            first->parents_.push_back(std::move(*found));
    }
    return first;
}

const TextAttribute* Scheme::find(std::string_view style, int depth) const {
    auto look = [&](const Scheme& in) -> const TextAttribute* {
        if (auto it = in.styles_.find(style); it != in.styles_.end()) return &it->second;
        if (auto it = in.use_style_.find(style); it != in.use_style_.end() && depth < 16)
            return find(it->second, depth + 1);
        return nullptr;
    };
    if (const TextAttribute* a = look(*this)) return a;
    for (const Scheme& p : parents_)
        if (const TextAttribute* a = look(p)) return a;
    return nullptr;
}

std::vector<TextAttribute> Scheme::resolve(const Grammar& grammar) const {
    const std::vector<StyleEntry>& styles = grammar.styles();
    std::vector<TextAttribute> out(styles.size());
    for (std::size_t i = 0; i < styles.size(); ++i) {
        int s = static_cast<int>(i);
        for (int hops = 0; s != NO_STYLE && hops < 32; ++hops) {
            const StyleEntry& e = styles[static_cast<std::size_t>(s)];
            if (const TextAttribute* a = find(e.name)) {
                out[i] = *a;
                break;
            }
            s = e.fallback;
        }
    }
    return out;
}

TextAttribute Scheme::text() const {
    const TextAttribute* a = find("text");
    return a != nullptr ? *a : TextAttribute{};
}

}  // namespace kelva
