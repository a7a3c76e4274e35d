// Writing one row is a comparison of two rows of cells of equal width, in
// steps: the attributes are fitted to what the terminal shows; the common
// prefix and suffix cost nothing; what lies between is written, widened so
// that no wide character is cut; a run of more than 3 plain blanks at its
// end, with nothing but blanks after it, becomes one erase to end of line.
// Attributes are switched only where they change from the attribute the
// terminal draws with, which stays in force across rows and updates: it is
// made plain again only before other text is written (the message line, a
// clear, a child, the exit) and when the row colours change under it.
#include "display/video.h"

#include <algorithm>

#include "display/message.h"
#include "syntax/scheme.h"
#include "terminal/terminal.h"

namespace kelva {

std::vector<VideoRow> virtual_image;
std::vector<VideoRow> physical_image;

namespace {

// The attribute the terminal draws with now.
CellAttr terminal_attr = PLAIN_ATTR;
// The row colours last given to the terminal, -1 before any.
int terminal_fg = -1;
int terminal_bg = -1;

// Blanks at the end of the written part that are worth one erase instead.
constexpr int MIN_ERASED_BLANKS = 4;

// The columns of a row to write: [start, end), and whether only blanks
// follow them in the virtual row.
struct Span {
    int start = 0;
    int end = 0;
    bool blank_suffix = false;
    bool empty() const { return start >= end; }
};

bool colour_shown(const Colour& c, ColourDepth depth) {
    switch (c.kind) {
        case ColourKind::DEFAULT:
            return true;
        case ColourKind::BASIC:
            return depth >= ColourDepth::BASIC;
        case ColourKind::INDEXED:
            return depth >= ColourDepth::INDEXED;
        case ColourKind::RGB:
            return depth >= ColourDepth::RGB;
    }
    return false;
}

// What colour n (16 to 255) of the 256-colour palette is: its cube, then
// its grey ramp.
Rgb palette_256(int n) {
    if (n >= 232) {
        const auto v = static_cast<std::uint8_t>(8 + 10 * (n - 232));
        return {v, v, v};
    }
    static constexpr std::uint8_t LEVELS[6] = {0, 95, 135, 175, 215, 255};
    const int i = n - 16;
    return {LEVELS[i / 36], LEVELS[(i / 6) % 6], LEVELS[i % 6]};
}

// The colour itself where the terminal has it, else the nearest one it has
// (a 24-bit colour among 256 or 16, one of 256 among 16), else the row's own.
Colour nearest_shown(const Colour& c, ColourDepth depth) {
    if (colour_shown(c, depth)) return c;
    if (c.kind == ColourKind::RGB) {
        const Rgb rgb{c.r, c.g, c.b};
        if (depth == ColourDepth::INDEXED) return Colour::indexed(nearest_256(rgb));
        if (depth == ColourDepth::BASIC) return Colour::basic(nearest_16(rgb));
    }
    if (c.kind == ColourKind::INDEXED && depth == ColourDepth::BASIC)
        return Colour::basic(c.number() < 16 ? c.number() : nearest_16(palette_256(c.number())));
    return Colour{};
}

// Drops from the row's cells what the terminal cannot show, so that a
// difference it could not show costs nothing. Runs of one attribute are
// fitted once.
void fit_to_terminal(VideoRow& virt, int cols) {
    if ((virt.flags & ROW_PAINTED) == 0) return;
    CellAttr last = PLAIN_ATTR;
    CellAttr last_shown = PLAIN_ATTR;
    for (int col = 0; col < cols; ++col) {
        CellAttr& a = virt.attrs[static_cast<std::size_t>(col)];
        if (a.plain()) continue;
        if (a != last) {
            last = a;
            last_shown = shown_attr(a);
        }
        a = last_shown;
    }
}

// The columns where the rows differ; the whole row when the terminal's row
// may differ from what it is believed to show.
template <typename Same>
Span changed_columns(const VideoRow& virt, int cols, bool stale, Same same) {
    Span span{0, cols, false};
    if (stale) return span;
    while (span.start < span.end && same(static_cast<std::size_t>(span.start))) ++span.start;
    bool nonblank = false;
    int e = span.end;
    while (e > span.start && same(static_cast<std::size_t>(e - 1))) {
        if (virt.text[static_cast<std::size_t>(e - 1)] != ' ') nonblank = true;
        --e;
    }
    span.blank_suffix = e < span.end && !nonblank;
    span.end = e;
    return span;
}

// Gives a row that has none its plain attributes, when the row it is
// compared with has some.
void give_attrs(VideoRow& row) {
    if (row.flags & ROW_PAINTED) return;
    row.attrs.assign(row.text.size(), PLAIN_ATTR);
    row.flags |= ROW_PAINTED;
}

// Both rows hold attributes (give_attrs) or neither does.
Span changed_columns(const VideoRow& virt, const VideoRow& phys, int cols, bool stale) {
    // Rows without attributes compare their characters alone.
    if (((virt.flags | phys.flags) & ROW_PAINTED) == 0)
        return changed_columns(virt, cols, stale,
                               [&](std::size_t c) { return virt.same_char_at(phys, c); });
    return changed_columns(virt, cols, stale, [&](std::size_t c) {
        return virt.same_char_at(phys, c) && virt.attrs[c] == phys.attrs[c];
    });
}

// A wide character is written whole, and so is one that the written part
// would cut on the terminal.
void cover_wide_characters(Span& span, const VideoRow& virt, const VideoRow& phys, int cols) {
    auto tail = [&](int col) {
        return col < cols && (virt.text[static_cast<std::size_t>(col)] == GLYPH_TAIL ||
                              phys.text[static_cast<std::size_t>(col)] == GLYPH_TAIL);
    };
    while (span.start > 0 && tail(span.start)) --span.start;
    while (span.end < cols && tail(span.end)) ++span.end;
}

// Where the written part may stop and an erase take over: only plain blanks
// may be erased, since an erase leaves its columns without attributes.
// span.end when nothing is erased.
int erase_start(const Span& span, const VideoRow& virt) {
    if (!span.blank_suffix || !can_erase_eol()) return span.end;
    int e = span.end;
    while (e > span.start && virt.text[static_cast<std::size_t>(e - 1)] == ' ' &&
           virt.attr_at(static_cast<std::size_t>(e - 1)).plain())
        --e;
    return span.end - e >= MIN_ERASED_BLANKS ? e : span.end;
}

// Writes columns [start, end) from the cursor, switching attributes where
// they change; `current` is the attribute in force, updated.
void write_cells(const VideoRow& virt, VideoRow& phys, int start, int end, CellAttr& current) {
    const bool painted = ((virt.flags | phys.flags) & ROW_PAINTED) != 0;
    // A row without attributes is plain throughout.
    if (!painted && !current.plain() && start < end) {
        term->set_attributes(PLAIN_ATTR);
        current = PLAIN_ATTR;
    }
    for (int col = start; col < end; ++col) {
        const auto c = static_cast<std::size_t>(col);
        if (painted) {
            const CellAttr attr = virt.attrs[c];
            if (attr != current) {
                term->set_attributes(attr);
                current = attr;
            }
            phys.attrs[c] = attr;
        }
        const char cell = virt.text[c];
        if (cell == GLYPH_CELL) {
            const std::string& bytes = virt.glyphs[c];
            for (char b : bytes) term->put_char(static_cast<unsigned char>(b));
            if (phys.glyphs.size() < phys.text.size()) phys.glyphs.resize(phys.text.size());
            phys.glyphs[c] = bytes;
        } else if (cell != GLYPH_TAIL) {
            term->put_char(static_cast<unsigned char>(cell));
        }
        phys.text[c] = cell;
        ++term_col;
    }
}

// Erases from the cursor to the end of the row, which the virtual row has
// blank and plain from `from` to `to`.
void erase_rest(const VideoRow& virt, VideoRow& phys, int from, int to, CellAttr& current) {
    if (!current.plain()) {
        term->set_attributes(PLAIN_ATTR);
        current = PLAIN_ATTR;
    }
    term->erase_eol();
    std::copy(virt.text.begin() + from, virt.text.begin() + to, phys.text.begin() + from);
    if (phys.flags & ROW_PAINTED)
        std::fill(phys.attrs.begin() + from, phys.attrs.begin() + to, PLAIN_ATTR);
}

}  // namespace

void VideoRow::paint(std::int32_t from, std::int32_t to, const CellAttr& over) {
    from = std::max(from, 0);
    to = std::min(to, static_cast<std::int32_t>(text.size()));
    if (from >= to || over.plain()) return;
    if ((flags & ROW_PAINTED) == 0) {
        // The first span over plain cells is the span's attribute itself.
        attrs.assign(text.size(), PLAIN_ATTR);
        std::fill(attrs.begin() + from, attrs.begin() + to, over);
        flags |= ROW_PAINTED;
        return;
    }
    for (std::int32_t col = from; col < to; ++col) {
        CellAttr& a = attrs[static_cast<std::size_t>(col)];
        a = a.under(over);
    }
}

void plain_attributes() {
    if (term == nullptr || terminal_attr.plain()) return;
    term->set_attributes(PLAIN_ATTR);
    terminal_attr = PLAIN_ATTR;
}

void attributes_reset() {
    terminal_attr = PLAIN_ATTR;
    terminal_fg = terminal_bg = -1;
}

void VideoRow::clear_attrs() { flags &= ~ROW_PAINTED; }

CellAttr shown_attr(const CellAttr& attr) {
    std::uint8_t styles = term->styles_available & static_cast<std::uint8_t>(~STYLE_REVERSE);
    if (term->reverse_video_available) styles |= STYLE_REVERSE;
    CellAttr out = attr;
    out.style &= styles;
    out.fg = nearest_shown(out.fg, term->colour_depth);
    out.bg = nearest_shown(out.bg, term->colour_depth);
    return out;
}

void allocate_images() {
    free_images();
    std::size_t rows = static_cast<std::size_t>(std::max(term->max_last_row, term->last_row)) + 1;
    std::size_t width = static_cast<std::size_t>(std::max(term->max_cols, term->cols)) + 4;
    std::vector<VideoRow> virt(rows);
    std::vector<VideoRow> phys(rows);
    for (VideoRow& row : virt) row.text.assign(width, ' ');
    for (VideoRow& row : phys) {
        row.text.assign(width, ' ');
        row.flags = ROW_STALE;
    }
    virtual_image = std::move(virt);
    physical_image = std::move(phys);
}

void free_images() {
    std::vector<VideoRow>().swap(virtual_image);
    std::vector<VideoRow>().swap(physical_image);
}

void update_row(int row, VideoRow& virt, VideoRow& phys) {
    const int cols = std::min({static_cast<int>(term->cols), static_cast<int>(virt.text.size()),
                               static_cast<int>(phys.text.size())});
    const bool stale = (phys.flags & ROW_STALE) != 0;
    fit_to_terminal(virt, cols);
    if ((virt.flags | phys.flags) & ROW_PAINTED) {
        give_attrs(virt);
        give_attrs(phys);
    }
    Span span = changed_columns(virt, phys, cols, stale);

    // New colours for the row: every column shows them.
    if (virt.req_fg_color != virt.fg_color || virt.req_bg_color != virt.bg_color) {
        virt.fg_color = virt.req_fg_color;
        virt.bg_color = virt.req_bg_color;
        span = Span{0, cols, false};
    }
    // An attribute's own colours would not survive new row colours.
    if (virt.fg_color != terminal_fg || virt.bg_color != terminal_bg) {
        plain_attributes();
        terminal_fg = virt.fg_color;
        terminal_bg = virt.bg_color;
    }
    term->set_foreground(virt.fg_color);
    term->set_background(virt.bg_color);

    if (span.empty() && !stale) {
        virt.flags &= ~ROW_CHANGED;
        return;
    }
    cover_wide_characters(span, virt, phys, cols);
    const int write_end = erase_start(span, virt);

    move_cursor(row, span.start);
    write_cells(virt, phys, span.start, write_end, terminal_attr);
    if (write_end < span.end) erase_rest(virt, phys, write_end, span.end, terminal_attr);
    virt.flags &= ~ROW_CHANGED;
    phys.flags &= ~ROW_STALE;
}

void update_physical(bool force) {
    int last = std::min(static_cast<int>(term->last_row), static_cast<int>(virtual_image.size()));
    last = std::min(last, static_cast<int>(physical_image.size()));
    for (int row = 0; row < last; ++row) {
        VideoRow& virt = virtual_image[static_cast<std::size_t>(row)];
        if ((virt.flags & ROW_CHANGED) == 0) continue;
        if (!force && term->typeahead()) break;
        update_row(row, virt, physical_image[static_cast<std::size_t>(row)]);
    }
    // Reverse video alone (the mode lines, a highlight) costs a few bytes to
    // end, and is ended at once, as text typed next is most likely plain.
    if (terminal_attr.at_most_reverse()) plain_attributes();
}

}  // namespace kelva
