// The terminal driver for character terminals described by the termcap
// database.
//
// Opening looks the terminal up by TERM once and copies what the editor needs
// into a table indexed by capability: the size, the control strings (cursor
// motion, erasing, standout, keypad transmit, the alternate screen, colours)
// and the sequences of its function and cursor keys, which go into the
// key-sequence trie. Only this driver's source file talks to the termcap
// library. Output is collected in a 256-byte buffer and written in one system
// call per flush; input goes through a 64-slot queue that the sequence
// recogniser fills one key at a time, so that a function key arrives as one
// key code while everything else arrives byte by byte, and a paste as one
// value with its text beside it. The line discipline itself (raw mode, timed
// reads, giving the terminal back on every way out) is the terminal line's,
// in tty.h.
//
// Opening is the one place that turns the terminal's modes on: the alternate
// screen, keypad transmit, bracketed paste and, on terminals that report a
// mouse, button-event mouse reports in the SGR form; closing turns all of them
// off again with the same bytes that the terminal line keeps for the ways out
// that never reach close (fatal signals, the emergency path, a failed read).
// The terminal description is loaded on the first open only: opening again
// after a child process or a suspension costs a few bytes and one change of
// the line's attributes, and keeps the size and any colour strings set since.
// Loading is separate from opening, so that a terminal description can be
// examined without a terminal.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/key_sequences.h"
#include "terminal/terminal.h"

namespace kelva {

constexpr std::size_t OUTPUT_BUFFER_SIZE = 256;

// The control strings the driver sends, by their termcap names.
enum Capability {
    CAP_CL,               // clear screen
    CAP_CM,               // cursor motion
    CAP_CE,               // clear to end of line
    CAP_SE,               // end standout
    CAP_SO,               // start standout
    CAP_IS,               // initialisation
    CAP_KS,               // keypad transmit on
    CAP_KE,               // keypad transmit off
    CAP_C0,               // foreground colours 0 to 7
    CAP_D0 = CAP_C0 + 8,  // background colours 0 to 7
    CAP_UP = CAP_D0 + 8,  // cursor up; only for the test of the terminal's power
    CAP_TI,               // enter the alternate screen
    CAP_TE,               // leave it
    CAP_AF,               // foreground colour, with the colour as its parameter
    CAP_AB,               // background colour, the same
    CAP_OP,               // back to the terminal's default colours
    CAP_KM,               // the mouse's key: the terminal reports a mouse
    CAP_MD,               // bold
    CAP_ZH,               // italic
    CAP_US,               // underline
    CAP_MR,               // reverse video
    CAP_ME,               // every attribute off
    CAP_IC1,              // insert one blank cell
    CAP_IC,               // insert cells, with their number as its parameter
    CAP_DC1,              // delete one cell
    CAP_DC,               // delete cells, the same
    CAP_IM,               // enter insert mode
    CAP_EI,               // leave it
    CAP_IP,               // padding after a character inserted
    CAP_AL1,              // insert one row above the cursor's
    CAP_AL,               // insert rows, with their number as its parameter
    CAP_DL1,              // delete the cursor's row
    CAP_DL,               // delete rows, the same
    CAP_CS,               // scroll region, its first and last rows as parameters
    CAP_SF1,              // scroll the region up one row (at its last row)
    CAP_SF,               // up by the parameter
    CAP_SR1,              // scroll the region down one row (at its first row)
    CAP_SR,               // down by the parameter
    CAP_CR,               // carriage return
    CAP_COUNT
};

// The largest geometry taken from the environment or the entry when the
// terminal cannot tell its own size.
constexpr int MAX_TERMINAL_LINES = 1000;
constexpr int MAX_TERMINAL_COLUMNS = 2000;

// Bytes that turn modes on and off which no terminal entry describes.
constexpr std::string_view PASTE_MODE_ON = "\x1b[?2004h";
constexpr std::string_view PASTE_MODE_OFF = "\x1b[?2004l";
constexpr std::string_view MOUSE_MODE_ON = "\x1b[?1002h\x1b[?1006h";
constexpr std::string_view MOUSE_MODE_OFF = "\x1b[?1006l\x1b[?1002l";

class TermcapTerminal : public Terminal {
public:
    // Keys come from the terminal line and output goes to descriptor 1.
    TermcapTerminal();
    // Keys come from the source and output goes to the descriptor.
    TermcapTerminal(ByteSource& input, int output_fd);
    // Gives the terminal back if it was left open.
    ~TermcapTerminal() override;
    TermcapTerminal(const TermcapTerminal&) = delete;
    TermcapTerminal& operator=(const TermcapTerminal&) = delete;

    // Loads the terminal, enters raw mode and switches keypad transmit on.
    // On failure it writes the reason to standard output and ends the
    // program with status 1.
    int open() override;
    int close() override;
    void key_open() override;
    void key_close() override;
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
    // Bold, italic and underline with "md", "ZH" and "us" (only where "me"
    // can end them), reverse video with "mr" or "so", colours of 16 and 256
    // with "AF" and "AB", 24-bit colours as SGR 38;2 and 48;2 where the
    // terminal has RGB colour. Reverse video alone goes through reverse().
    int set_attributes(const CellAttr& attr) override;
    int typeahead() override;
    // Cells by "IC" or "ic", "DC" or "dc"; insert mode by "im" and "ei"
    // where characters need no string of their own to be inserted; rows by
    // a scroll region ("cs" with "SR", "sr", "SF" or "sf") or by inserting
    // and deleting rows ("AL", "al", "DL", "dl"), whichever costs less.
    int insert_cells_cost(int n) override;
    void insert_cells(int n) override;
    int delete_cells_cost(int n) override;
    void delete_cells(int n) override;
    int insert_mode_cost() override;
    void start_insert_mode() override;
    void end_insert_mode() override;
    bool inserting() const override { return inserting_; }
    int shift_rows_cost(int top, int bottom, int n) override;
    void shift_rows(int top, int bottom, int n) override;
    int move_cost(int row, int col) override;
    // "cr", else a carriage return byte unless the entry says "nc".
    bool carriage_return() override;
    std::string take_paste() override;
    void set_mouse(bool on) override;
    void set_clipboard(std::string_view text) override;

    // The part of open that needs no terminal: looks up the named terminal
    // and takes its size (lines and columns from the texts when they are
    // given and nonzero, else the window's size when it is known, else the
    // entry's), its strings and its key sequences. No dimension goes beyond
    // the window's size when that is known, nor beyond MAX_TERMINAL_LINES and
    // MAX_TERMINAL_COLUMNS. Returns the message that open shows on failure,
    // "" when the terminal was loaded.
    // The terminal has 24-bit colour when `colorterm` (COLORTERM's value)
    // is "truecolor" or "24bit" or the entry has the RGB or Tc flag.
    std::string load(const char* term_name, const char* lines, const char* columns,
                     int window_rows = 0, int window_columns = 0, const char* colorterm = nullptr);

    // The bytes open sends to turn the terminal's modes on, and those that
    // close (and every other way out) sends to turn them off.
    std::string modes_on() const;
    std::string modes_off() const;
    // Whether the terminal gets mouse reporting: its entry describes a mouse
    // or it is an xterm-like terminal.
    bool reports_mouse() const { return mouse_capable_; }

    // Colour strings 0 to 7 are the foreground's, 8 to 15 the background's
    // 0 to 7; other numbers change nothing.
    void set_color_string(int number, std::string_view text);

    // What put_char has collected and flush has not yet written.
    std::string_view pending_output() const;

    int current_fg = -1;  // the colours last sent; -1 for none yet
    int current_bg = -1;

private:
    void send(Capability cap);
    void send_string(const char* text);
    void send_text(std::string_view text);
    void build_colour_strings(int colour_count);
    void send_cell_colour(const Colour& colour, bool foreground);
    // A string with a parameter, or the single string repeated: what it
    // sends, empty when the terminal has neither.
    std::string repeated(Capability with_count, Capability single, int n) const;
    // How rows move: by a scroll region, or by deleting and inserting rows.
    std::string region_shift(int top, int bottom, int n) const;
    std::string line_shift(int top, int bottom, int n) const;
    std::string moved_to(int row, int col) const;
    // The styles and colour depth the cells' attributes can use here.
    void describe_attributes(int colour_count, const char* colorterm);

    ByteSource* input_;
    int output_fd_;
    bool owns_tty_ = false;  // the terminal line is this driver's to give back
    bool loaded_ = false;
    bool open_ = false;
    bool mouse_capable_ = false;
    bool clipboard_capable_ = false;
    bool mouse_on_ = false;
    bool inserting_ = false;  // insert mode is on
    bool no_carriage_return_ = false;
    std::array<std::optional<std::string>, CAP_COUNT> strings_;
    // The strings of colours 0 to 15. Without light colours of its own, the
    // terminal gets colour n's string for colour n + 8 too.
    std::array<std::optional<std::string>, 16> fg_strings_;
    std::array<std::optional<std::string>, 16> bg_strings_;
    // The default pair (foreground 7, background 0) is drawn in the
    // terminal's own default colours, where "op" gives them back.
    bool fg_default_is_op_ = false;
    bool bg_default_is_op_ = false;
    // Whether "me" sets both colours to the terminal's defaults.
    bool me_gives_default_colours_ = false;
    CellAttr current_attr_;  // the attribute last set
    std::string paste_;
    // typeahead has said keys were waiting since the last key was delivered.
    bool held_back_ = false;
    std::array<char, OUTPUT_BUFFER_SIZE> output_{};
    std::size_t output_used_ = 0;
    InputQueue queue_;
};

// Interprets a palette setting: "KEYMAP name sequence" makes the sequence
// deliver the named key; "CLRMAP number string" replaces colour string number
// (0 to 7 foreground, 8 to 15 background) of the terminal in use. The text
// keeps only the keyword and the first word afterwards. 0 when applied or not
// a palette setting, 1 when the setting lacks its string or the number is out
// of range.
int set_palette(std::string& text);

}  // namespace kelva
