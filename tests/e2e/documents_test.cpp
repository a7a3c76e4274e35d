// The README, the manual page and --help name every option, file and
// environment variable the program uses, and the manual page reads right
// straight from the tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "harness.h"
#include "quiet_regex.h"

namespace kelva::e2e {
namespace {

const std::filesystem::path tree =
    std::filesystem::path(KELVA_CASES_DIR).parent_path().parent_path();

// The manual page's text without its font changes and with its escaped
// hyphens plain.
std::string man_text() {
    std::string page = slurp(tree / "kelva.1").value_or("");
    page = std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
    return std::regex_replace(page, std::regex(R"(\\-)"), "-");
}

// Every variable the code reads from the environment.
std::set<std::string> environment_names() {
    std::set<std::string> names;
    const std::regex call(R"re(getenv\("([A-Z_]+)"\))re");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree / "src")) {
        if (entry.path().extension() != ".cpp") continue;
        std::string code = slurp(entry.path()).value_or("");
        for (std::sregex_iterator m(code.begin(), code.end(), call), end; m != end; ++m)
            names.insert((*m)[1]);
    }
    return names;
}

TEST(Documents, NameEveryOptionFileAndVariable) {
    Session s;
    Launch l;
    l.args = {"--help"};
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_exit());
    const std::string help = s.plain_output();
    const std::string readme = slurp(tree / "README.md").value_or("");
    const std::string man = man_text();
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(man.empty());
    const struct {
        const char* name;
        const std::string& text;
    } documents[] = {{"--help", help}, {"README.md", readme}, {"kelva.1", man}};

    std::set<std::string> wanted = environment_names();
    EXPECT_TRUE(wanted.contains("KELVA_JOURNAL"));  // the scan works
    for (const char* option :
         {"-v", "-c", "-g", "-p", "-r", "-e", "-i", "-k", "-s", "+", "@", "--recover", "--colour",
          "--scheme", "--language", "--help", "--version", "--"})
        wanted.insert(option);
    for (const char* file : {".kelvarc", ".kelva-trusted", "error.cmd", "kelva.hlp", "_xlk",
                             ".kelva-save-", ".kelva-copy-", ".kelva-copies", ".save", "tags"})
        wanted.insert(file);
    for (const auto& d : documents) {
        for (const std::string& name : wanted) {
            // An option stands on its own: "-v" inside "--version" does not count.
            bool option = name[0] == '-' || name[0] == '+' || name[0] == '@';
            std::string before = option ? "(^|[\\s`(\\[|,])" : "";
            std::string after = name == "--" ? "([\\s`]|$)" : "";
            std::regex named(
                before + std::regex_replace(name, std::regex(R"([.+@-])"), "\\$&") + after,
                std::regex::multiline);
            EXPECT_TRUE(std::regex_search(d.text, named)) << d.name << " does not name " << name;
        }
    }

    // Nothing left for a build to fill in, and the version the program gives.
    EXPECT_EQ(man.find("@KELVA"), std::string::npos);
    Session v;
    l.args = {"--version"};
    ASSERT_TRUE(v.start(l));
    ASSERT_TRUE(v.wait_exit());
    std::string version = v.plain_output();
    ASSERT_EQ(version.rfind("Kelvaprose ", 0), 0u) << version;
    version = version.substr(0, version.find('\n'));
    std::string header = man.substr(0, man.find('\n'));
    EXPECT_NE(header.find("\"" + version + "\""), std::string::npos) << header;
}

}  // namespace
}  // namespace kelva::e2e
