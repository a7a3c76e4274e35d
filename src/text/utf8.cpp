// The Unicode data (grapheme rules, widths, categories, case mappings) comes
// from utf8proc; the decoding is done here, strictly, so that overlong forms,
// surrogates and values past U+10FFFF stay the single bytes they are.
//
// Most text is ASCII, and a boundary always falls between two ASCII bytes, so
// the walks below look at the next byte first and only decode when either
// side is not ASCII.
#include "text/utf8.h"

#include <langinfo.h>
#include <utf8proc.h>

#include <clocale>
#include <cstring>

#include "text/chars.h"
#include "text/columns.h"
#include "text/state.h"

namespace kelva {

bool utf8_mode = false;

namespace {

inline unsigned char byte(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

const utf8proc_property_t* property(char32_t cp) {
    return utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
}

int boundclass(char32_t cp) { return property(cp)->boundclass; }

// A code point, or a byte that is not valid UTF-8 (len 0 from decode_utf8).
struct Unit {
    char32_t cp;
    int len;  // bytes; 0 marks an invalid byte, which is one byte long
};

// The unit that ends at `at` (> 0) and where it starts.
Unit unit_before(std::string_view text, std::size_t at, std::size_t& start) {
    unsigned char last = byte(text, at - 1);
    if (is_continuation(last)) {
        for (std::size_t k = 2; k <= 4 && k <= at; ++k) {
            unsigned char b = byte(text, at - k);
            if (is_continuation(b)) continue;
            char32_t cp = 0;
            if (decode_utf8(text, at - k, cp) == static_cast<int>(k)) {
                start = at - k;
                return {cp, static_cast<int>(k)};
            }
            break;
        }
    }
    start = at - 1;
    char32_t cp = last;
    return {cp, last < 0x80 ? 1 : 0};
}

// Classes that may join the unit before them into one cluster.
bool may_join_before(int bc) {
    switch (bc) {
        case UTF8PROC_BOUNDCLASS_EXTEND:
        case UTF8PROC_BOUNDCLASS_ZWJ:
        case UTF8PROC_BOUNDCLASS_SPACINGMARK:
        case UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR:
        case UTF8PROC_BOUNDCLASS_L:
        case UTF8PROC_BOUNDCLASS_V:
        case UTF8PROC_BOUNDCLASS_T:
        case UTF8PROC_BOUNDCLASS_LV:
        case UTF8PROC_BOUNDCLASS_LVT:
        case UTF8PROC_BOUNDCLASS_E_MODIFIER:
            return true;
        default:
            return false;
    }
}

// Classes that may join the unit after them into one cluster.
bool may_join_after(int bc) {
    switch (bc) {
        case UTF8PROC_BOUNDCLASS_PREPEND:
        case UTF8PROC_BOUNDCLASS_ZWJ:
        case UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR:
        case UTF8PROC_BOUNDCLASS_L:
        case UTF8PROC_BOUNDCLASS_V:
        case UTF8PROC_BOUNDCLASS_LV:
        case UTF8PROC_BOUNDCLASS_E_ZWG:
            return true;
        default:
            return false;
    }
}

bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Categories a terminal cannot be trusted to draw: controls, format
// characters (bidirectional overrides among them), surrogates, unassigned
// code points and the line and paragraph separators.
bool is_undrawable(char32_t cp) {
    switch (property(cp)->category) {
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
            return true;
        default:
            return false;
    }
}

const char HEX_DIGITS[] = "0123456789ABCDEF";

// Code points are written with at least four hexadecimal digits.
int code_point_digits(char32_t cp) { return cp > 0xFFFFF ? 6 : cp > 0xFFFF ? 5 : 4; }

void append_hex(std::string& out, std::uint32_t v, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += HEX_DIGITS[(v >> shift) & 0xF];
}

// The caret pair of a control byte.
int caret_form(unsigned char c, std::string* out) {
    if (out) {
        *out += '^';
        *out += static_cast<char>(c ^ 0x40);
    }
    return 2;
}

// A byte of 128 or more that is not drawn as itself.
int high_byte_form(unsigned char c, std::string* out) {
    if (disphigh) {
        // "^!" and then the 7-bit character, a tab and a control as a caret pair.
        if (out) *out += "^!";
        unsigned char low = c - 128;
        if (is_control_byte(low)) return 2 + caret_form(low, out);
        if (out) *out += static_cast<char>(low);
        return 3;
    }
    if (out) {
        *out += "\\x";
        append_hex(*out, c, 2);
    }
    return 4;
}

int escaped_code_points(std::string_view ch, std::string* out) {
    int columns = 0;
    for (std::size_t i = 0; i < ch.size();) {
        char32_t cp = 0;
        int len = decode_utf8(ch, i, cp);
        if (len == 0) {
            columns += high_byte_form(byte(ch, i), out);
            ++i;
            continue;
        }
        int digits = code_point_digits(cp);
        if (out) {
            *out += "<U+";
            append_hex(*out, static_cast<std::uint32_t>(cp), digits);
            *out += '>';
        }
        columns += digits + 4;
        i += static_cast<std::size_t>(len);
    }
    return columns;
}

}  // namespace

void init_utf8_mode() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    utf8_mode = codeset != nullptr &&
                (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

bool utf8_mode_on() { return utf8_mode; }

void set_utf8_mode(bool on) { utf8_mode = on; }

void reset_utf8_state() { utf8_mode = false; }

const StateReset utf8_state_reset{Floor::TEXT, "utf8", reset_utf8_state};

int decode_utf8(std::string_view text, std::size_t at, char32_t& cp) {
    const std::size_t left = text.size() - at;
    unsigned char b0 = byte(text, at);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    cp = b0;
    int len;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        min = 0x80;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        min = 0x800;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        min = 0x10000;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (left < static_cast<std::size_t>(len)) {
        cp = b0;
        return 0;
    }
    for (int k = 1; k < len; ++k) {
        unsigned char b = byte(text, at + static_cast<std::size_t>(k));
        if (!is_continuation(b)) {
            cp = b0;
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = b0;
        return 0;
    }
    return len;
}

int encode_utf8(char32_t cp, char* out) {
    utf8proc_uint8_t buffer[4];
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buffer);
    std::memcpy(out, buffer, static_cast<std::size_t>(n));
    return static_cast<int>(n);
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (byte(text, i) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        int len = decode_utf8(text, i, cp);
        if (len == 0) return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

namespace {

// Where the cluster that begins with the code point cp (len bytes at `at`)
// ends; the widths of its code points are added to columns. Most pairs of
// code points cannot join at all, which their classes tell without asking
// the full rules.
std::size_t extend_cluster(std::string_view text, std::size_t at, char32_t cp, int len,
                           int& columns) {
    const std::size_t size = text.size();
    const utf8proc_property_t* first = property(cp);
    columns += first->charwidth;
    int prev_class = first->boundclass;
    char32_t prev = cp;
    std::size_t pos = at + static_cast<std::size_t>(len);
    utf8proc_int32_t state = 0;
    while (pos < size) {
        unsigned char nb = byte(text, pos);
        // Only a prepended mark joins what follows it when that is ASCII.
        if (nb < 0x80 && (prev_class != UTF8PROC_BOUNDCLASS_PREPEND || is_control_byte(nb))) break;
        char32_t next = 0;
        int next_len = decode_utf8(text, pos, next);
        if (next_len == 0) break;
        const utf8proc_property_t* p = property(next);
        if (!may_join_before(p->boundclass) && !may_join_after(prev_class)) break;
        if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev),
                                             static_cast<utf8proc_int32_t>(next), &state))
            break;
        columns += p->charwidth;
        prev = next;
        prev_class = p->boundclass;
        pos += static_cast<std::size_t>(next_len);
    }
    return pos;
}

}  // namespace

std::size_t next_cluster(std::string_view text, std::size_t at) {
    const std::size_t size = text.size();
    unsigned char b = byte(text, at);
    if (b < 0x80) {
        // A control stands alone, and nothing joins two ASCII bytes.
        if (at + 1 == size || byte(text, at + 1) < 0x80 || is_control_byte(b)) return at + 1;
    }
    char32_t cp = 0;
    int len = decode_utf8(text, at, cp);
    if (len == 0) return at + 1;
    int columns = 0;
    return extend_cluster(text, at, cp, len, columns);
}

std::size_t previous_cluster(std::string_view text, std::size_t at) {
    unsigned char last = byte(text, at - 1);
    if (last < 0x80 && (at == 1 || byte(text, at - 2) < 0x80 || is_control_byte(last)))
        return at - 1;
    // Back to a place where a cluster surely begins, then forward from there.
    std::size_t start = 0;
    Unit u = unit_before(text, at, start);
    while (start > 0) {
        std::size_t before_start = 0;
        Unit before = unit_before(text, start, before_start);
        bool sure = u.len == 0 || before.len == 0 ||
                    (u.cp < 0x80 && is_control_byte(static_cast<unsigned char>(u.cp))) ||
                    (before.cp < 0x80 && is_control_byte(static_cast<unsigned char>(before.cp))) ||
                    (!may_join_before(boundclass(u.cp)) && !may_join_after(boundclass(before.cp)));
        if (sure) break;
        u = before;
        start = before_start;
    }
    std::size_t pos = start;
    for (;;) {
        std::size_t end = next_cluster(text, pos);
        if (end >= at) return pos;
        pos = end;
    }
}

bool is_char_boundary(std::string_view text, std::size_t at) {
    if (!utf8_mode || at == 0 || at >= text.size()) return true;
    if (is_continuation(byte(text, at))) {
        for (std::size_t k = 1; k <= 3 && k <= at; ++k) {
            if (is_continuation(byte(text, at - k))) continue;
            char32_t cp = 0;
            if (decode_utf8(text, at - k, cp) > static_cast<int>(k)) return false;
            break;
        }
    }
    return next_cluster(text, previous_cluster(text, at)) == at;
}

std::size_t next_char(std::string_view text, std::size_t at) {
    return utf8_mode ? next_cluster(text, at) : at + 1;
}

std::size_t previous_char(std::string_view text, std::size_t at) {
    return utf8_mode ? previous_cluster(text, at) : at - 1;
}

std::size_t count_chars(std::string_view text) {
    if (!utf8_mode) return text.size();
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); i = next_cluster(text, i)) ++n;
    return n;
}

std::int32_t next_char_offset(const TextLine* line, std::int32_t offset) {
    if (offset >= line->used) return offset;
    if (!utf8_mode) return offset + 1;
    return static_cast<std::int32_t>(
        next_cluster(line_text(line), static_cast<std::size_t>(offset)));
}

std::int32_t previous_char_offset(const TextLine* line, std::int32_t offset) {
    if (offset <= 0) return offset;
    if (!utf8_mode) return offset - 1;
    return static_cast<std::int32_t>(
        previous_cluster(line_text(line), static_cast<std::size_t>(offset)));
}

std::string_view char_at(const TextLine* line, std::int32_t offset) {
    if (offset >= line->used) return {};
    std::int32_t end = next_char_offset(line, offset);
    return {line->text() + offset, static_cast<std::size_t>(end - offset)};
}

bool code_point_of(std::string_view ch, char32_t& cp) {
    if (ch.empty()) {
        cp = 0;
        return false;
    }
    if (!utf8_mode) {
        cp = byte(ch, 0);
        return false;
    }
    return decode_utf8(ch, 0, cp) > 0;
}

int character_code(std::string_view ch) {
    char32_t cp = 0;
    if (code_point_of(ch, cp)) return static_cast<int>(cp);
    return ch.empty() ? 0 : byte(ch, 0);
}

std::string character_of_code(int code) {
    char out[4];
    if (utf8_mode && code >= 0x80) {
        int n = encode_utf8(static_cast<char32_t>(code), out);
        if (n > 0) return std::string(out, static_cast<std::size_t>(n));
    }
    return std::string(1, static_cast<char>(code & 0xFF));
}

std::string code_point_text(char32_t cp) {
    std::string out = "U+";
    append_hex(out, static_cast<std::uint32_t>(cp), code_point_digits(cp));
    return out;
}

int utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

int visible_form(std::string_view ch, std::string* out, bool& raw) {
    raw = false;
    if (ch.empty()) return 0;
    unsigned char c = byte(ch, 0);
    if (ch.size() == 1) {
        if (is_control_byte(c)) return caret_form(c, out);
        if (c < 0x80 || (!utf8_mode && c >= 0xA0 && !disphigh)) {
            raw = true;
            if (out) *out += static_cast<char>(c);
            return 1;
        }
        return high_byte_form(c, out);
    }
    char32_t cp = 0;
    if (decode_utf8(ch, 0, cp) == 0) return escaped_code_points(ch, out);
    if (is_undrawable(cp)) return escaped_code_points(ch, out);
    int columns = 0;
    for (std::size_t i = 0; i < ch.size();) {
        char32_t u = 0;
        int len = decode_utf8(ch, i, u);
        if (len == 0) return escaped_code_points(ch, out);
        columns += utf8proc_charwidth(static_cast<utf8proc_int32_t>(u));
        i += static_cast<std::size_t>(len);
    }
    raw = true;
    if (columns == 0) {
        // A mark with nothing to sit on is drawn over a space.
        if (out) *out += ' ';
        columns = 1;
    }
    if (out) out->append(ch);
    return columns > 2 ? 2 : columns;
}

int char_columns(std::string_view ch) {
    if (ch.size() == 1) {
        unsigned char c = byte(ch, 0);
        if (c >= 0x20 && c < 0x7F) return 1;
    }
    bool raw = false;
    return visible_form(ch, nullptr, raw);
}

CharMeasure measure_char(std::string_view text, std::size_t at) {
    const unsigned char b = byte(text, at);
    if (is_control_byte(b)) return {at + 1, 2, false};
    char32_t cp = 0;
    int len = decode_utf8(text, at, cp);
    if (len == 0) return {at + 1, high_byte_form(b, nullptr), false};
    int columns = 0;
    std::size_t end = extend_cluster(text, at, cp, len, columns);
    if (b < 0x80 && end == at + 1) return {end, 1, true};
    if (is_undrawable(cp))
        return {end, escaped_code_points(text.substr(at, end - at), nullptr), false};
    if (columns == 0) return {end, 1, true, true};
    return {end, columns > 2 ? 2 : columns, true};
}

std::string escaped_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool raw = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = next_char(text, i);
        visible_form(text.substr(i, end - i), &out, raw);
        i = end;
    }
    return out;
}

std::size_t escape_into(std::string_view text, char* out, std::size_t room) {
    std::size_t used = 0;
    auto put = [&](const char* bytes, std::size_t n) {
        if (n > room - used) return false;
        std::memcpy(out + used, bytes, n);
        used += n;
        return true;
    };
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = byte(text, i);
        char form[16];
        std::size_t n = 0;
        std::size_t len = 1;
        char32_t cp = 0;
        int valid = utf8_mode ? decode_utf8(text, i, cp) : (c < 0x80 ? 1 : 0);
        if (is_control_byte(c)) {
            form[n++] = '^';
            form[n++] = static_cast<char>(c ^ 0x40);
        } else if (c < 0x80 || (!utf8_mode && c >= 0xA0)) {
            form[n++] = static_cast<char>(c);
        } else if (valid > 1 && !is_undrawable(cp)) {
            len = static_cast<std::size_t>(valid);
            std::memcpy(form, text.data() + i, len);
            n = len;
        } else if (valid > 1) {
            len = static_cast<std::size_t>(valid);
            int digits = code_point_digits(cp);
            form[n++] = '<';
            form[n++] = 'U';
            form[n++] = '+';
            for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
                form[n++] = HEX_DIGITS[(cp >> shift) & 0xF];
            form[n++] = '>';
        } else {
            form[n++] = '\\';
            form[n++] = 'x';
            form[n++] = HEX_DIGITS[c >> 4];
            form[n++] = HEX_DIGITS[c & 0xF];
        }
        if (!put(form, n)) break;
        i += len;
    }
    return used;
}

bool is_unicode_word_char(std::string_view ch) {
    if (!utf8_mode || ch.empty() || byte(ch, 0) < 0x80) return false;
    char32_t cp = 0;
    if (decode_utf8(ch, 0, cp) == 0) return false;
    switch (property(cp)->category) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
    }
}

bool convert_case(std::string_view ch, bool to_upper_case, std::string& out) {
    if (ch.empty()) return false;
    unsigned char c = byte(ch, 0);
    if (ch.size() == 1 && (c < 0x80 || !utf8_mode)) {
        bool change = to_upper_case ? is_lower(c) : is_upper(c);
        if (!change) return false;
        out += static_cast<char>(to_upper_case ? to_upper(c) : to_lower(c));
        return true;
    }
    // Only the first code point changes case: the marks after it stay.
    char32_t cp = 0;
    int len = decode_utf8(ch, 0, cp);
    if (len == 0) return false;
    auto u = static_cast<utf8proc_int32_t>(cp);
    utf8proc_int32_t mapped = to_upper_case ? utf8proc_toupper(u) : utf8proc_tolower(u);
    // Sharp s has no simple upper case; its capital is a letter of its own.
    if (cp == 0xDF) mapped = u;
    if (mapped == u) return false;
    char buffer[4];
    int n = encode_utf8(static_cast<char32_t>(mapped), buffer);
    if (n == 0) return false;
    out.append(buffer, static_cast<std::size_t>(n));
    out.append(ch.substr(static_cast<std::size_t>(len)));
    return true;
}

char32_t fold_case(char32_t cp) {
    if (cp < 0x80) return static_cast<char32_t>(to_lower(static_cast<int>(cp)));
    auto u = static_cast<utf8proc_int32_t>(cp);
    return static_cast<char32_t>(utf8proc_tolower(utf8proc_toupper(u)));
}

char32_t upper_case_of(char32_t cp) {
    if (cp == 0xDF) return cp;
    return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
}

char32_t lower_case_of(char32_t cp) {
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

}  // namespace kelva
