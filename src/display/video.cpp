// Writing one row is a comparison of two strings of equal width. The common
// prefix and suffix cost nothing; what lies between is written, widened to
// cover a change of highlight; a run of more than 3 blanks at its end, with
// nothing but blanks after it, becomes one erase to end of line. Reverse
// video follows the physical row's highlight column by column and is off
// again when the row is done, so rows never depend on one another's state.
#include "display/video.h"

#include <algorithm>

#include "display/message.h"
#include "terminal/terminal.h"

namespace kelva {

std::vector<VideoRow> virtual_image;
std::vector<VideoRow> physical_image;

namespace {

// Blanks at the end of the written part that are worth one erase instead.
constexpr int MIN_ERASED_BLANKS = 4;

bool has_hilite(const VideoRow& row) { return row.hilite_start < row.hilite_end; }

}  // namespace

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
    int start = 0;
    int end = cols;
    bool blank_suffix = false;
    if (!stale) {
        while (start < end && virt.same_at(phys, static_cast<std::size_t>(start))) ++start;
        bool nonblank = false;
        int e = end;
        while (e > start && virt.same_at(phys, static_cast<std::size_t>(e - 1))) {
            if (virt.text[e - 1] != ' ') nonblank = true;
            --e;
        }
        blank_suffix = e < end && !nonblank;
        end = e;
    }

    if (virt.req_fg_color != virt.fg_color || virt.req_bg_color != virt.bg_color) {
        virt.fg_color = virt.req_fg_color;
        virt.bg_color = virt.req_bg_color;
        start = 0;
        end = cols;
        blank_suffix = false;
    }
    term->set_foreground(virt.fg_color);
    term->set_background(virt.bg_color);

    const bool can_reverse = term->reverse_video_available;
    if (virt.hilite_start != phys.hilite_start || virt.hilite_end != phys.hilite_end) {
        // Without reverse video a highlight shows nothing, so its change
        // costs nothing either.
        if (can_reverse) {
            auto cover = [&](const VideoRow& r) {
                if (!has_hilite(r)) return;
                int s = std::max(r.hilite_start, 0);
                int e = std::min(r.hilite_end, cols);
                if (s >= e) return;
                if (start >= end) {
                    start = s;
                    end = e;
                } else {
                    start = std::min(start, s);
                    end = std::max(end, e);
                }
            };
            cover(virt);
            cover(phys);
        }
        phys.hilite_start = virt.hilite_start;
        phys.hilite_end = virt.hilite_end;
    }

    if (start >= end && !stale) {
        virt.flags &= ~ROW_CHANGED;
        return;
    }
    // A wide character is written whole, and so is one that the written part
    // would cut on the terminal.
    auto tail = [&](int col) {
        return col < cols && (virt.text[static_cast<std::size_t>(col)] == GLYPH_TAIL ||
                              phys.text[static_cast<std::size_t>(col)] == GLYPH_TAIL);
    };
    while (start > 0 && tail(start)) --start;
    while (end < cols && tail(end)) ++end;

    // Blanks may only be erased past the highlight: an erase would clear
    // their reverse video.
    int write_end = end;
    bool erase = false;
    if (blank_suffix && can_erase_eol()) {
        int floor = start;
        if (can_reverse && has_hilite(phys)) floor = std::max(floor, phys.hilite_end);
        int e = end;
        while (e > floor && virt.text[e - 1] == ' ') --e;
        if (end - e >= MIN_ERASED_BLANKS) {
            write_end = e;
            erase = true;
        }
    }

    move_cursor(row, start);
    bool reversed = false;
    for (int col = start; col < write_end; ++col) {
        if (can_reverse && phys.hilited(col) != reversed) {
            reversed = !reversed;
            term->reverse(reversed ? 1 : 0);
        }
        const char cell = virt.text[col];
        if (cell == GLYPH_CELL) {
            const std::string& bytes = virt.glyphs[static_cast<std::size_t>(col)];
            for (char b : bytes) term->put_char(static_cast<unsigned char>(b));
            if (phys.glyphs.size() < phys.text.size()) phys.glyphs.resize(phys.text.size());
            phys.glyphs[static_cast<std::size_t>(col)] = bytes;
        } else if (cell != GLYPH_TAIL) {
            term->put_char(static_cast<unsigned char>(cell));
        }
        phys.text[col] = cell;
        ++term_col;
    }
    if (erase) {
        if (reversed) {
            reversed = false;
            term->reverse(0);
        }
        term->erase_eol();
        std::copy(virt.text.begin() + write_end, virt.text.begin() + end,
                  phys.text.begin() + write_end);
    }
    if (reversed) term->reverse(0);
    virt.flags &= ~ROW_CHANGED;
    phys.flags &= ~ROW_STALE;
}

void update_physical(bool force) {
    int last = std::min(static_cast<int>(term->last_row), static_cast<int>(virtual_image.size()));
    last = std::min(last, static_cast<int>(physical_image.size()));
    for (int row = 0; row < last; ++row) {
        VideoRow& virt = virtual_image[static_cast<std::size_t>(row)];
        if ((virt.flags & ROW_CHANGED) == 0) continue;
        if (!force && term->typeahead()) return;
        update_row(row, virt, physical_image[static_cast<std::size_t>(row)]);
    }
}

}  // namespace kelva
