#include "syntax/xml.h"

#include <cstdint>

#include "text/utf8.h"

namespace kelva {

const std::string* XmlElement::attribute(std::string_view key) const {
    for (const auto& [k, v] : attributes)
        if (k == key) return &v;
    return nullptr;
}

std::string XmlElement::attribute_or(std::string_view key, std::string_view fallback) const {
    const std::string* v = attribute(key);
    return v != nullptr ? *v : std::string(fallback);
}

const XmlElement* XmlElement::child(std::string_view child_name) const {
    for (const XmlElement& c : children)
        if (c.name == child_name) return &c;
    return nullptr;
}

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    XmlDocument read() {
        XmlDocument doc;
        skip_misc();
        if (at_end() || peek() != '<') {
            doc.error = "no root element";
            return doc;
        }
        if (!element(doc.root, 0)) {
            doc.error = error_.empty() ? "damaged document" : error_;
            doc.error += " near byte " + std::to_string(pos_);
        }
        return doc;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
    std::string error_;

    bool at_end() const { return pos_ >= s_.size(); }
    char peek() const { return at_end() ? '\0' : s_[pos_]; }
    bool starts(std::string_view what) const { return s_.substr(pos_).starts_with(what); }
    bool fail(const char* why) {
        if (error_.empty()) error_ = why;
        return false;
    }
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skip_space() {
        while (!at_end() && is_space(s_[pos_])) ++pos_;
    }
    bool skip_past(std::string_view end) {
        std::size_t at = s_.find(end, pos_);
        if (at == std::string_view::npos) {
            pos_ = s_.size();
            return false;
        }
        pos_ = at + end.size();
        return true;
    }

    // Comments, processing instructions, the declaration and the document
    // type between elements.
    bool skip_misc() {
        for (;;) {
            skip_space();
            if (starts("<!--")) {
                if (!skip_past("-->")) return fail("unended comment");
            } else if (starts("<?")) {
                if (!skip_past("?>")) return fail("unended processing instruction");
            } else if (starts("<!DOCTYPE")) {
                // An internal subset in brackets may hold ">" of its own.
                int depth = 0;
                for (; !at_end(); ++pos_) {
                    if (s_[pos_] == '[') ++depth;
                    if (s_[pos_] == ']') --depth;
                    if (s_[pos_] == '>' && depth <= 0) break;
                }
                if (at_end()) return fail("unended document type");
                ++pos_;
            } else {
                return true;
            }
        }
    }

    static bool is_name_char(char c) {
        return !is_space(c) && c != '=' && c != '>' && c != '/' && c != '<' && c != '"' &&
               c != '\'' && c != '\0';
    }

    std::string name() {
        std::size_t start = pos_;
        while (!at_end() && is_name_char(s_[pos_])) ++pos_;
        return std::string(s_.substr(start, pos_ - start));
    }

    // Appends text with its entities expanded; an unknown entity stays as
    // it is written.
    void append_decoded(std::string_view raw, std::string& out) {
        for (std::size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (c != '&') {
                out += c;
                continue;
            }
            std::size_t semi = raw.find(';', i);
            if (semi == std::string_view::npos || semi - i > 12) {
                out += c;
                continue;
            }
            std::string_view ent = raw.substr(i + 1, semi - i - 1);
            std::string piece;
            if (ent == "lt")
                piece = "<";
            else if (ent == "gt")
                piece = ">";
            else if (ent == "amp")
                piece = "&";
            else if (ent == "quot")
                piece = "\"";
            else if (ent == "apos")
                piece = "'";
            else if (ent.size() > 1 && ent[0] == '#') {
                std::uint32_t cp = 0;
                bool hex = ent[1] == 'x' || ent[1] == 'X';
                bool good = ent.size() > (hex ? 2u : 1u);
                for (std::size_t k = hex ? 2 : 1; k < ent.size() && good; ++k) {
                    char d = ent[k];
                    std::uint32_t v;
                    if (d >= '0' && d <= '9')
                        v = static_cast<std::uint32_t>(d - '0');
                    else if (hex && d >= 'a' && d <= 'f')
                        v = static_cast<std::uint32_t>(d - 'a' + 10);
                    else if (hex && d >= 'A' && d <= 'F')
                        v = static_cast<std::uint32_t>(d - 'A' + 10);
                    else
                        good = false;
                    if (good) cp = cp * (hex ? 16 : 10) + v;
                    if (cp > 0x10FFFF) good = false;
                }
                char buf[4];
                int n = good ? encode_utf8(cp, buf) : 0;
                if (n > 0 && cp != 0) piece.assign(buf, static_cast<std::size_t>(n));
            }
            if (piece.empty()) {
                out += c;
                continue;
            }
            out += piece;
            i = semi;
        }
    }

    bool attributes(XmlElement& e) {
        for (;;) {
            skip_space();
            if (at_end()) return fail("unended tag");
            char c = peek();
            if (c == '>' || c == '/') return true;
            std::string key = name();
            if (key.empty()) return fail("bad attribute");
            skip_space();
            if (peek() != '=') return fail("attribute without a value");
            ++pos_;
            skip_space();
            char quote = peek();
            if (quote != '"' && quote != '\'') return fail("unquoted attribute value");
            ++pos_;
            std::size_t end = s_.find(quote, pos_);
            if (end == std::string_view::npos) return fail("unended attribute value");
            std::string value;
            append_decoded(s_.substr(pos_, end - pos_), value);
            pos_ = end + 1;
            e.attributes.emplace_back(std::move(key), std::move(value));
        }
    }

    bool element(XmlElement& e, int depth) {
        if (depth > XML_MAX_DEPTH) return fail("elements nested too deeply");
        ++pos_;  // '<'
        e.name = name();
        if (e.name.empty()) return fail("element without a name");
        if (!attributes(e)) return false;
        if (peek() == '/') {
            ++pos_;
            if (peek() != '>') return fail("bad empty element");
            ++pos_;
            return true;
        }
        ++pos_;  // '>'
        for (;;) {
            if (at_end()) return fail("unended element");
            if (starts("</")) {
                pos_ += 2;
                std::string closing = name();
                skip_space();
                if (closing != e.name || peek() != '>') return fail("mismatched end tag");
                ++pos_;
                return true;
            }
            if (starts("<!--")) {
                if (!skip_past("-->")) return fail("unended comment");
            } else if (starts("<![CDATA[")) {
                pos_ += 9;
                std::size_t end = s_.find("]]>", pos_);
                if (end == std::string_view::npos) return fail("unended character data");
                e.text.append(s_.substr(pos_, end - pos_));
                pos_ = end + 3;
            } else if (starts("<?")) {
                if (!skip_past("?>")) return fail("unended processing instruction");
            } else if (peek() == '<') {
                e.children.emplace_back();
                if (!element(e.children.back(), depth + 1)) return false;
            } else {
                std::size_t end = s_.find('<', pos_);
                if (end == std::string_view::npos) end = s_.size();
                append_decoded(s_.substr(pos_, end - pos_), e.text);
                pos_ = end;
            }
        }
    }
};

}  // namespace

XmlDocument parse_xml(std::string_view text) { return Reader(text).read(); }

}  // namespace kelva
