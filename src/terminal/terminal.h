// The editor talks to its terminal only through this record: the geometry and
// a table of operations. The termcap driver is the real implementation; the
// tests have one of their own that scripts keys and keeps a character grid.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/attributes.h"
#include "text/keys.h"

namespace kelva {

// The value get_char delivers when text has been pasted: beyond every key
// code, so that no binding takes it for a key, and with the function and
// mouse bits, so that a reader that knows nothing of pastes passes over it as
// it does over those keys. take_paste gives the text.
constexpr int PASTE_KEY = 0x10000 | KEY_MOUSE | KEY_FN;

class Terminal {
public:
    virtual ~Terminal() = default;

    // Geometry, with the values it has before the terminal is opened.
    std::int16_t max_last_row = 120;
    std::int16_t last_row = 0;  // the message line's row: lines - 1
    std::int16_t max_cols = 132;
    std::int16_t cols = 0;
    std::int16_t row_origin = 0;
    std::int16_t col_origin = 0;
    std::int16_t margin = 8;
    std::int16_t scroll_size = 64;
    std::int16_t pause = 10;

    // Facts for the redisplay and the message line.
    bool reverse_video_available = false;
    bool erase_eol_available = true;

    virtual int open() = 0;
    virtual int close() = 0;
    virtual void key_open() = 0;
    virtual void key_close() = 0;
    virtual int get_char() = 0;
    virtual int put_char(int c) = 0;
    virtual int flush() = 0;
    virtual int move(int row, int col) = 0;
    virtual int erase_eol() = 0;
    virtual int erase_eop() = 0;
    virtual int clear_desk() = 0;
    virtual void beep() = 0;
    virtual int reverse(int state) = 0;
    virtual int resolution(int value) = 0;
    virtual int set_foreground(int color) = 0;
    virtual int set_background(int color) = 0;
    // Nonzero when a key is waiting to be read.
    virtual int typeahead() = 0;

    // The text of the paste that get_char announced with PASTE_KEY, as it
    // arrived; empty once taken.
    virtual std::string take_paste() { return {}; }
    // Turns the terminal's mouse reporting on or off, where it has any.
    virtual void set_mouse(bool /*on*/) {}
    // Puts the text on the terminal's clipboard, where it has one that a
    // program may set (by the OSC 52 sequence); elsewhere nothing is sent.
    virtual void set_clipboard(std::string_view /*text*/) {}

    // What the cells' attributes can show here: the styles besides reverse
    // video (reverse_video_available says that one) and the colour depth of
    // a cell's own colours. The redisplay drops what is missing before it
    // compares, so that a terminal is never sent what it cannot show.
    std::uint8_t styles_available = 0;
    ColourDepth colour_depth = ColourDepth::NONE;
    // Draws what follows with the attribute; a default colour is the one
    // set_foreground or set_background gave last. A terminal that knows
    // only reverse video needs nothing more.
    virtual int set_attributes(const CellAttr& attr) { return reverse(attr.reverse() ? 1 : 0); }

    // Shifting what the terminal shows, so that text that moves need not be
    // drawn again. Each cost is the bytes the operation sends, or -1 where
    // the terminal lacks it; an operation it lacks sends nothing. The cells
    // that enter are blank, in the background the terminal draws with.
    //
    // In the cursor's row, n blank cells pushed in at the cursor (the row's
    // last n cells are lost) or the n cells from the cursor taken out (blank
    // cells enter at the row's end); the cursor stays where it is.
    virtual int insert_cells_cost(int /*n*/) { return -1; }
    virtual void insert_cells(int /*n*/) {}
    virtual int delete_cells_cost(int /*n*/) { return -1; }
    virtual void delete_cells(int /*n*/) {}
    // Insert mode: each character written pushes the rest of its row right.
    // Its cost is that of starting it; ending it costs about as much. Every
    // operation but put_char, flush, typeahead and get_char and the
    // attribute and colour switches ends it first.
    virtual int insert_mode_cost() { return -1; }
    virtual void start_insert_mode() {}
    virtual void end_insert_mode() {}
    virtual bool inserting() const { return false; }
    // The terminal rows top to bottom (inclusive, counted from the
    // terminal's first row) moved down by n rows (the last n lost, blank rows
    // entering at the top) or, for n below 0, up by -n. The rows outside
    // stay as they are; the cursor is left anywhere.
    virtual int shift_rows_cost(int /*top*/, int /*bottom*/, int /*n*/) { return -1; }
    virtual void shift_rows(int /*top*/, int /*bottom*/, int /*n*/) {}
    // Takes the cursor to the start of its row with a carriage return;
    // false, sending nothing, where the terminal has none.
    virtual bool carriage_return() { return false; }
    // What moving the cursor there costs.
    virtual int move_cost(int /*row*/, int /*col*/) { return 8; }
};

// $msflag: whether the terminal reports the mouse (true at start). Turning it
// off gives the terminal's own selection back.
bool mouse_reporting();
void set_mouse_reporting(bool on);

// The terminal in use; set by the program run (or a test) before anything is shown.
extern Terminal* term;

}  // namespace kelva
