// How fast the syntax colouring goes: megabytes a second over real C (the
// system's headers) and Python (the system's own library), coloured a line
// at a time from the first line as the display would on opening a file,
// beside `wc -l` reading the same bytes. The target is 50 MB/s on one core.
// Scripts, style sheets and pages found under /usr are measured beside them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/syntax_layer.h"
#include "null_terminal.h"
#include "program/init.h"
#include "syntax/buffer_language.h"
#include "syntax/grammar.h"
#include "syntax/highlighter.h"
#include "syntax/language.h"
#include "text/lines.h"
#include "text/records.h"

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

void measure(const char* name, const char* language, const std::string& text,
             bool targeted = true) {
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
    if (!targeted) {
        std::printf("%-8s %6.1f MB  colouring %7.1f MB/s  wc -l %8.1f MB/s\n", name, mb, mb / best,
                    wc > 0 ? mb / wc : 0.0);
        return;
    }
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
        measure("JS", "js", corpus("/usr/lib", ".js", CORPUS_BYTES), false);
        measure("CSS", "css", corpus("/usr", ".css", CORPUS_BYTES), false);
        measure("HTML", "html", corpus("/usr/share", ".html", CORPUS_BYTES), false);
    }
}
BENCHMARK(BM_SyntaxThroughput)->Iterations(1)->Unit(benchmark::kSecond);

// What one typed key costs in process, with colours and without: 2,000
// keys typed at the end of a line in the middle of a 1 MB C file, each
// followed by the update a user would see. Arg 1 colours, 0 does not; the
// ratio between the two is what typing with colours on costs.
const char* const TYPED_INTO = R"(/* A block comment over
 * several lines, with a "string" in it. */
#include <stdio.h>

static int count_words(const char *text, size_t length) {
    int words = 0;  // the words seen so far
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == ' ' && i + 1 < length && text[i + 1] != ' ') words++;
    }
    printf("%d words in \"%s\"\n", words, text);
    return words + 0x1f - 'a';
}
)";

// Out of line, so that an instruction count can be taken of it alone.
[[gnu::noinline]] void type_keys(int keys) {
    const std::string typed = "    total += count_words(line, 80); // one more\r";
    for (int k = 0; k < keys; ++k) {
        char c = typed[static_cast<std::size_t>(k) % typed.size()];
        if (c == '\r')
            insert_newline();
        else
            insert_chars(1, c);
        update(false);
    }
}

void BM_TypingPerKey(benchmark::State& state) {
    const bool coloured = state.range(0) != 0;
    NullTerminal terminal;
    terminal.open();  // its size, for the screen images
    term = &terminal;
    init_editor("main");
    vt_init();
    std::string text;
    while (text.size() < (1 << 20)) text += TYPED_INTO;
    std::int32_t lines = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        append_line(current_buffer, std::string_view(text).substr(at, nl - at));
        at = nl + 1;
        ++lines;
    }
    current_buffer->file_name = coloured ? "typed.c" : "typed.txt";
    set_language_directories({});
    install_syntax_colouring();
    detect_buffer_language(current_buffer);
    TextLine* middle = line_at_number(current_buffer, lines / 2);
    current_window->top_line = middle;
    current_window->point_line = middle;
    current_window->point_offset = middle->used;
    redraw_all_windows();
    update(true);
    while (syntax_work_pending()) colour_between_keys(SYNTAX_REDISPLAY_BUDGET, nullptr);
    update(true);
    for (auto _ : state) type_keys(2000);
    state.SetItemsProcessed(state.iterations() * 2000);
    shutdown_editor();
}
BENCHMARK(BM_TypingPerKey)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
