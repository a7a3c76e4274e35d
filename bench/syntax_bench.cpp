// How fast the syntax colouring goes: megabytes a second over real C (the
// system's headers) and Python (the system's own library), coloured a line
// at a time from the first line as the display would on opening a file,
// beside `wc -l` reading the same bytes. The target is 50 MB/s on one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "syntax/grammar.h"
#include "syntax/highlighter.h"
#include "syntax/language.h"

namespace {

using namespace kelva;
using Clock = std::chrono::steady_clock;

constexpr double TARGET_MB_PER_S = 50.0;
constexpr std::size_t CORPUS_BYTES = 16 << 20;

// Files under the directory with the extension, read until about `bytes`.
std::string corpus(const std::filesystem::path& dir, const char* extension, std::size_t bytes) {
    std::string text;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             dir, std::filesystem::directory_options::skip_permission_denied, error);
         it != std::filesystem::recursive_directory_iterator() && text.size() < bytes;
         it.increment(error)) {
        if (error) break;
        if (!it->is_regular_file(error) || it->path().extension() != extension) continue;
        std::string one;
        if (read_whole_file(it->path().string(), one)) text += one;
    }
    return text;
}

double seconds_of_wc(const std::string& path) {
    std::string command = "wc -l < '" + path + "' > /dev/null";
    auto begin = Clock::now();
    if (std::system(command.c_str()) != 0) return 0;
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

void measure(const char* name, const char* language, const std::string& text) {
    if (text.empty()) {
        std::printf("%-8s no corpus on this machine\n", name);
        return;
    }
    LanguageLibrary library;
    auto grammar = Grammar::build(library, language);
    if (!grammar) {
        std::printf("%-8s no definition for %s\n", name, language);
        return;
    }
    std::vector<std::string_view> lines;
    std::string_view all = text;
    while (!all.empty()) {
        std::size_t nl = all.find('\n');
        lines.push_back(all.substr(0, nl));
        all = nl == std::string_view::npos ? std::string_view() : all.substr(nl + 1);
    }
    double best = 1e9;
    std::vector<StyleSpan> spans;
    for (int round = 0; round < 3; ++round) {
        Highlighter h(grammar);
        SyntaxState state = Highlighter::INITIAL;
        auto begin = Clock::now();
        for (std::size_t i = 0; i < lines.size(); ++i)
            state = h.colour_line(state, lines[i], i, &spans);
        benchmark::DoNotOptimize(state);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - begin).count());
    }
    std::string path = (std::filesystem::temp_directory_path() / "kelva-syntax-bench").string();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    double wc = seconds_of_wc(path);
    std::filesystem::remove(path);
    double mb = static_cast<double>(text.size()) / 1e6;
    std::printf(
        "%-8s %6.1f MB  colouring %7.1f MB/s  wc -l %8.1f MB/s  (target: at least %.0f MB/s) %s\n",
        name, mb, mb / best, wc > 0 ? mb / wc : 0.0, TARGET_MB_PER_S,
        mb / best >= TARGET_MB_PER_S ? "met" : "NOT MET");
}

void BM_SyntaxThroughput(benchmark::State& state) {
    for (auto _ : state) {
        measure("C", "c", corpus("/usr/include", ".h", CORPUS_BYTES));
        std::string python;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib"))
            if (python.empty() && entry.path().filename().string().starts_with("python3"))
                python = corpus(entry.path(), ".py", CORPUS_BYTES);
        measure("Python", "python3", python);
    }
}
BENCHMARK(BM_SyntaxThroughput)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
