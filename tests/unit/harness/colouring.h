// A small language of the tests' own, with a keyword and block comments, and
// a colour scheme for it, installed for the editor: colouring without the
// machine's installed definitions.
#pragma once

#include <string>

#include "display/syntax_layer.h"
#include "harness/languages.h"
#include "harness/temp_dir.h"
#include "syntax/buffer_language.h"

namespace kelva {

// Made after the TestEditor, whose start resets the directories. The type
// style is green and bold, on the given background (empty: none); comments
// are red and italic.
struct Colouring {
    TempDir dir;
    explicit Colouring(const std::string& type_background = "") {
        dir.write(definition_file("d", "t"), R"(<language id="t" name="Tee" version="2.0">
  <metadata><property name="globs">*.t</property></metadata>
  <styles><style id="type" map-to="def:type"/><style id="comment" map-to="def:comment"/></styles>
  <definitions><context id="t"><include>
    <context id="c" style-ref="comment"><start>/\*</start><end>\*/</end></context>
    <context id="k" style-ref="type"><keyword>int</keyword></context>
  </include></context></definitions></language>)");
        const std::string background =
            type_background.empty() ? "" : " background=\"" + type_background + "\"";
        dir.write("d/styles/test.xml",
                  "<style-scheme id=\"test\">\n"
                  "  <style name=\"def:type\" foreground=\"#00ff00\"" +
                      background +
                      " bold=\"true\"/>\n"
                      "  <style name=\"def:comment\" foreground=\"#cc0000\" "
                      "italic=\"true\"/>\n</style-scheme>");
        install_syntax_colouring();
        set_language_directories({dir.file("d")});
        syntax_scheme = "test";
    }
};

}  // namespace kelva
