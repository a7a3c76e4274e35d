#include "terminal/termcap_terminal.h"

#include <poll.h>
#include <sodium.h>
#include <termcap.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/tty.h"
#include "text/keys.h"
#include "text/records.h"
#include "text/seams.h"
#include "text/values.h"

namespace kelva {

namespace {

// Termcap names of the control strings, in the order of Capability.
constexpr const char* capability_names[CAP_COUNT] = {
    "cl", "cm", "ce", "se", "so", "is", "ks", "ke", "c0", "c1", "c2", "c3", "c4", "c5",
    "c6", "c7", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "up", "ti", "te", "AF",
    "AB", "op", "Km", "md", "ZH", "us", "mr", "me", "ic", "IC", "dc", "DC", "im", "ei",
    "ip", "al", "AL", "dl", "DL", "cs", "sf", "SF", "sr", "SR", "cr"};

// Terminals that report the mouse in the SGR form even where their entry does
// not say so.
constexpr std::string_view mouse_terminals[] = {"xterm", "tmux", "screen",  "rxvt",   "alacritty",
                                                "kitty", "foot", "wezterm", "contour"};

// Consoles that show the text of a control sequence they do not know, and so
// get no clipboard sequence.
constexpr std::string_view no_clipboard_terminals[] = {"linux", "cons", "dumb"};

bool takes_clipboard(std::string_view name) {
    for (std::string_view prefix : no_clipboard_terminals)
        if (name.starts_with(prefix)) return false;
    return true;
}

bool xterm_like(std::string_view name) {
    for (std::string_view prefix : mouse_terminals)
        if (name.starts_with(prefix)) return true;
    return false;
}

struct KeyCapability {
    const char* name;
    KeyCode code;
};

constexpr KeyCode fn(char c) { return KEY_FN | c; }
constexpr KeyCode shift_fn(char c) { return KEY_SHIFT | KEY_FN | c; }
constexpr KeyCode ctrl(char c) { return KEY_CTRL | c; }

// The terminal's key strings and the key each one is delivered as, in the
// order they are added to the trie.
constexpr KeyCapability key_capabilities[] = {
    {"bt", KEY_SHIFT | KEY_CTRL | 'i'},
    {"k1", fn('1')},
    {"k2", fn('2')},
    {"k3", fn('3')},
    {"k4", fn('4')},
    {"k5", fn('5')},
    {"k6", fn('6')},
    {"k7", fn('7')},
    {"k8", fn('8')},
    {"k9", fn('9')},
    {"k0", fn('0')},
    {"k;", fn('0')},
    {"F1", shift_fn('1')},
    {"F2", shift_fn('2')},
    {"F3", shift_fn('3')},
    {"F4", shift_fn('4')},
    {"F5", shift_fn('5')},
    {"F6", shift_fn('6')},
    {"F7", shift_fn('7')},
    {"F8", shift_fn('8')},
    {"F9", shift_fn('9')},
    {"FA", shift_fn('0')},
    {"kA", ctrl('O')},
    {"kb", ctrl('H')},
    {"kC", ctrl('L')},
    {"kD", fn('D')},
    {"kd", fn('N')},
    {"kE", ctrl('K')},
    {"kF", ctrl('V')},
    {"kH", fn('>')},
    {"@7", fn('>')},
    {"kh", fn('<')},
    {"kI", fn('C')},
    {"kL", ctrl('K')},
    {"kl", fn('B')},
    {"kN", fn('V')},
    {"kP", fn('Z')},
    {"kR", ctrl('Z')},
    {"kr", fn('F')},
    {"ku", fn('P')},
    {"K1", fn('<')},
    {"K2", fn('V')},
    {"K3", ' '},
    {"K4", fn('>')},
    {"K5", ctrl('V')},
    {"kw", ctrl('E')},
};

// A string of the entry, copied; none when the terminal lacks it. The
// library's own copy is read directly rather than into a fixed area, which a
// long entry could overrun.
std::optional<std::string> fetch_string(const char* name) {
    const char* s = tgetstr(name, nullptr);
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return std::nullopt;
    return std::string(s);
}

// A size from the environment, read as a decimal number: 0 when absent or
// not a number, and never beyond what a 16-bit geometry field holds.
int environment_size(const char* text) {
    if (text == nullptr) return 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text) return 0;
    if (value > SHRT_MAX) return SHRT_MAX;
    if (value < SHRT_MIN) return SHRT_MIN;
    return static_cast<int>(value);
}

// A size no larger than the window, when its size is known, or the bound.
int capped_size(int value, int window, int bound) {
    if (value <= 0) return value;
    return std::min(value, window > 0 ? window : bound);
}

// The terminal line as a source of bytes.
class TtyInput : public ByteSource {
public:
    int read_byte() override { return tty_read_byte(); }
    int read_byte_timed() override { return tty_read_byte_timed(escape_wait_ms); }
    int bytes_available() override { return tty_bytes_available(); }
    std::size_t read_block(char* out, std::size_t size, int timeout_ms) override {
        return tty_read_block(out, size, timeout_ms);
    }
};

TtyInput tty_input;

// tputs hands each byte to a plain function; this is the terminal it is for.
TermcapTerminal* sending_terminal = nullptr;

int send_byte(int c) {
    sending_terminal->put_char(c);
    return c;
}

}  // namespace

TermcapTerminal::TermcapTerminal() : input_(&tty_input), output_fd_(1), owns_tty_(true) {}

TermcapTerminal::TermcapTerminal(ByteSource& input, int output_fd)
    : input_(&input), output_fd_(output_fd) {}

TermcapTerminal::~TermcapTerminal() {
    if (sending_terminal == this) sending_terminal = nullptr;
    if (owns_tty_) restore_terminal();
}

std::string TermcapTerminal::load(const char* term_name, const char* lines_text,
                                  const char* columns_text, int window_rows, int window_columns,
                                  const char* colorterm) {
    if (term_name == nullptr) return "Environment variable TERM not defined!\n";
    static char entry[1024];
    int found = tgetent(entry, term_name);
    if (found < 0) return "Cannot open termcap file\n";
    if (found == 0) return "Unknown terminal type " + std::string(term_name) + "!\n";

    int lines = environment_size(lines_text);
    int columns = environment_size(columns_text);
    if (lines == 0) lines = window_rows;
    if (columns == 0) columns = window_columns;
    if (lines == 0) lines = std::max(0, std::min(tgetnum("li"), static_cast<int>(SHRT_MAX)));
    if (columns == 0) columns = std::max(0, std::min(tgetnum("co"), static_cast<int>(SHRT_MAX)));
    if (lines == 0)
        return "Unknown number of screen lines (no LINES in environment, no \"li\" in termcap\n";
    if (columns == 0)
        return "Unknown number of screen columns (no COLUMNS in environment, no \"co\" in "
               "termcap\n";
    // An absurd size would cost memory and time for every row drawn.
    lines = capped_size(lines, window_rows, MAX_TERMINAL_LINES);
    columns = capped_size(columns, window_columns, MAX_TERMINAL_COLUMNS);
    if (lines - 1 <= 2 || columns <= 2)
        return "Screen size " + std::to_string(lines) + "x" + std::to_string(columns) +
               " too small\n";
    last_row = static_cast<std::int16_t>(lines - 1);
    cols = static_cast<std::int16_t>(columns);
    max_last_row = last_row;
    max_cols = cols;

    for (int cap = 0; cap < CAP_COUNT; ++cap) strings_[cap] = fetch_string(capability_names[cap]);

    if (!strings_[CAP_CL] && !(strings_[CAP_CM] && strings_[CAP_UP]))
        return "This terminal doesn't have enough power to run Kelvaprose!\n";

    no_carriage_return_ = tgetflag("nc") > 0;
    reverse_video_available = strings_[CAP_SO] && strings_[CAP_SE];
    erase_eol_available = strings_[CAP_CE].has_value();
    mouse_capable_ = strings_[CAP_KM].has_value() || xterm_like(term_name);
    clipboard_capable_ = takes_clipboard(term_name);
    const int colour_count = tgetnum("Co");
    build_colour_strings(colour_count);
    describe_attributes(colour_count, colorterm);

    for (const KeyCapability& key : key_capabilities) {
        std::optional<std::string> sequence = fetch_string(key.name);
        if (sequence) add_key_sequence(*sequence, key.code);
    }
    return "";
}

void TermcapTerminal::build_colour_strings(int colour_count) {
    fg_strings_ = {};
    bg_strings_ = {};
    fg_default_is_op_ = bg_default_is_op_ = false;
    if (strings_[CAP_C0]) {
        for (int c = 0; c < 16; ++c) {
            fg_strings_[c] = strings_[CAP_C0 + c % 8];
            bg_strings_[c] = strings_[CAP_D0 + c % 8];
        }
        return;
    }
    // A standard entry: the colour strings come from its parameterised ones,
    // the light colours too when the terminal has sixteen or more.
    auto expand = [&](Capability cap, int c) -> std::optional<std::string> {
        if (!strings_[cap]) return std::nullopt;
        int colour = colour_count >= 16 ? c : c % 8;
        const char* s = tgoto(strings_[cap]->c_str(), 0, colour);
        if (s == nullptr || std::string_view(s) == "OOPS") return std::nullopt;
        return std::string(s);
    };
    for (int c = 0; c < 16; ++c) {
        fg_strings_[c] = expand(CAP_AF, c);
        bg_strings_[c] = expand(CAP_AB, c);
    }
    fg_default_is_op_ = fg_strings_[0] && strings_[CAP_OP];
    {
        const std::string_view me = strings_[CAP_ME] ? std::string_view(*strings_[CAP_ME]) : "";
        me_gives_default_colours_ = me == "\x1b[0m" || me == "\x1b[m" || me == "\x1b(B\x1b[m" ||
                                    me == "\x1b[0m\x0f" || me == "\x1b[m\x0f";
    }
    bg_default_is_op_ = fg_strings_[0] && bg_strings_[0] && strings_[CAP_OP];
}

void TermcapTerminal::describe_attributes(int colour_count, const char* colorterm) {
    // A style is used only where "me" can end it again.
    styles_available = 0;
    if (strings_[CAP_ME]) {
        if (strings_[CAP_MD]) styles_available |= STYLE_BOLD;
        if (strings_[CAP_ZH]) styles_available |= STYLE_ITALIC;
        if (strings_[CAP_US]) styles_available |= STYLE_UNDERLINE;
    }
    const std::string_view says = colorterm != nullptr ? colorterm : "";
    const bool rgb =
        says == "truecolor" || says == "24bit" || tgetflag("RGB") > 0 || tgetflag("Tc") > 0;
    if (rgb)
        colour_depth = ColourDepth::RGB;
    else if (strings_[CAP_AF] && strings_[CAP_AB] && colour_count >= 256)
        colour_depth = ColourDepth::INDEXED;
    else if (fg_strings_[0] && bg_strings_[0])
        colour_depth = ColourDepth::BASIC;
    else
        colour_depth = ColourDepth::NONE;
}

std::string TermcapTerminal::modes_on() const {
    std::string out;
    auto add = [&](Capability cap) {
        if (strings_[cap]) out += *strings_[cap];
    };
    add(CAP_TI);
    add(CAP_IS);
    add(CAP_KS);
    out += PASTE_MODE_ON;
    if (mouse_capable_ && mouse_reporting()) out += MOUSE_MODE_ON;
    return out;
}

std::string TermcapTerminal::modes_off() const {
    std::string out;
    auto add = [&](Capability cap) {
        if (strings_[cap]) out += *strings_[cap];
    };
    // Mouse reporting may have been switched on since opening: always off.
    if (mouse_capable_) out += MOUSE_MODE_OFF;
    out += PASTE_MODE_OFF;
    if (fg_strings_[0]) add(CAP_OP);
    add(CAP_KE);
    add(CAP_TE);
    return out;
}

int TermcapTerminal::open() {
    std::string failure;
    if (!loaded_) {
        int rows = 0;
        int columns = 0;
        if (owns_tty_) tty_window_size(rows, columns);
        failure = load(std::getenv("TERM"), std::getenv("LINES"), std::getenv("COLUMNS"), rows,
                       columns, std::getenv("COLORTERM"));
    }
    if (failure.empty()) {
        set_reset_string(strings_[CAP_IS].value_or(""));
        // A way out taken while insert mode is on leaves it off too.
        set_restore_string((insert_mode_cost() >= 0 ? *strings_[CAP_EI] : std::string()) +
                           modes_off());
        if (owns_tty_ && raw_mode_on() != 0) failure = "Cannot open terminal\n";
    }
    if (!failure.empty()) {
        // Opened again after a child process, the editor has text to lose:
        // the caller decides.
        if (loaded_) return -1;
        std::fputs(failure.c_str(), stdout);
        std::fflush(stdout);
        std::exit(1);
    }
    loaded_ = true;
    open_ = true;
    mouse_on_ = mouse_capable_ && mouse_reporting();
    // The colours are unknown to a terminal just switched to another screen.
    current_fg = current_bg = -1;
    current_attr_ = PLAIN_ATTR;
    inserting_ = false;
    send_text(modes_on());
    key_open();
    return 0;
}

int TermcapTerminal::close() {
    if (!open_) return 0;
    end_insert_mode();
    open_ = false;
    mouse_on_ = false;
    send_text(modes_off());
    flush();
    if (owns_tty_) raw_mode_off();
    return 0;
}

void TermcapTerminal::key_open() {
    end_insert_mode();
    send(CAP_KS);
    flush();
}

void TermcapTerminal::key_close() {
    end_insert_mode();
    send(CAP_KE);
    flush();
}

void TermcapTerminal::set_mouse(bool on) {
    if (!open_ || !mouse_capable_ || on == mouse_on_) return;
    end_insert_mode();
    mouse_on_ = on;
    send_text(on ? MOUSE_MODE_ON : MOUSE_MODE_OFF);
    flush();
}

void TermcapTerminal::set_clipboard(std::string_view text) {
    if (!open_ || !clipboard_capable_) return;
    end_insert_mode();
    // The text travels base64-encoded, so no byte of it can end the sequence
    // or act on the terminal.
    std::string encoded(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL),
                        '\0');
    sodium_bin2base64(encoded.data(), encoded.size(),
                      reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(std::strlen(encoded.c_str()));
    send_text("\033]52;c;");
    send_text(encoded);
    send_text("\033\\");
    flush();
}

std::string TermcapTerminal::take_paste() {
    std::string text;
    text.swap(paste_);
    return text;
}

int TermcapTerminal::get_char() {
    flush();
    while (queue_.empty()) {
        for (int beeps = read_key_sequence(*input_, queue_, &paste_); beeps > 0; --beeps) beep();
        if (!queue_.empty()) break;
        // Bytes that made no key: a picture held back for them is drawn,
        // and their bell sounds, before the wait for the next key.
        if (held_back_ && input_->waiting() == 0) {
            held_back_ = false;
            user_seam.redisplay();
        }
        flush();
    }
    held_back_ = false;
    return queue_.take();
}

int TermcapTerminal::put_char(int c) {
    if (output_used_ == output_.size()) {
        // Each write ends on a whole character: the bytes of one cut by the
        // buffer's end go with the next write, for terminals that read the
        // bytes of a write as a whole.
        std::size_t keep = 0;
        while (keep < 4 && keep < output_used_ &&
               (static_cast<unsigned char>(output_[output_used_ - 1 - keep]) & 0xC0) == 0x80)
            ++keep;
        const bool lead = keep < output_used_ &&
                          static_cast<unsigned char>(output_[output_used_ - 1 - keep]) >= 0xC0;
        const bool continues = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        if (lead && continues && keep + 1 < output_used_) {
            ++keep;
            std::array<char, 4> tail{};
            std::memcpy(tail.data(), output_.data() + output_used_ - keep, keep);
            output_used_ -= keep;
            flush();
            std::memcpy(output_.data(), tail.data(), keep);
            output_used_ = keep;
        } else {
            flush();
        }
    }
    output_[output_used_++] = static_cast<char>(c);
    return 0;
}

int TermcapTerminal::flush() {
    if (output_used_ == 0) return 0;
    // A write cut short by a signal or a full line goes on with the rest:
    // a dropped part would leave the screen wrong, or half a character.
    std::size_t done = 0;
    bool failed = false;
    while (done < output_used_ && !failed) {
        ssize_t written = write(output_fd_, output_.data() + done, output_used_ - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{output_fd_, POLLOUT, 0};
            failed = poll(&p, 1, 1000) <= 0;
        } else {
            failed = true;
        }
    }
    output_used_ = 0;
    return failed ? 1 : 0;
}

int TermcapTerminal::move(int row, int col) {
    end_insert_mode();
    // Termcap takes the column first.
    if (strings_[CAP_CM]) send_string(tgoto(strings_[CAP_CM]->c_str(), col, row));
    return 0;
}

int TermcapTerminal::erase_eol() {
    end_insert_mode();
    send(CAP_CE);
    return 0;
}

int TermcapTerminal::erase_eop() {
    end_insert_mode();
    set_foreground(global_fg_color);
    set_background(global_bg_color);
    send(CAP_CL);
    return 0;
}

int TermcapTerminal::clear_desk() { return erase_eop(); }

void TermcapTerminal::beep() { put_char(7); }

int TermcapTerminal::reverse(int state) {
    if (state != 0) {
        send(CAP_SO);
        return 0;
    }
    send(CAP_SE);
    // Ending standout may have reset the colours too: send them again.
    int fg = current_fg;
    int bg = current_bg;
    current_fg = -1;
    current_bg = -1;
    set_foreground(fg);
    set_background(bg);
    return 0;
}

int TermcapTerminal::set_attributes(const CellAttr& attr) {
    if (attr == current_attr_) return 0;
    if (attr.at_most_reverse() && current_attr_.at_most_reverse()) {
        current_attr_ = attr;
        return reverse(attr.reverse() ? 1 : 0);
    }
    // The same styles in other colours: only the colours that differ are
    // sent. A cell colour given up for the row's is the row's sent again.
    const bool fg_back = attr.fg.is_default() && attr.fg != current_attr_.fg;
    const bool bg_back = attr.bg.is_default() && attr.bg != current_attr_.bg;
    if (attr.style == current_attr_.style && !attr.at_most_reverse() &&
        !current_attr_.at_most_reverse() && (!fg_back || current_fg >= 0) &&
        (!bg_back || current_bg >= 0)) {
        if (fg_back || bg_back) {
            const int fg = current_fg;
            const int bg = current_bg;
            if (fg_back) current_fg = -1;
            if (bg_back) current_bg = -1;
            set_foreground(fg);
            set_background(bg);
        }
        // Giving the row's colours back may have sent both defaults at once.
        if (attr.fg != current_attr_.fg || bg_back) send_cell_colour(attr.fg, true);
        if (attr.bg != current_attr_.bg || fg_back) send_cell_colour(attr.bg, false);
        current_attr_ = attr;
        return 0;
    }
    // Anything more starts from no attribute at all, in the row's colours:
    // from plain text that is where the terminal is already.
    const int fg = current_fg;
    const int bg = current_bg;
    if (current_attr_.plain()) {
        // Nothing to end.
    } else if (strings_[CAP_ME]) {
        send(CAP_ME);
        // A reset that ends every attribute gives the default colours too.
        if (me_gives_default_colours_) {
            current_fg = fg >= 0 && fg_default_is_op_ ? 7 : -1;
            current_bg = bg >= 0 && bg_default_is_op_ ? 0 : -1;
        } else {
            current_fg = current_bg = -1;
        }
    } else {
        if (current_attr_.reverse()) send(CAP_SE);
        current_fg = current_bg = -1;
    }
    set_foreground(fg);
    set_background(bg);
    current_attr_ = attr;
    if ((attr.style & STYLE_BOLD) && (styles_available & STYLE_BOLD)) send(CAP_MD);
    if ((attr.style & STYLE_ITALIC) && (styles_available & STYLE_ITALIC)) send(CAP_ZH);
    if ((attr.style & STYLE_UNDERLINE) && (styles_available & STYLE_UNDERLINE)) send(CAP_US);
    // Reverse video alone is standout, which "se" ends when the next cell
    // wants reverse video alone no more.
    if (attr.reverse() && reverse_video_available) {
        if (strings_[CAP_MR] && strings_[CAP_ME] && !attr.at_most_reverse())
            send(CAP_MR);
        else
            send(CAP_SO);
    }
    send_cell_colour(attr.fg, true);
    send_cell_colour(attr.bg, false);
    return 0;
}

void TermcapTerminal::send_cell_colour(const Colour& colour, bool foreground) {
    switch (colour.kind) {
        case ColourKind::DEFAULT:
            return;
        case ColourKind::BASIC: {
            const auto& strings = foreground ? fg_strings_ : bg_strings_;
            if (strings[static_cast<std::size_t>(colour.number() & 15)])
                send_text(*strings[static_cast<std::size_t>(colour.number() & 15)]);
            return;
        }
        case ColourKind::INDEXED: {
            if (colour_depth < ColourDepth::INDEXED) return;
            const auto& cap = strings_[foreground ? CAP_AF : CAP_AB];
            if (!cap) return;
            const char* s = tgoto(cap->c_str(), 0, colour.number());
            if (s != nullptr && std::string_view(s) != "OOPS") send_string(s);
            return;
        }
        case ColourKind::RGB:
            if (colour_depth < ColourDepth::RGB) return;
            send_text("\x1b[" + std::string(foreground ? "38" : "48") + ";2;" +
                      std::to_string(colour.r) + ";" + std::to_string(colour.g) + ";" +
                      std::to_string(colour.b) + "m");
            return;
    }
}

std::string TermcapTerminal::repeated(Capability with_count, Capability single, int n) const {
    if (n <= 0) return {};
    if (strings_[with_count] && (n > 1 || !strings_[single])) {
        const char* s = tgoto(strings_[with_count]->c_str(), 0, n);
        if (s != nullptr && std::string_view(s) != "OOPS") return s;
    }
    if (!strings_[single]) return {};
    std::string out;
    for (int i = 0; i < n; ++i) out += *strings_[single];
    return out;
}

std::string TermcapTerminal::moved_to(int row, int col) const {
    if (!strings_[CAP_CM]) return {};
    const char* s = tgoto(strings_[CAP_CM]->c_str(), col, row);
    return s != nullptr ? std::string(s) : std::string();
}

int TermcapTerminal::insert_cells_cost(int n) {
    const std::string s = repeated(CAP_IC, CAP_IC1, n);
    return s.empty() ? -1 : static_cast<int>(s.size());
}

void TermcapTerminal::insert_cells(int n) {
    end_insert_mode();
    send_string(repeated(CAP_IC, CAP_IC1, n).c_str());
}

int TermcapTerminal::delete_cells_cost(int n) {
    const std::string s = repeated(CAP_DC, CAP_DC1, n);
    return s.empty() ? -1 : static_cast<int>(s.size());
}

void TermcapTerminal::delete_cells(int n) {
    end_insert_mode();
    send_string(repeated(CAP_DC, CAP_DC1, n).c_str());
}

int TermcapTerminal::insert_mode_cost() {
    // A terminal that wants a string or padding with each character
    // inserted gets its cells inserted otherwise.
    if (!strings_[CAP_IM] || !strings_[CAP_EI] || strings_[CAP_IC1] || strings_[CAP_IP]) return -1;
    return static_cast<int>(strings_[CAP_IM]->size());
}

void TermcapTerminal::start_insert_mode() {
    if (inserting_ || insert_mode_cost() < 0) return;
    send(CAP_IM);
    inserting_ = true;
}

void TermcapTerminal::end_insert_mode() {
    if (!inserting_) return;
    inserting_ = false;
    send(CAP_EI);
}

// The scroll region is set around the rows, they scroll, and the region is
// the whole screen again; setting it leaves the cursor anywhere.
std::string TermcapTerminal::region_shift(int top, int bottom, int n) const {
    if (!strings_[CAP_CS] || !strings_[CAP_CM]) return {};
    const int count = n > 0 ? n : -n;
    const std::string scroll =
        n > 0 ? repeated(CAP_SR, CAP_SR1, count) : repeated(CAP_SF, CAP_SF1, count);
    if (scroll.empty()) return {};
    std::string out = tgoto(strings_[CAP_CS]->c_str(), bottom, top);
    out += moved_to(n > 0 ? top : bottom, 0);
    out += scroll;
    out += tgoto(strings_[CAP_CS]->c_str(), max_last_row, 0);
    return out;
}

// Rows deleted where rows are to go and inserted where they are to come,
// so that the rows below `bottom` end where they were.
std::string TermcapTerminal::line_shift(int top, int bottom, int n) const {
    if (!strings_[CAP_CM]) return {};
    const int count = n > 0 ? n : -n;
    const std::string insert = repeated(CAP_AL, CAP_AL1, count);
    const std::string remove = repeated(CAP_DL, CAP_DL1, count);
    if (insert.empty() || remove.empty()) return {};
    const bool last = bottom >= max_last_row;
    std::string out;
    if (n > 0) {
        if (!last) out += moved_to(bottom - count + 1, 0) + remove;
        out += moved_to(top, 0) + insert;
    } else {
        out += moved_to(top, 0) + remove;
        if (!last) out += moved_to(bottom - count + 1, 0) + insert;
    }
    return out;
}

int TermcapTerminal::shift_rows_cost(int top, int bottom, int n) {
    if (n == 0 || top < 0 || bottom > max_last_row || bottom - top + 1 <= (n > 0 ? n : -n))
        return -1;
    const std::string region = region_shift(top, bottom, n);
    const std::string lines = line_shift(top, bottom, n);
    if (region.empty() && lines.empty()) return -1;
    if (region.empty()) return static_cast<int>(lines.size());
    if (lines.empty()) return static_cast<int>(region.size());
    return static_cast<int>(std::min(region.size(), lines.size()));
}

void TermcapTerminal::shift_rows(int top, int bottom, int n) {
    if (shift_rows_cost(top, bottom, n) < 0) return;
    end_insert_mode();
    const std::string region = region_shift(top, bottom, n);
    const std::string lines = line_shift(top, bottom, n);
    const bool by_region = !region.empty() && (lines.empty() || region.size() <= lines.size());
    // Sent piece by piece, so that any padding in the strings is kept.
    const int count = n > 0 ? n : -n;
    auto move_to = [&](int row) { send_string(tgoto(strings_[CAP_CM]->c_str(), 0, row)); };
    if (by_region) {
        send_string(tgoto(strings_[CAP_CS]->c_str(), bottom, top));
        move_to(n > 0 ? top : bottom);
        send_string(n > 0 ? repeated(CAP_SR, CAP_SR1, count).c_str()
                          : repeated(CAP_SF, CAP_SF1, count).c_str());
        send_string(tgoto(strings_[CAP_CS]->c_str(), max_last_row, 0));
        return;
    }
    const bool last = bottom >= max_last_row;
    if (n > 0) {
        if (!last) {
            move_to(bottom - count + 1);
            send_string(repeated(CAP_DL, CAP_DL1, count).c_str());
        }
        move_to(top);
        send_string(repeated(CAP_AL, CAP_AL1, count).c_str());
    } else {
        move_to(top);
        send_string(repeated(CAP_DL, CAP_DL1, count).c_str());
        if (!last) {
            move_to(bottom - count + 1);
            send_string(repeated(CAP_AL, CAP_AL1, count).c_str());
        }
    }
}

int TermcapTerminal::move_cost(int row, int col) {
    return static_cast<int>(moved_to(row, col).size());
}

bool TermcapTerminal::carriage_return() {
    if (!strings_[CAP_CR] && no_carriage_return_) return false;
    end_insert_mode();
    if (strings_[CAP_CR])
        send(CAP_CR);
    else
        put_char('\r');
    return true;
}

int TermcapTerminal::resolution(int) { return FALSE; }

int TermcapTerminal::set_foreground(int color) {
    if (color == current_fg || color < 0 || color > 15) return 0;
    if (!fg_strings_[0]) return 0;
    if (color == 7 && fg_default_is_op_) {
        // The default colours come back together: the background is sent again.
        send(CAP_OP);
        current_fg = color;
        int bg = current_bg;
        current_bg = -1;
        if (bg >= 0 && !(bg == 0 && bg_default_is_op_)) {
            set_background(bg);
        } else {
            current_bg = bg_default_is_op_ ? 0 : -1;
        }
        return 0;
    }
    if (fg_strings_[color]) send_text(*fg_strings_[color]);
    current_fg = color;
    return 0;
}

int TermcapTerminal::set_background(int color) {
    if (color == current_bg || color < 0 || color > 15) return 0;
    // The foreground's first string says whether the terminal has colours at all.
    if (!fg_strings_[0]) return 0;
    if (color == 0 && bg_default_is_op_) {
        send(CAP_OP);
        current_bg = color;
        int fg = current_fg;
        current_fg = -1;
        if (fg >= 0 && !(fg == 7 && fg_default_is_op_)) {
            set_foreground(fg);
        } else {
            current_fg = fg_default_is_op_ ? 7 : -1;
        }
        return 0;
    }
    if (bg_strings_[color]) send_text(*bg_strings_[color]);
    current_bg = color;
    return 0;
}

int TermcapTerminal::typeahead() {
    int waiting = queue_.empty() ? input_->waiting() : 1;
    // Whoever asked may now hold its picture back for the keys to come.
    if (waiting != 0) held_back_ = true;
    return waiting;
}

void TermcapTerminal::set_color_string(int number, std::string_view text) {
    if (number < 0 || number > 15) return;
    if (number < 8) {
        strings_[CAP_C0 + number] = std::string(text);
        fg_strings_[number] = fg_strings_[number + 8] = std::string(text);
        if (number == 7) fg_default_is_op_ = false;
    } else {
        strings_[CAP_D0 + number - 8] = std::string(text);
        bg_strings_[number - 8] = bg_strings_[number] = std::string(text);
        if (number == 8) bg_default_is_op_ = false;
    }
}

std::string_view TermcapTerminal::pending_output() const {
    return std::string_view(output_.data(), output_used_);
}

void TermcapTerminal::send(Capability cap) {
    if (strings_[cap]) send_string(strings_[cap]->c_str());
}

void TermcapTerminal::send_text(std::string_view text) {
    for (char c : text) put_char(static_cast<unsigned char>(c));
}

void TermcapTerminal::send_string(const char* text) {
    if (text == nullptr) return;
    sending_terminal = this;
    tputs(text, 1, send_byte);
}

int set_palette(std::string& text) {
    constexpr std::string_view KEYMAP = "KEYMAP ";
    constexpr std::string_view CLRMAP = "CLRMAP ";
    bool keymap = text.starts_with(KEYMAP);
    if (!keymap && !text.starts_with(CLRMAP)) return 0;

    std::size_t space = text.find(' ', KEYMAP.size());
    if (space == std::string::npos) return 1;
    std::string word = text.substr(KEYMAP.size(), space - KEYMAP.size());
    std::string field = text.substr(space + 1);
    text.resize(space);
    if (field.empty()) return 1;

    if (keymap) {
        add_key_sequence(field, text_to_key(word));
        return 0;
    }
    int number = to_int(word);
    if (number < 0 || number > 15) return 1;
    if (auto* driver = dynamic_cast<TermcapTerminal*>(term))
        driver->set_color_string(number, field);
    return 0;
}

}  // namespace kelva
