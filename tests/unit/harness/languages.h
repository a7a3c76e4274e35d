// A few small language definitions of the tests' own, in a temporary data
// directory that the editor is pointed at: what detection and comment
// toggling need, without the machine's installed definitions.
#pragma once

#include <string>

#include "harness/temp_dir.h"
#include "syntax/buffer_language.h"

namespace kelva {

// Where the editor reads the definition name of the data directory data.
inline std::string definition_file(const std::string& data, const std::string& name) {
    return data + "/" + std::string(DEFINITIONS_FOLDER) + "/" + name + ".lang";
}

inline std::string language_fixture(const std::string& id, const std::string& globs,
                                    const std::string& properties) {
    return "<?xml version=\"1.0\"?>\n<language id=\"" + id + "\" name=\"" + id +
           "\" version=\"2.0\">\n<metadata>\n<property name=\"globs\">" + globs + "</property>\n" +
           properties + "</metadata>\n<definitions><context id=\"" + id +
           "\"><include><context style-ref=\"x\"><match>x</match></context></include>"
           "</context></definitions>\n</language>\n";
}

// Made after the TestEditor, whose start resets the directories.
struct FixtureLanguages {
    TempDir dir;
    FixtureLanguages() {
        auto line = [](const char* marker) {
            return std::string("<property name=\"line-comment-start\">") + marker + "</property>\n";
        };
        auto block = [](const char* start, const char* end) {
            return std::string("<property name=\"block-comment-start\">") + start +
                   "</property>\n<property name=\"block-comment-end\">" + end + "</property>\n";
        };
        dir.write(definition_file("data", "c"),
                  language_fixture("c", "*.c;*.h", line("//") + block("/*", "*/")));
        dir.write(definition_file("data", "python3"),
                  language_fixture("python3", "*.py", line("#")));
        dir.write(definition_file("data", "sh"), language_fixture("sh", "*.sh", line("#")));
        dir.write(definition_file("data", "html"),
                  language_fixture("html", "*.html", block("&lt;!--", "--&gt;")));
        dir.write(definition_file("data", "plain"), language_fixture("plain", "*.txt", ""));
        set_language_directories({dir.file("data")});
    }
};

}  // namespace kelva
