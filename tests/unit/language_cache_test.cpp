// What language detection keeps between starts: the headers of every
// definition, believed only while their folders look as they did.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "files/state_files.h"
#include "harness/languages.h"
#include "harness/temp_dir.h"
#include "syntax/language.h"

namespace kelva {
namespace {

std::string saved;
std::string load_saved() { return saved; }
void save(std::string_view text) { saved = text; }
const LanguageCacheStore store{load_saved, save};

// Two folders, the user's first: the user's own definition of rb, and the
// system's c, python3 and rb (shadowed).
struct CachedLanguages : ::testing::Test {
    TempDir dir;
    std::string user = dir.file("user");
    std::string system = dir.file("system");
    void SetUp() override {
        saved.clear();
        dir.write(definition_file("user", "rb"), language_fixture("rb", "*.rb", ""));
        dir.write(definition_file("system", "c"), language_fixture("c", "*.c;*.h", ""));
        dir.write(definition_file("system", "python3"), language_fixture("python3", "*.py", ""));
        dir.write(definition_file("system", "rb"), language_fixture("rb", "*.ruby", ""));
    }
    std::string detect(std::string_view name, std::string_view first_line = {}) {
        LanguageLibrary library({user, system});
        library.use_cache(&store);
        return library.detect(name, first_line);
    }
    // Rewrites a definition in place, leaving its folder's time as it was.
    void rewrite_in_place(const std::string& folder, const std::string& name,
                          const std::string& text) {
        std::string path = folder + "/" + std::string(DEFINITIONS_FOLDER);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        dir.write(std::filesystem::path(path).lexically_relative(dir.path).string() + "/" + name,
                  text);
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        ASSERT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    }
};

TEST_F(CachedLanguages, ASecondStartDetectsFromTheCacheAlone) {
    EXPECT_EQ(detect("main.c"), "c");
    ASSERT_FALSE(saved.empty());
    // The system's definitions are not read again: a change made to one in
    // place (which no package installation does) goes unseen.
    rewrite_in_place(system, "c.lang", "damaged");
    for (auto [name, first_line, language] : {std::tuple{"x.h", "", "c"},
                                              {"x.py", "", "python3"},
                                              {"x.rb", "", "rb"},
                                              {"x.ruby", "", ""},
                                              {"script", "#!/usr/bin/python3", "python3"},
                                              {"x.txt", "", ""}})
        EXPECT_EQ(detect(name, first_line), language) << name;
}

TEST_F(CachedLanguages, FoldersThatChangedAreReadAgain) {
    EXPECT_EQ(detect("x.go"), "");
    // A definition added, a definition taken away.
    dir.write(definition_file("system", "go"), language_fixture("go", "*.go", ""));
    EXPECT_EQ(detect("x.go"), "go");
    std::filesystem::remove(dir.file(definition_file("system", "python3")));
    EXPECT_EQ(detect("x.py"), "");
    // The user's own definitions are looked at one by one: one edited in
    // place is seen at once.
    rewrite_in_place(user, "rb.lang", language_fixture("rb", "*.rake", ""));
    EXPECT_EQ(detect("x.rake"), "rb");
    EXPECT_EQ(detect("x.rb"), "");
}

TEST_F(CachedLanguages, ACacheThatIsNotWhatWasSavedIsNotBelieved) {
    EXPECT_EQ(detect("main.c"), "c");
    const std::string good = saved;
    std::string forged = good;
    forged.replace(forged.find("*.py"), 4, "*.c;");
    for (const std::string& text :
         {good.substr(0, good.size() / 2), good.substr(0, good.find("entries")),
          std::string("kelva languages 2") + good.substr(good.find('\n')), std::string("junk"),
          std::string(), forged.substr(0, forged.find("entries"))}) {
        saved = text;
        EXPECT_EQ(detect("main.c"), "c");
        saved = text;
        EXPECT_EQ(detect("main.py"), "python3");
    }
}

TEST(StateFiles, AreReplacedWholeAndReadOnlyWhenTheyAreTheUsersOwn) {
    TempDir dir;
    const char* old = std::getenv("XDG_STATE_HOME");
    std::string kept = old != nullptr ? old : "";
    ::setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    EXPECT_TRUE(write_state_file("notes", "first", false));
    EXPECT_TRUE(write_state_file("notes", "second", true));
    EXPECT_EQ(read_state_file("notes", 100), "second");
    EXPECT_EQ(read_state_file("notes", 3), std::nullopt);  // larger than asked for
    // A link put where the file was is not followed.
    dir.write("elsewhere", "planted");
    std::filesystem::remove(dir.file("state/kelva/notes"));
    std::filesystem::create_symlink(dir.file("elsewhere"), dir.file("state/kelva/notes"));
    EXPECT_EQ(read_state_file("notes", 100), std::nullopt);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("state/kelva")),
                            std::filesystem::directory_iterator()),
              1);
    if (old != nullptr)
        ::setenv("XDG_STATE_HOME", kept.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace kelva
