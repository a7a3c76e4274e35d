// A small reader for the XML of the language definitions and colour schemes.
//
// It builds a tree of elements with their attributes and character data,
// expands the predefined and numeric entities, and skips comments,
// processing instructions and the document type. Namespaces are kept as part
// of the names. The files are outside input: a damaged one gives an error,
// never a crash, and nesting deeper than MAX_DEPTH is refused.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelva {

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;  // all the character data directly inside, in order
    std::vector<XmlElement> children;

    // The attribute's value, or null when the element has none by that name.
    const std::string* attribute(std::string_view key) const;
    std::string attribute_or(std::string_view key, std::string_view fallback) const;
    // The first child of that name, or null.
    const XmlElement* child(std::string_view child_name) const;
};

struct XmlDocument {
    XmlElement root;
    std::string error;  // empty when the whole document was read
    bool ok() const { return error.empty(); }
};

constexpr int XML_MAX_DEPTH = 200;

XmlDocument parse_xml(std::string_view text);

}  // namespace kelva
