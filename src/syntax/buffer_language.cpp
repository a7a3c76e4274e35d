#include "syntax/buffer_language.h"

#include <memory>

#include "syntax/scheme.h"
#include "text/records.h"
#include "text/state.h"

namespace kelva {

bool syntax_enabled = true;
std::string syntax_scheme(DEFAULT_SCHEME);

namespace {

std::vector<std::string> chosen_directories;
const LanguageCacheStore* cache_store = nullptr;
std::unique_ptr<LanguageLibrary> library;
// Index 0 is NO_LANGUAGE, whose id is empty.
std::vector<std::string> interned = {std::string()};

void reset_buffer_language_state() {
    syntax_enabled = true;
    syntax_scheme = DEFAULT_SCHEME;
    chosen_directories.clear();
    cache_store = nullptr;
    library.reset();
    interned.assign(1, std::string());
}

const StateReset buffer_language_state_reset{Floor::SYNTAX, "buffer language",
                                             reset_buffer_language_state};

}  // namespace

LanguageLibrary& editor_languages() {
    if (library == nullptr) {
        library = std::make_unique<LanguageLibrary>(chosen_directories);
        library->use_cache(cache_store);
    }
    return *library;
}

void set_language_cache(const LanguageCacheStore* store) {
    cache_store = store;
    library.reset();
}

void set_language_directories(std::vector<std::string> directories) {
    chosen_directories = std::move(directories);
    library.reset();
}

std::uint16_t language_number(std::string_view id) {
    if (id.empty()) return NO_LANGUAGE;
    for (std::size_t i = 1; i < interned.size(); ++i)
        if (interned[i] == id) return static_cast<std::uint16_t>(i);
    // Far more numbers than there are definitions; past them, none.
    if (interned.size() > UINT16_MAX) return NO_LANGUAGE;
    interned.emplace_back(id);
    return static_cast<std::uint16_t>(interned.size() - 1);
}

const std::string& language_id(std::uint16_t number) {
    return number < interned.size() ? interned[number] : interned[NO_LANGUAGE];
}

const std::string& buffer_language(const Buffer* buffer) {
    return language_id(buffer != nullptr ? buffer->language : NO_LANGUAGE);
}

void detect_buffer_language(Buffer* buffer) {
    const TextLine* first = buffer->first_line();
    std::string_view line;
    if (first != buffer->header) line = std::string_view(first->text(), first->used);
    buffer->language = language_number(editor_languages().detect(buffer->file_name.view(), line));
}

bool set_buffer_language(Buffer* buffer, std::string_view id) {
    if (id.empty() || id == "none") {
        buffer->language = NO_LANGUAGE;
        return true;
    }
    const LanguageDefinition* d = editor_languages().language(id);
    if (d == nullptr) return false;
    buffer->language = language_number(d->id);
    return true;
}

CommentMarkers comment_markers(std::uint16_t language) {
    CommentMarkers markers;
    if (language == NO_LANGUAGE) return markers;
    const LanguageDefinition* d = editor_languages().language(language_id(language));
    if (d == nullptr) return markers;
    markers.line = d->line_comment_start;
    markers.block_start = d->block_comment_start;
    markers.block_end = d->block_comment_end;
    return markers;
}

}  // namespace kelva
