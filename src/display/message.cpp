// The message line is written straight to the terminal, outside the screen
// images of the redisplay; what the two share is the believed cursor position.
// Every character of a message is also recorded in last_message, so that the
// text stays readable ($lastmesg) after the screen has cut it.
#include "display/message.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "display/display.h"
#include "display/video.h"
#include "terminal/terminal.h"
#include "text/records.h"
#include "text/seams.h"
#include "text/state.h"
#include "text/utf8.h"

namespace kelva {

int term_row = 1000;
int term_col = 1000;
bool message_present = false;
std::string last_message;
unsigned long messages_shown = 0;
bool discmd = true;
bool disinp = true;

namespace {

constexpr int BACKSPACE = 8;

// The screen origin that term_row and term_col are relative to: after the
// screen moves, the same screen position is another terminal position.
int cursor_row_origin = 0;
int cursor_col_origin = 0;

void set_global_colors() {
    term->set_foreground(global_fg_color);
    term->set_background(global_bg_color);
}

// One message character, keeping term_col true to the cursor: a backspace
// moves the cursor back rather than forward.
void message_out(int c) { term_col = std::max(0, term_col + message_putc(c)); }

// A number as a sign and the digits of its magnitude. The magnitude is taken
// unsigned so that the most negative value has one too.
void message_number(long value, unsigned base) {
    static constexpr char digits[] = "0123456789ABCDEF";
    unsigned long magnitude = static_cast<unsigned long>(value);
    if (value < 0) {
        message_out('-');
        magnitude = 0UL - magnitude;
    }
    char text[64];
    int n = 0;
    do {
        text[n++] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    while (n > 0) message_out(text[--n]);
}

// Hundredths as the whole part, ".", and two digits.
void message_hundredths(long value) {
    unsigned long magnitude = static_cast<unsigned long>(value);
    if (value < 0) {
        message_out('-');
        magnitude = 0UL - magnitude;
    }
    message_number(static_cast<long>(magnitude / 100), 10);
    message_out('.');
    message_out(static_cast<int>('0' + magnitude % 100 / 10));
    message_out(static_cast<int>('0' + magnitude % 10));
}

// A macro that fails inside others leaves a report at every level; the
// innermost few and the outermost are kept.
constexpr std::size_t MAX_HELD_REPORTS = 8;
std::vector<std::string> held_reports;

// Many refusals in a row (a directory of locked files) keep the newest.
constexpr std::size_t MAX_IMPORTANT = 16;
struct ImportantMessage {
    std::string text;
    bool on_screen = false;  // shown before a key wait
};
std::deque<ImportantMessage> important;

// Runs fn with $discmd on, then restores it.
template <typename Fn>
void with_discmd(Fn fn) {
    bool saved = discmd;
    discmd = true;
    fn();
    discmd = saved;
}

}  // namespace

void move_cursor(int row, int col) {
    // The message line is written in plain text, whatever a row left on.
    if (term && row >= term->last_row) plain_attributes();
    const int row_origin = term ? term->row_origin : 0;
    const int col_origin = term ? term->col_origin : 0;
    if (row == term_row && col == term_col && row_origin == cursor_row_origin &&
        col_origin == cursor_col_origin)
        return;
    if (term) term->move(row + row_origin, col + col_origin);
    term_row = row;
    term_col = col;
    cursor_row_origin = row_origin;
    cursor_col_origin = col_origin;
}

bool can_erase_eol() {
    return term != nullptr && term->erase_eol_available &&
           term->col_origin + term->cols >= term->max_cols;
}

void clear_terminal_bottom_row() {
    if (term == nullptr) return;
    plain_attributes();
    set_global_colors();
    term->move(term->max_last_row, 0);
    if (term->erase_eol_available) {
        term->erase_eol();
    } else {
        // The last column stays as it is: writing there could scroll.
        for (int i = 1; i < term->max_cols; ++i) term->put_char(' ');
        term->move(term->max_last_row, 0);
    }
    term->flush();
    term_row = term_col = 1000;
}

int message_putc(int c) {
    c &= 0xFF;
    // A line feed or any other control would move or scroll the terminal
    // behind the redisplay's back: only the backspace has a use here.
    if (c != BACKSPACE && (c < 0x20 || c == 0x7F)) return 0;
    if (term && term_col + 1 < term->cols) term->put_char(c);
    if (c == BACKSPACE) {
        if (!last_message.empty()) last_message.pop_back();
        return -1;
    }
    if (last_message.size() < MAX_MESSAGE) last_message.push_back(static_cast<char>(c));
    return 1;
}

void message_puts(std::string_view text) { message_put_text(text); }

int message_put_text(std::string_view text) {
    int columns = 0;
    std::string shown;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = next_char(text, i);
        std::string_view ch = text.substr(i, end - i);
        i = end;
        shown.clear();
        bool raw = false;
        const int width = visible_form(ch, &shown, raw);
        if (raw) {
            // The character whole or not at all; the last column stays empty.
            if (term && term_col + width < term->cols)
                for (char b : shown) term->put_char(static_cast<unsigned char>(b));
            term_col += width;
        } else {
            for (char b : shown)
                if (term && term_col++ + 1 < term->cols)
                    term->put_char(static_cast<unsigned char>(b));
        }
        columns += width;
        if (last_message.size() + ch.size() <= MAX_MESSAGE) last_message.append(ch);
    }
    return columns;
}

void message_unput(int columns) {
    auto put = [](int c) {
        if (term && term_col + 1 < term->cols) term->put_char(c);
    };
    for (int i = 0; i < columns; ++i) {
        put(BACKSPACE);
        if (term_col > 0) --term_col;
    }
    for (int i = 0; i < columns; ++i) {
        put(' ');
        ++term_col;
    }
    for (int i = 0; i < columns; ++i) {
        put(BACKSPACE);
        if (term_col > 0) --term_col;
    }
    if (!last_message.empty()) last_message.erase(previous_char(last_message, last_message.size()));
}

void message_args(std::string_view format, std::initializer_list<MessageArg> args) {
    if (!discmd) return;
    if (term) {
        set_global_colors();
        if (!can_erase_eol()) {
            message_erase();
            term->flush();
        }
    }
    move_cursor(term ? term->last_row : 0, 0);
    last_message.clear();
    ++messages_shown;

    // A conversion without a value of its own gets zero or an empty text.
    const MessageArg none(0);
    auto next = args.begin();
    auto take = [&]() -> const MessageArg& { return next == args.end() ? none : *next++; };

    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%' || i + 1 == format.size()) {
            message_out(static_cast<unsigned char>(c));
            continue;
        }
        c = format[++i];
        switch (c) {
            case 'd':
            case 'D':
                message_number(take().number, 10);
                break;
            case 'o':
                message_number(take().number, 8);
                break;
            case 'x':
                message_number(take().number, 16);
                break;
            case 's':
                message_put_text(take().text);
                break;
            case 'f':
                message_hundredths(take().number);
                break;
            default:
                message_out(static_cast<unsigned char>(c));
                break;
        }
    }

    if (term) {
        if (can_erase_eol()) term->erase_eol();
        term->flush();
    }
    message_present = true;
}

void message_forced(std::string_view text) {
    with_discmd([&] { message("%s", text); });
}

void message_erase() {
    int row = term ? term->last_row : 0;
    move_cursor(row, 0);
    if (!discmd) return;
    if (term) {
        set_global_colors();
        if (can_erase_eol()) {
            term->erase_eol();
        } else {
            for (int i = 1; i < term->cols; ++i) {
                term->put_char(' ');
                ++term_col;
            }
            move_cursor(row, 0);
        }
        term->flush();
    }
    message_present = false;
}

void message_erase_forced() {
    with_discmd([] { message_erase(); });
}

void message_important(std::string_view text) {
    bool known = false;
    for (const ImportantMessage& m : important) known = known || m.text == text;
    if (!known) {
        if (important.size() == MAX_IMPORTANT) important.pop_front();
        important.push_back({std::string(text)});
    }
    message_forced(text);
}

void show_important_message() {
    if (important.empty()) return;
    message_forced(important.front().text);
    // Keys typed before the message came up, or played from a keyboard
    // macro, do not answer it.
    ImportantMessage& m = important.front();
    const bool keys_waiting =
        (term != nullptr && term->typeahead() > 0) || user_seam.playing_macro();
    m.on_screen = m.on_screen || !keys_waiting;
}

bool important_message_answered() {
    if (!important.empty() && important.front().on_screen) important.pop_front();
    return !important.empty();
}

void hold_report(std::string_view text) {
    if (!held_reports.empty() && held_reports.back() == text) return;
    if (held_reports.size() == MAX_HELD_REPORTS) held_reports.pop_back();
    held_reports.emplace_back(text);
}

bool reports_held() { return !held_reports.empty(); }

void show_pause(std::string_view prompt) {
    std::string report = last_message;
    if (term != nullptr && !held_reports.empty()) {
        // As many as there are rows above the message line: the innermost,
        // which says what went wrong, and the outermost, which says where.
        std::size_t rows = static_cast<std::size_t>(term->last_row > 0 ? term->last_row : 0);
        std::vector<std::string_view> shown;
        for (const std::string& r : held_reports) shown.push_back(r);
        if (shown.size() > rows) {
            std::string_view outermost = shown.back();
            shown.resize(rows);
            if (!shown.empty()) shown.back() = outermost;
        }
        set_global_colors();
        int row = term->last_row - static_cast<int>(shown.size());
        for (std::string_view text : shown) {
            move_cursor(row, 0);
            message_put_text(text);
            if (can_erase_eol()) {
                term->erase_eol();
            } else {
                while (term_col + 1 < term->cols) {
                    term->put_char(' ');
                    ++term_col;
                }
            }
            ++row;
        }
        report = held_reports.back();
    }
    held_reports.clear();
    message_forced(prompt);
    last_message = report;
}

std::vector<std::string> take_unseen_reports() {
    std::vector<std::string> reports = std::move(held_reports);
    held_reports.clear();
    for (ImportantMessage& m : important) reports.push_back(std::move(m.text));
    important.clear();
    return reports;
}

void reset_message_state() {
    held_reports.clear();
    important.clear();
    term_row = 1000;
    term_col = 1000;
    cursor_row_origin = cursor_col_origin = 0;
    attributes_reset();
    message_present = false;
    last_message.clear();
    discmd = true;
    disinp = true;
}

const StateReset message_line_state_reset{Floor::DISPLAY, "message line", reset_message_state};

}  // namespace kelva
