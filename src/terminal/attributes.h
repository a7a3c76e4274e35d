// What a screen cell looks like besides its character: a foreground and a
// background colour, each the row's own (default), one of 16, one of 256 or
// 24-bit RGB, and the bold, italic, underline and reverse styles. Small and
// comparable byte for byte, since the screen images are compared cell by cell
// on every update.
#pragma once

#include <bit>
#include <cstdint>

namespace kelva {

enum class ColourKind : std::uint8_t { DEFAULT, BASIC, INDEXED, RGB };

struct Colour {
    ColourKind kind = ColourKind::DEFAULT;
    std::uint8_t r = 0;  // the number of a BASIC (0 to 15) or INDEXED (0 to 255) colour
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    static constexpr Colour basic(int n) {
        return {ColourKind::BASIC, static_cast<std::uint8_t>(n & 15), 0, 0};
    }
    static constexpr Colour indexed(int n) {
        return {ColourKind::INDEXED, static_cast<std::uint8_t>(n), 0, 0};
    }
    static constexpr Colour rgb(int red, int green, int blue) {
        return {ColourKind::RGB, static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                static_cast<std::uint8_t>(blue)};
    }
    constexpr bool is_default() const { return kind == ColourKind::DEFAULT; }
    constexpr int number() const { return r; }
    constexpr std::uint32_t bits() const { return std::bit_cast<std::uint32_t>(*this); }
    friend constexpr bool operator==(const Colour& a, const Colour& b) {
        return a.bits() == b.bits();
    }
};

// Style bits.
constexpr std::uint8_t STYLE_BOLD = 1;
constexpr std::uint8_t STYLE_ITALIC = 2;
constexpr std::uint8_t STYLE_UNDERLINE = 4;
constexpr std::uint8_t STYLE_REVERSE = 8;
constexpr std::uint8_t STYLE_ALL = 15;

struct CellAttr {
    Colour fg;
    Colour bg;
    std::uint8_t style = 0;

    constexpr bool plain() const { return style == 0 && fg.is_default() && bg.is_default(); }
    constexpr bool reverse() const { return (style & STYLE_REVERSE) != 0; }
    // Nothing but reverse video, in the row's colours: what a highlight was
    // before cells had attributes, and what a terminal with standout alone shows.
    constexpr bool at_most_reverse() const {
        return (style & ~STYLE_REVERSE) == 0 && fg.is_default() && bg.is_default();
    }
    // This attribute with another painted over it: its colours where it has
    // any, its styles added.
    constexpr CellAttr under(const CellAttr& over) const {
        CellAttr out = *this;
        if (!over.fg.is_default()) out.fg = over.fg;
        if (!over.bg.is_default()) out.bg = over.bg;
        out.style = static_cast<std::uint8_t>(out.style | over.style);
        return out;
    }
    friend constexpr bool operator==(const CellAttr& a, const CellAttr& b) {
        return a.fg.bits() == b.fg.bits() && a.bg.bits() == b.bg.bits() && a.style == b.style;
    }
};

constexpr CellAttr PLAIN_ATTR{};
constexpr CellAttr REVERSE_ATTR{{}, {}, STYLE_REVERSE};

// The colour depths a terminal can show.
enum class ColourDepth : std::uint8_t { NONE, BASIC, INDEXED, RGB };

}  // namespace kelva
