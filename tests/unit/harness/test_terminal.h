// A terminal for in-process tests: it keeps a grid of what was drawn and
// delivers keys from a script.
//
// Key scripts are tokens separated by single spaces. SPC, RET, LFD, TAB, ESC
// and DEL stand for space, ^M, ^J, ^I, ^[ and DEL. A token of at least two
// characters that begins with "^", "M-", "FN", "A-", "S-" or "MS" and is a
// key name as a whole ("^X^F", "M-<", "FNP", "S-FN1") is one key; any other
// token is text typed one character at a time, so "^U 3 x" is ^U, 3, x and a
// lone "^" is the character ^. Keys arrive as the raw values a terminal
// driver delivers: a plain character or control character as its byte; ^X
// and M- keys as ^X or ESC followed by the rest of the key; everything else
// in the extended form 0, high byte, low byte (^@ is 0, 1, 32). A mouse key
// in a script is at position (0, 0); type_mouse gives a position.
//
// When the script runs out, get_char throws KeysExhausted, which lets a test
// stop the real command loop at the end of its keys.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/terminal.h"
#include "text/keys.h"

namespace kelva {

struct KeysExhausted {};

class TestTerminal : public Terminal {
public:
    struct Cell {
        char ch = ' ';
        bool reverse = false;
        int fg = -1;
        int bg = -1;
        // With utf8 on: the bytes of a character of several bytes (ch is then
        // unused); a wide one's second cell is a tail.
        std::string glyph;
        bool tail = false;
        // The attribute the cell was drawn with (set_attributes).
        CellAttr attr;
    };

    explicit TestTerminal(int rows = 24, int cols = 80);

    // Terminal facts that open() passes on; change them before open().
    bool has_erase_eol = true;
    bool has_reverse_video = true;
    std::uint8_t has_styles = 0;  // styles_available
    ColourDepth has_colour_depth = ColourDepth::NONE;
    // Output is read as UTF-8, as a terminal in a UTF-8 locale reads it: a
    // character of several bytes takes one cell (two when it is wide), a
    // combining one joins the cell before it, an invalid byte shows as "?".
    bool utf8 = false;
    // Whether the terminal shifts cells and rows (insert and delete cells,
    // insert mode, rows moved in a region); each costs the bytes of xterm's
    // string for it, as moves do.
    bool has_shifts = true;

    int open() override;
    int close() override;
    void key_open() override {}
    void key_close() override {}
    int get_char() override;
    int put_char(int c) override;
    int flush() override;
    int move(int row, int col) override;
    int erase_eol() override;
    int erase_eop() override;
    int clear_desk() override;
    void beep() override;
    int reverse(int state) override;
    int resolution(int value) override;
    int set_foreground(int color) override;
    int set_background(int color) override;
    int set_attributes(const CellAttr& attr) override;
    int typeahead() override;
    int insert_cells_cost(int n) override;
    void insert_cells(int n) override;
    int delete_cells_cost(int n) override;
    void delete_cells(int n) override;
    int insert_mode_cost() override { return has_shifts ? 4 : -1; }
    void start_insert_mode() override;
    void end_insert_mode() override;
    bool inserting() const override { return inserting_; }
    int shift_rows_cost(int top, int bottom, int n) override;
    void shift_rows(int top, int bottom, int n) override;
    int move_cost(int row, int col) override;
    bool carriage_return() override;

    // The terminal's window now has this size: the grid is blank again and
    // the editor is to be told (terminal_resized).
    void resize(int rows, int cols);

    // Key input.
    void type(std::string_view script);
    void type_key(KeyCode code);
    void type_mouse(KeyCode code, int x, int y);
    void type_raw(int value);
    // A paste of the text, as a terminal in bracketed-paste mode delivers it.
    // In a script, the token PASTE:TEXT pastes TEXT with each "|" a line feed.
    void type_paste(std::string text);
    std::string take_paste() override;
    std::size_t pending_keys() const { return input_.size(); }

    // What was drawn.
    int rows() const { return rows_; }
    int columns() const { return cols_; }
    std::string row_text(int row) const;  // trailing spaces trimmed
    const Cell& cell(int row, int col) const;
    int cursor_row() const { return cursor_row_; }
    int cursor_col() const { return cursor_col_; }
    bool reversed() const { return reverse_; }
    const CellAttr& attributes() const { return attr_; }
    // How many times set_attributes was called.
    int attribute_switches() const { return attribute_switches_; }
    int foreground() const { return fg_; }
    int background() const { return bg_; }
    int beeps() const { return beeps_; }
    int flushes() const { return flushes_; }
    // Where the cursor stood at each flush: what a person could have seen.
    const std::vector<std::pair<int, int>>& flushed_cursors() const { return flushed_cursors_; }
    int moves() const { return moves_; }
    // Bytes written and bytes the operations above would have cost.
    long bytes_sent() const { return static_cast<long>(output_.size()) + operation_bytes_; }
    // How many times cells or rows were shifted.
    int shifts() const { return shifts_; }
    // Every byte given to put_char, in order.
    const std::string& output() const { return output_; }
    void clear_output() { output_.clear(); }
    // Every text given to set_clipboard, in order.
    void set_clipboard(std::string_view text) override { clipboard_.emplace_back(text); }
    const std::vector<std::string>& clipboard() const { return clipboard_; }

private:
    void clear_cells(int row, int from_col);
    Cell blank_cell() const { return Cell{' ', false, fg_, bg_, "", false, {}}; }
    // Shifts the cursor's row from the cursor by n cells (left for n < 0).
    void shift_cells(int n);
    void put_glyph(const std::string& bytes);
    std::string pending_;  // the start of a UTF-8 sequence
    void type_extended(KeyCode code, int x, int y);

    int rows_;
    int cols_;
    std::vector<Cell> grid_;
    int cursor_row_ = 0;
    int cursor_col_ = 0;
    bool reverse_ = false;
    CellAttr attr_;
    int attribute_switches_ = 0;
    int fg_ = -1;
    int bg_ = -1;
    int beeps_ = 0;
    int flushes_ = 0;
    std::vector<std::pair<int, int>> flushed_cursors_;
    int moves_ = 0;
    bool inserting_ = false;
    long operation_bytes_ = 0;
    int shifts_ = 0;
    std::string output_;
    std::vector<std::string> clipboard_;
    std::deque<int> input_;
    std::deque<std::string> pastes_;
};

}  // namespace kelva
