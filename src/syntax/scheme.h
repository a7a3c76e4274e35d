// Colour schemes: for each style a foreground, a background, bold, italic
// and underline, read from the scheme's XML with its parent scheme and its
// named colours, and resolved against a grammar's styles with their
// fallbacks (a style the scheme does not name takes the one it maps to).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/grammar.h"

namespace kelva {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// What a style looks like; an attribute left unset keeps the window's.
struct TextAttribute {
    std::optional<Rgb> foreground;
    std::optional<Rgb> background;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    bool empty() const { return !foreground && !background && !bold && !italic && !underline; }
    bool operator==(const TextAttribute&) const = default;
};

// The attribute drawn over another: what it leaves unset, the other gives.
TextAttribute drawn_over(const TextAttribute& inner, const TextAttribute& outer);

// "#rgb", "#rrggbb" or one of the basic colour names.
std::optional<Rgb> parse_colour(std::string_view text);
// The nearest colour of the 256-colour palette (its cube and grey ramp),
// and of the 16 basic colours.
int nearest_256(Rgb colour);
int nearest_16(Rgb colour);

// The scheme chosen when none is asked for, made for a dark background, and
// the one for a light background.
constexpr std::string_view DEFAULT_SCHEME = "Adwaita-dark";
constexpr std::string_view LIGHT_SCHEME = "Adwaita";

class Scheme {
public:
    // Reads scheme `id` (the "id" attribute, or the file name without
    // ".xml") from the "styles" folders of the directories, the first
    // first, with its parents. Null when there is no such scheme.
    static std::optional<Scheme> load(const std::vector<std::string>& directories,
                                      std::string_view id, std::string* error = nullptr);
    // A scheme from its XML alone; parents are not followed.
    static std::optional<Scheme> parse(std::string_view xml, std::string* error = nullptr);

    const std::string& id() const { return id_; }
    // The style as the scheme (or its parents) gives it, if it names it.
    const TextAttribute* find(std::string_view style, int depth = 0) const;
    // An attribute for every style of the grammar, by style id, following
    // the fallbacks; styles nothing names stay empty.
    std::vector<TextAttribute> resolve(const Grammar& grammar) const;
    // The scheme's plain text colours ("text" style), if it sets them.
    TextAttribute text() const;

private:
    std::string id_;
    std::string parent_id_;
    std::map<std::string, TextAttribute, std::less<>> styles_;
    std::map<std::string, std::string, std::less<>> use_style_;  // a style drawn as another
    std::vector<Scheme> parents_;                                // nearest first
};

}  // namespace kelva
