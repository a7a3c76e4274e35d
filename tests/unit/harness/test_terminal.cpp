#include "harness/test_terminal.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "text/records.h"
#include "text/utf8.h"

namespace kelva {

namespace {

constexpr int BEL = 7;
constexpr int BACKSPACE = 8;
constexpr int CTLX_BYTE = 24;
constexpr int ESC_BYTE = 27;

struct NamedToken {
    std::string_view name;
    int value;
};

constexpr std::array<NamedToken, 6> NAMED_TOKENS = {{
    {"SPC", ' '},
    {"RET", 13},
    {"LFD", 10},
    {"TAB", 9},
    {"ESC", ESC_BYTE},
    {"DEL", 127},
}};

// A token without one of these openings is never looked up as a key, so words such as "hello" stay
// text.
constexpr std::array<std::string_view, 6> KEY_PREFIXES = {"^", "M-", "FN", "A-", "S-", "MS"};

// The key a token names, or -1 when the token is plain text.
int token_key(std::string_view token) {
    if (token.size() < 2) return -1;
    bool prefixed = false;
    for (std::string_view p : KEY_PREFIXES) prefixed = prefixed || token.starts_with(p);
    if (!prefixed) return -1;
    std::size_t consumed = 0;
    KeyCode code = text_to_key(token, &consumed);
    // The whole token has to be used up. "M-<" is one key, but in "M-<x" the x is left over, so
    // the token is typed as four characters.
    return consumed == token.size() ? code : -1;
}

}  // namespace

TestTerminal::TestTerminal(int rows, int cols)
    : rows_(rows), cols_(cols), grid_(static_cast<std::size_t>(rows * cols)) {}

int TestTerminal::open() {
    last_row = static_cast<std::int16_t>(rows_ - 1);
    cols = static_cast<std::int16_t>(cols_);
    max_last_row = last_row;
    max_cols = cols;
    reverse_video_available = has_reverse_video;
    erase_eol_available = has_erase_eol;
    styles_available = has_styles;
    colour_depth = has_colour_depth;
    return 0;
}

// Only the grid, its size and the cursor change here. last_row and cols keep the values open()
// gave them, and colors and reverse state stay as they were.
void TestTerminal::resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    grid_.assign(static_cast<std::size_t>(rows * cols), Cell{});
    cursor_row_ = cursor_col_ = 0;
}

int TestTerminal::close() {
    end_insert_mode();
    flush();
    return 0;
}

int TestTerminal::get_char() {
    if (input_.empty()) throw KeysExhausted{};
    int value = input_.front();
    input_.pop_front();
    return value;
}

void TestTerminal::put_glyph(const std::string& bytes) {
    char32_t cp = 0;
    int width =
        decode_utf8(bytes, 0, cp) > 0 ? utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp)) : 1;
    if (cursor_row_ < 0 || cursor_row_ >= rows_) return;
    auto at = [this](int col) -> Cell& {
        return grid_[static_cast<std::size_t>(cursor_row_ * cols_ + col)];
    };
    if (width == 0) {
        if (cursor_col_ > 0) {
            Cell& before = at(cursor_col_ - 1);
            if (before.glyph.empty()) before.glyph = std::string(1, before.ch);
            before.glyph += bytes;
        }
        return;
    }
    if (cursor_col_ + width > cols_) return;
    if (inserting_) shift_cells(width);
    at(cursor_col_) = Cell{' ', reverse_, fg_, bg_, bytes, false, attr_};
    if (width == 2) at(cursor_col_ + 1) = Cell{' ', reverse_, fg_, bg_, "", true, attr_};
    cursor_col_ += width;
}

int TestTerminal::put_char(int c) {
    c &= 0xFF;
    output_.push_back(static_cast<char>(c));
    if (utf8 && (c >= 0x80 || !pending_.empty())) {
        if (!pending_.empty() && (c & 0xC0) == 0x80) {
            pending_.push_back(static_cast<char>(c));
            if (static_cast<int>(pending_.size()) ==
                utf8_sequence_length(static_cast<unsigned char>(pending_[0]))) {
                std::string bytes;
                bytes.swap(pending_);
                put_glyph(bytes);
            }
            return 0;
        }
        if (!pending_.empty()) {
            pending_.clear();
            put_glyph("?");
        }
        if (utf8_sequence_length(static_cast<unsigned char>(c)) > 1) {
            pending_.push_back(static_cast<char>(c));
            return 0;
        }
        if (c >= 0x80) {
            put_glyph("?");
            return 0;
        }
    }
    if (c == BEL) {
        ++beeps_;
    } else if (c == BACKSPACE) {
        if (cursor_col_ > 0) --cursor_col_;
    } else if (cursor_col_ < cols_) {
        if (inserting_) shift_cells(1);
        if (cursor_row_ >= 0 && cursor_row_ < rows_ && cursor_col_ >= 0)
            grid_[static_cast<std::size_t>(cursor_row_ * cols_ + cursor_col_)] =
                Cell{static_cast<char>(c), reverse_, fg_, bg_, "", false, attr_};
        ++cursor_col_;
    }
    return 0;
}

int TestTerminal::flush() {
    ++flushes_;
    flushed_cursors_.emplace_back(cursor_row_, cursor_col_);
    return 0;
}

int TestTerminal::move(int row, int col) {
    end_insert_mode();
    operation_bytes_ += move_cost(row, col);
    ++moves_;
    cursor_row_ = row;
    cursor_col_ = col;
    return 0;
}

void TestTerminal::clear_cells(int row, int from_col) {
    if (row < 0 || row >= rows_) return;
    for (int c = from_col < 0 ? 0 : from_col; c < cols_; ++c)
        grid_[static_cast<std::size_t>(row * cols_ + c)] =
            Cell{' ', false, fg_, bg_, "", false, {}};
}

int TestTerminal::erase_eol() {
    end_insert_mode();
    operation_bytes_ += 3;
    // Without the capability the request sends nothing, as on a real terminal.
    if (has_erase_eol) clear_cells(cursor_row_, cursor_col_);
    return 0;
}

int TestTerminal::erase_eop() {
    end_insert_mode();
    set_foreground(global_fg_color);
    set_background(global_bg_color);
    for (int r = 0; r < rows_; ++r) clear_cells(r, 0);
    cursor_row_ = 0;
    cursor_col_ = 0;
    return 0;
}

int TestTerminal::clear_desk() { return erase_eop(); }

namespace {

int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

}  // namespace

int TestTerminal::move_cost(int row, int col) { return 4 + digits(row + 1) + digits(col + 1); }

bool TestTerminal::carriage_return() {
    if (!has_shifts) return false;
    end_insert_mode();
    ++operation_bytes_;
    cursor_col_ = 0;
    return true;
}

int TestTerminal::insert_cells_cost(int n) { return has_shifts ? 3 + digits(n) : -1; }

int TestTerminal::delete_cells_cost(int n) { return has_shifts ? 3 + digits(n) : -1; }

void TestTerminal::shift_cells(int n) {
    if (cursor_row_ < 0 || cursor_row_ >= rows_ || cursor_col_ < 0 || cursor_col_ >= cols_) return;
    const auto first = grid_.begin() + cursor_row_ * cols_ + cursor_col_;
    const auto last = grid_.begin() + (cursor_row_ + 1) * cols_;
    const int room = static_cast<int>(last - first);
    const int count = std::min(n < 0 ? -n : n, room);
    if (n > 0) {
        std::move_backward(first, last - count, last);
        std::fill(first, first + count, blank_cell());
    } else {
        std::move(first + count, last, first);
        std::fill(last - count, last, blank_cell());
    }
}

void TestTerminal::insert_cells(int n) {
    if (!has_shifts) return;
    end_insert_mode();
    operation_bytes_ += insert_cells_cost(n);
    ++shifts_;
    shift_cells(n);
}

void TestTerminal::delete_cells(int n) {
    if (!has_shifts) return;
    end_insert_mode();
    operation_bytes_ += delete_cells_cost(n);
    ++shifts_;
    shift_cells(-n);
}

void TestTerminal::start_insert_mode() {
    if (!has_shifts || inserting_) return;
    operation_bytes_ += 4;
    ++shifts_;
    inserting_ = true;
}

void TestTerminal::end_insert_mode() {
    if (!inserting_) return;
    operation_bytes_ += 4;
    inserting_ = false;
}

// As a scroll region: set around the rows, the cursor to the first or last
// of them, one string for the rows, and the region back to the whole screen.
int TestTerminal::shift_rows_cost(int top, int bottom, int n) {
    const int count = n < 0 ? -n : n;
    if (!has_shifts || n == 0 || top < 0 || bottom >= rows_ || bottom - top + 1 <= count) return -1;
    return 4 + digits(top + 1) + digits(bottom + 1) + move_cost(n > 0 ? top : bottom, 0) + 3 +
           digits(count) + 4 + digits(rows_);
}

void TestTerminal::shift_rows(int top, int bottom, int n) {
    if (shift_rows_cost(top, bottom, n) < 0) return;
    end_insert_mode();
    operation_bytes_ += shift_rows_cost(top, bottom, n);
    ++shifts_;
    const int count = n < 0 ? -n : n;
    const auto first = grid_.begin() + top * cols_;
    const auto last = grid_.begin() + (bottom + 1) * cols_;
    const auto cells = count * cols_;
    if (n > 0) {
        std::move_backward(first, last - cells, last);
        std::fill(first, first + cells, blank_cell());
    } else {
        std::move(first + cells, last, first);
        std::fill(last - cells, last, blank_cell());
    }
    // The cursor is left where nothing may be written before a move.
    cursor_row_ = cursor_col_ = -1;
}

// Goes through put_char so that the beep is counted and also appears in output().
void TestTerminal::beep() { put_char(BEL); }

int TestTerminal::reverse(int state) {
    if (!has_reverse_video) return 0;
    reverse_ = state != 0;
    attr_.style = static_cast<std::uint8_t>(reverse_ ? attr_.style | STYLE_REVERSE
                                                     : attr_.style & ~STYLE_REVERSE);
    return 0;
}

int TestTerminal::set_attributes(const CellAttr& attr) {
    ++attribute_switches_;
    attr_ = attr;
    if (has_reverse_video) reverse_ = attr.reverse();
    return 0;
}

int TestTerminal::resolution(int) { return FALSE; }

int TestTerminal::set_foreground(int color) {
    fg_ = color;
    return 0;
}

int TestTerminal::set_background(int color) {
    bg_ = color;
    return 0;
}

int TestTerminal::typeahead() { return input_.empty() ? 0 : 1; }

void TestTerminal::type(std::string_view script) {
    while (!script.empty()) {
        std::size_t end = script.find(' ');
        std::string_view token = script.substr(0, end);
        script = end == std::string_view::npos ? std::string_view{} : script.substr(end + 1);

        if (token.starts_with("PASTE:")) {
            std::string text(token.substr(6));
            std::ranges::replace(text, '|', '\n');
            type_paste(std::move(text));
            continue;
        }
        bool named = false;
        for (const NamedToken& t : NAMED_TOKENS) {
            if (token == t.name) {
                type_raw(t.value);
                named = true;
                break;
            }
        }
        if (named) continue;
        if (int code = token_key(token); code >= 0) {
            type_key(code);
            continue;
        }
        for (char c : token) type_key(static_cast<unsigned char>(c));
    }
}

// Takes off one prefix for each call and sends its byte before the rest. ^X^F sends 24, then calls
// itself with ^F, which sends 6.
void TestTerminal::type_key(KeyCode code) {
    const int flags = code & KEY_FLAGS;
    const int ch = code & 0xFF;
    if (flags == 0 && ch != 0) {
        type_raw(ch);
    } else if (flags & KEY_CTLX) {
        type_raw(CTLX_BYTE);
        type_key(code & ~KEY_CTLX);
    } else if (flags & KEY_META) {
        type_raw(ESC_BYTE);
        type_key(code & ~KEY_META);
    } else if (flags == KEY_CTRL && ((ch >= 'A' && ch <= '_') || ch == '?')) {
        // Flipping bit 0x40 gives the control byte: 'F' is 70 and becomes 6, '?' is 63 and becomes
        // 127. '@' and lowercase letters lie outside the tested range and go out in the extended
        // form.
        type_raw(ch ^ 0x40);
    } else if (flags == 0) {
        // A NUL byte: the driver's three values for ^@.
        type_key(KEY_CTRL | ' ');
    } else {
        type_extended(code, 0, 0);
    }
}

void TestTerminal::type_mouse(KeyCode code, int x, int y) { type_extended(code, x, y); }

// The mouse position goes between the high and the low byte, and only when KEY_MOUSE is set; other
// keys send three values and ignore x and y.
void TestTerminal::type_extended(KeyCode code, int x, int y) {
    type_raw(0);
    type_raw((code >> 8) & 0xFF);
    if (code & KEY_MOUSE) {
        type_raw(x);
        type_raw(y);
    }
    type_raw(code & 0xFF);
}

void TestTerminal::type_raw(int value) { input_.push_back(value); }

void TestTerminal::type_paste(std::string text) {
    pastes_.push_back(std::move(text));
    type_raw(PASTE_KEY);
}

std::string TestTerminal::take_paste() {
    if (pastes_.empty()) return {};
    std::string text = std::move(pastes_.front());
    pastes_.pop_front();
    return text;
}

std::string TestTerminal::row_text(int row) const {
    if (row < 0 || row >= rows_) throw std::out_of_range("TestTerminal::row_text");
    std::string text;
    for (int c = 0; c < cols_; ++c) {
        const Cell& cl = cell(row, c);
        // A wide character's text is in its first cell, so the tail adds nothing and the result
        // can hold fewer characters than the row has columns.
        if (cl.tail) continue;
        if (cl.glyph.empty())
            text.push_back(cl.ch);
        else
            text += cl.glyph;
    }
    // In a blank row find_last_not_of returns npos; adding 1 wraps it to 0 and the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

const TestTerminal::Cell& TestTerminal::cell(int row, int col) const {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_)
        throw std::out_of_range("TestTerminal::cell");
    return grid_[static_cast<std::size_t>(row * cols_ + col)];
}

}  // namespace kelva
