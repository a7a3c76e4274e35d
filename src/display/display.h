// The redisplay: brings the terminal up to date with the windows of the
// current screen, and draws their mode lines.
#pragma once

#include <string>
#include <string_view>

namespace kelva {

struct Buffer;
struct Window;

extern bool full_redraw;  // the next update clears the terminal and redraws everything
// The current screen changed its size or place: the next update draws every
// screen again, back to front, so that what it no longer covers shows what
// lies behind it.
extern bool screens_redraw;

// Settings the redisplay reads ($hardtab and $disphigh are in text/columns.h).
extern bool modeflag;                // $modeflag: mode lines shown
extern bool sscroll;                 // $sscroll: smooth scrolling
extern bool hscroll;                 // $hscroll: scroll whole windows sideways
extern int hjump;                    // $hjump: columns per sideways scroll step
extern int hilight;                  // $hilight: first of the two marks whose region is highlighted
extern bool dispundo;                // $dispundo: undo count on the mode line
extern bool popflag;                 // $popflag: listings pop up over the screen
extern bool popwait;                 // $popwait: the pop-up waits for a key
extern bool timeflag;                // $timeflag: a clock on the mode lines
extern bool posflag;                 // $posflag: line and column on the mode lines
extern bool showends;                // $showends: unusual line ends marked on the mode lines
extern std::string mode_line_clock;  // the time last drawn on the mode lines, "HH:MM"

// Opens the terminal and its keyboard and sets up the screen images; FALSE
// when the images cannot be allocated.
int vt_init();
// Erases the message line, leaves the cursor on it and closes the terminal.
void vt_tidy();
// Rendering into the virtual image.
void vt_move(int row, int col);
void vt_putc(int c);
// Renders one character (text/utf8.h) other than a tab, in its visible form.
void vt_put_char(std::string_view ch);
void vt_erase_eol();

// Brings the terminal up to date; without force it gives way to typed-ahead
// keys and to a playing keyboard macro.
int update(bool force);
// Chooses the window's top line so that its point is visible.
void reframe(Window* window);
// Frames the window as the next update will: for a command that counts from
// the top line while keys typed ahead or a playing macro hold the update back.
void frame_window(Window* window);
// Renders the window's mode line into the virtual image.
void mode_line(Window* window);
// Tells the mode lines which kinds of line end (indexed by LineEnd) the
// buffer's lines have, as its reader found them, so that they need not walk
// the lines to learn it.
void line_end_kinds_known(const Buffer* buffer, const bool (&ends)[4]);
// Shows a buffer over the screen page by page.
int pop_buffer(Buffer* buffer);
// Draws the pop-up page being shown again, at the terminal's present size;
// false when no pop-up is shown.
bool redraw_pop_page();
// The terminal has been cleared: the physical image is blank and every row
// is to be written again.
void terminal_cleared();
// How many columns the point's line is shifted left when shown extended.
int current_line_shift();
// Marks every window of the current screen's mode line for redrawing.
void redraw_mode_lines();
// Marks every window of the current screen for a full redraw.
void redraw_all_windows();
// Makes the terminal geometry the current screen's, redrawing everything if it changed.
void sync_screen_geometry();

void reset_display_state();

// Commands.
int update_screen(int f, int n);
int clear_and_redraw(int f, int n);
int redraw_display(int f, int n);

}  // namespace kelva
