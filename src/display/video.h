// The two screen images and the physical update.
//
// The virtual image holds what the terminal should show, rendered by the
// redisplay; the physical image holds what the terminal is believed to show.
// Both have one row per terminal row above and including the message line
// (which neither uses). Writing a row compares the two and sends the terminal
// only the columns that differ, so this file is the one place that decides
// how many bytes an update costs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/attributes.h"

namespace kelva {

// Row flags.
constexpr std::uint32_t ROW_STALE = 1;    // physical: the terminal's row may differ, rewrite it all
constexpr std::uint32_t ROW_CHANGED = 2;  // virtual: compare with the physical row and write
constexpr std::uint32_t ROW_SHIFTED = 4;  // virtual: the current line shown shifted left

// A row's cells hold its attributes too (ROW_PAINTED says whether any is
// other than plain).
constexpr std::uint32_t ROW_PAINTED = 8;
// The attributes hold one attribute, attrs[0], over columns 0 to uniform_end
// and plain after them (a mode line; a row given plain attributes), whether
// or not the row is painted now: painted, it is compared without looking at
// each cell, and painted again the same way it costs nothing.
constexpr std::uint32_t ROW_UNIFORM = 16;
// Virtual: its attributes are already those the terminal can show.
constexpr std::uint32_t ROW_FITTED = 32;
// Virtual, during an update: marked changed, it shows what the terminal's row shows.
constexpr std::uint32_t ROW_SAME = 64;

// A column of a row's text holds a byte drawn as itself, or one of these: a
// character of several bytes (its bytes in the row's glyphs at that column),
// or the columns after the first of a wide character.
constexpr char GLYPH_CELL = '\x01';
constexpr char GLYPH_TAIL = '\x02';

// A row of cells. Each column is a character (a byte of text, or a glyph
// reference into glyphs) and an attribute; the row's colours are what a
// cell's default colours stand for.
struct VideoRow {
    std::uint32_t flags = 0;
    std::int32_t fg_color = 7;  // the colours the row was last drawn with
    std::int32_t bg_color = 0;
    std::int32_t req_fg_color = 7;  // the colours it is to be drawn with
    std::int32_t req_bg_color = 0;
    std::string text;  // max_cols + 4 characters
    // The bytes of each GLYPH_CELL column; empty until the row first holds one.
    std::vector<std::string> glyphs;
    // The attribute of each column; empty until the row is first painted.
    std::vector<CellAttr> attrs;
    std::int32_t uniform_end = 0;  // with ROW_UNIFORM

    // Puts a character of several bytes, `width` columns wide, at col.
    void set_glyph(std::size_t col, std::string_view bytes, int width) {
        if (glyphs.size() < text.size()) glyphs.resize(text.size());
        text[col] = GLYPH_CELL;
        glyphs[col].assign(bytes);
        for (int i = 1; i < width && col + static_cast<std::size_t>(i) < text.size(); ++i)
            text[col + static_cast<std::size_t>(i)] = GLYPH_TAIL;
    }
    CellAttr attr_at(std::size_t col) const {
        return (flags & ROW_PAINTED) != 0 ? attrs[col] : PLAIN_ATTR;
    }
    // Paints the attribute over columns [from, to), clipped to the row.
    void paint(std::int32_t from, std::int32_t to, const CellAttr& over);
    // Every cell plain again.
    void clear_attrs();
    // Whether the columns hold the same character in both rows.
    bool same_char_at(const VideoRow& other, std::size_t col) const {
        return text[col] == other.text[col] &&
               (text[col] != GLYPH_CELL || glyphs[col] == other.glyphs[col]);
    }
    // Whether both rows are painted in one attribute over the same columns.
    bool same_uniform(const VideoRow& other) const {
        constexpr std::uint32_t both = ROW_UNIFORM | ROW_PAINTED;
        return (flags & other.flags & both) == both && uniform_end == other.uniform_end &&
               attrs[0] == other.attrs[0];
    }
    // Whether the columns hold the same thing in both rows.
    bool same_at(const VideoRow& other, std::size_t col) const {
        return same_char_at(other, col) &&
               (((flags | other.flags) & ROW_PAINTED) == 0 || attr_at(col) == other.attr_at(col));
    }
};

extern std::vector<VideoRow> virtual_image;
extern std::vector<VideoRow> physical_image;

// Sizes both images for rows 0 to max_last_row and max_cols columns of the
// terminal in use: virtual rows blank, physical rows stale. Throws
// std::bad_alloc when memory runs out.
void allocate_images();
void free_images();

// The attribute as the terminal in use can show it: styles and colours it
// lacks are dropped.
CellAttr shown_attr(const CellAttr& attr);

// Makes the terminal draw plain text again, where a row left it in an
// attribute; for whatever writes to the terminal besides the rows.
void plain_attributes();
// Forgets what the terminal was drawing with: it has just been opened, and
// draws plain text in colours not yet given.
void attributes_reset();

// Brings the terminal's row up to the virtual row, using and updating the
// believed cursor position; the virtual row loses ROW_CHANGED.
void update_row(int row, VideoRow& virt, VideoRow& phys);
// Puts the cursor there, by the cheapest way the redisplay knows of.
void place_cursor(int row, int col);
// Writes every changed row above the message line. Without force it stops
// before a row when a key is waiting, leaving the rest marked changed.
void update_physical(bool force);

}  // namespace kelva
