// Windows: the tiling of a screen into windows, the commands that split,
// delete, select, resize and scroll them, the commands that change the area
// of the terminal the editor uses, and the routines other subsystems use.
//
// The windows of a screen, in list order, occupy consecutive bands of rows:
// a window's text rows run from top_row for rows rows, its mode line is the
// row after them, and the next window starts on the row after that. The
// first window starts on row 0 and the last window's mode line is on the
// last row the windows may use: the row just above the message line, or the
// one above that when the hint line takes it.
#pragma once

namespace kelva {

struct Buffer;
struct Screen;
struct Window;

// The window remembered by save-window; it may no longer exist.
extern Window* saved_window;

// Shows a buffer from its first line in VIEW mode: over the screen when
// $popflag is on and no window shows it, else in another window of the
// screen (splitting the only one); the current window stays current.
// FALSE when a needed split fails.
int popup_buffer(Buffer* buffer);

// The point's row in the current window, from 1.
int window_point_row();
// The current window's position on the screen, from 1.
int window_number();
// The number of windows on the current screen.
int window_total();

// Moves a window's view n lines towards the start of the buffer (a negative
// n towards its end) from its top line as it stands, as move-window-up does;
// a point the view leaves goes to the view's middle row.
int scroll_window(Window* window, int n);

// Takes a window off its buffer; the buffer keeps the window's point, marks
// and horizontal scroll when it was the last window on it.
void detach_window(Window* window);
// Makes the window (of the current screen) current, and its buffer the
// current buffer; every mode line is redrawn. No buffer hook runs.
void select_window(Window* window);
// Detaches and frees every window of a screen.
void free_screen_windows(Screen* screen);

// The last row the windows may use (the bottom window's mode line) on a
// screen whose message line is that row.
int windows_last_row(int message_row);

// Brings a screen's windows from the height in its record to n rows,
// message line included: growing gives the rows to the last window;
// shrinking shrinks the windows and deletes the ones that no longer fit (the
// first window becomes the screen's current one if its current one goes).
// With retire, the deleted windows are kept until release_retired_windows.
// For the current screen the caller keeps window_list and current_window in
// step with the record.
void fit_screen_rows(Screen* screen, int n, bool retire);
// Brings every screen's windows to the rows that windows_last_row now gives
// them, as fit_screen_rows does, after the hint line came or went.
void fit_windows_to_screens();
// Frees the windows a change of the terminal's size took off their screens;
// the command loop calls it before each command, when nothing holds them.
void release_retired_windows();

// The terminal now offers rows x columns: every screen that used the whole
// terminal gets the whole new size, any other keeps its size while it fits
// and is brought within the terminal otherwise. The caller redraws.
void fit_terminal_size(int rows, int columns);

// What the macro language's window and screen variables set: each runs its
// command with the value as argument.
int set_window_number(int n);         // $curwind
int set_window_rows(int n);           // $wline
int set_screen_rows(int n);           // $pagelen
int set_screen_columns(int n);        // $curwidth
int set_screen_row_origin(int n);     // $orgrow
int set_screen_column_origin(int n);  // $orgcol

void reset_windows_state();

// Commands.
int next_window(int f, int n);
int previous_window(int f, int n);
int move_window_down(int f, int n);
int move_window_up(int f, int n);
int delete_other_windows(int f, int n);
int delete_window(int f, int n);
int split_current_window(int f, int n);
int grow_window(int f, int n);
int shrink_window(int f, int n);
int resize_window(int f, int n);
int save_window(int f, int n);
int restore_window(int f, int n);
int change_screen_size(int f, int n);
int change_screen_width(int f, int n);
int change_screen_column(int f, int n);
int change_screen_row(int f, int n);

}  // namespace kelva
