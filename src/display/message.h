// The message line: the terminal's last row, where commands report results
// and errors through a small formatter and prompts ask their questions.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

// One value for a conversion of the message formatter.
struct MessageArg {
    MessageArg(int v) : number(v) {}
    MessageArg(long v) : number(v) {}
    MessageArg(long long v) : number(static_cast<long>(v)) {}
    MessageArg(const char* s) : text(s ? s : "") {}
    MessageArg(std::string_view s) : text(s) {}
    MessageArg(const std::string& s) : text(s) {}
    long number = 0;
    std::string_view text;
};

constexpr std::size_t MAX_MESSAGE = 255;

extern int term_row;  // believed terminal cursor position, shared with the redisplay
extern int term_col;
extern bool message_present;
extern std::string last_message;  // $lastmesg, at most MAX_MESSAGE characters
extern bool discmd;               // $discmd: ordinary messages shown
extern bool disinp;               // $disinp: typed input echoed in prompts
// Counts the messages shown, so that a caller can tell whether some work said
// anything.
extern unsigned long messages_shown;

// Formats and shows a message: %d %D decimal, %o octal, %x hexadecimal,
// %s text, %f hundredths as a decimal fraction; any other character after
// "%" stands for itself. Shows nothing when $discmd is off.
void message_args(std::string_view format, std::initializer_list<MessageArg> args);
template <typename... Args>
void message(std::string_view format, Args... args) {
    message_args(format, {MessageArg(args)...});
}
// Shows the text literally, even when $discmd is off.
void message_forced(std::string_view text);
void message_erase();
void message_erase_forced();
// One byte of the editor's own output, sent as it is: a backspace moves back.
// Other control characters are dropped. Returns the columns the cursor moved
// (1, -1 for the backspace, 0 for a dropped control).
int message_putc(int c);
// Text from data (names, typed replies, values): every character in its
// visible form (text/utf8.h), so that nothing in it reaches the terminal as a
// control. Advances term_col by the columns drawn and returns them.
int message_put_text(std::string_view text);
void message_puts(std::string_view text);
// Erases the character last put, which took that many columns, from the
// screen and from last_message.
void message_unput(int columns);
// Moves the terminal cursor to a row and column of the current screen, which
// stands at the terminal's row_origin and col_origin: the one place where
// screen positions become terminal positions.
void move_cursor(int row, int col);
// Whether erase to end of line may be used: the terminal has it, and the
// current screen reaches the terminal's right edge, so that the erase wipes
// nothing of a screen beside it.
bool can_erase_eol();
// Puts the cursor at column 0 of the terminal's own last row, whatever the
// current screen's place, and blanks that row: where the shell writes once
// the terminal is given back. The believed position is unknown afterwards.
void clear_terminal_bottom_row();

// Messages that explain a refusal or a loss, which the user must get to
// read: each is shown at once, shown again before the next key is read when
// something else took the message line meanwhile (start-up's own messages,
// for one), and stays until a key is pressed after it was on the screen.
// Several wait their turn, one key each.
void message_important(std::string_view text);
// Puts the oldest waiting important message on the message line; for the
// command loop, just before it waits for a key.
void show_important_message();
// A key was read: the important message that was on the screen before it has
// been seen. True when another still waits, which the line is left for.
bool important_message_answered();

// The reports of a failed macro are kept for the pause that follows it, which
// shows them above the message line, the innermost first, so that the pause
// does not wipe them out.
void hold_report(std::string_view text);
bool reports_held();
// The held reports on the rows just above the message line and the prompt on
// it; the reports are dropped, and $lastmesg keeps the last of them. The rows
// belong to the windows: the caller redraws them afterwards.
void show_pause(std::string_view prompt);

// What the user has not yet had the chance to read when the editor leaves:
// the held reports, then the important messages no key has answered. They
// are taken, so that they are said once.
std::vector<std::string> take_unseen_reports();

// Back to the start-up state.
void reset_message_state();

}  // namespace kelva
