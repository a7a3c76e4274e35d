// Looking up a tag in a 100 MB tags file of 1,000,000 sorted entries: the
// jump to the definition of the last entry, beside grep finding the same line
// (which must read the whole file). The lookup bisects the file, so its time
// should not depend on the file's size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/tags.h"
#include "files/file_commands.h"
#include "null_terminal.h"
#include "program/init.h"
#include "program/program.h"
#include "text/records.h"

namespace {

using namespace kelva;

struct TagsFiles {
    std::filesystem::path dir;
    std::string last;
    TagsFiles() {
        dir = std::filesystem::temp_directory_path() /
              ("kelva-tags-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream source(dir / "defs.c");
        std::ofstream tags(dir / "tags");
        tags << "!_TAG_FILE_SORTED\t1\t/0=unsorted, 1=sorted, 2=foldcase/\n";
        const std::string padding(60, 'x');
        for (int i = 0; i < 1000000; ++i) {
            char name[32];
            // Zero-padding keeps number order and byte order the same, as the header's sorted mark
            // promises and a bisecting lookup needs: unpadded, name10 would sort before name9.
            std::snprintf(name, sizeof name, "name%07d", i);
            // The search pattern is delimited by slashes, so those of the comment marks are
            // escaped here and stand plain in defs.c. An entry takes 118 bytes.
            tags << name << "\tdefs.c\t/^int " << name << "(void) \\/* " << padding
                 << " *\\/$/;\"\tf\n";
            // Nine definitions, 999991 to 999999, are enough, as the lookup goes to the last one.
            if (i > 999990) source << "int " << name << "(void) /* " << padding << " */\n";
            last = name;
        }
        std::ofstream(dir / "notes") << last << "\n";
    }
    ~TagsFiles() {
        // The overload taking an error code does not throw, which from a destructor would end the
        // program.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

TagsFiles& files() {
    static TagsFiles f;
    return f;
}

NullTerminal quiet_terminal;

void BM_TagLookupInA100MBFile(benchmark::State& state) {
    TagsFiles& f = files();
    auto tags_size = static_cast<double>(std::filesystem::file_size(f.dir / "tags"));
    for (auto _ : state) {
        // A new editor on the notes file for each iteration, untimed, so that the lookup starts
        // from the name there and not from where the previous jump ended.
        state.PauseTiming();
        shutdown_editor();
        start_editor(quiet_terminal);
        get_file((f.dir / "notes").string(), false);
        state.ResumeTiming();
        if (tag_word(FALSE, 1) != TRUE) state.SkipWithError("the tag was not found");
    }
    auto start = std::chrono::steady_clock::now();
    // The anchor and the tab match the name field alone, so one line counts; grep exits with 0
    // only if it found a line.
    std::string grep = "grep -c '^" + f.last + "\t' '" + (f.dir / "tags").string() + "' >/dev/null";
    if (std::system(grep.c_str()) != 0) state.SkipWithError("grep failed");
    double grep_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.counters["tags_MB"] = tags_size / 1e6;
    state.counters["grep_ms"] = grep_ms;
    shutdown_editor();
}
BENCHMARK(BM_TagLookupInA100MBFile)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
