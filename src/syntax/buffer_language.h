// The language each buffer is written in, and the editor-wide colouring
// settings, kept here so that the redisplay and the commands read one
// answer.
//
// A buffer holds its language as a small number (`Buffer::language`): an
// index into the table of language ids met so far, NO_LANGUAGE for none.
// The language is detected when the buffer's file is read and when its file
// name changes, from the name and the buffer's first line alone, so that
// detection costs the same for a file of any size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/language.h"

namespace kelva {

struct Buffer;

constexpr std::uint16_t NO_LANGUAGE = 0;

// $syntaxflag: colouring anywhere at all.
extern bool syntax_enabled;
// $scheme: the colour scheme's id.
extern std::string syntax_scheme;

// The definitions the editor reads, over the standard data directories
// unless set_language_directories chose others.
LanguageLibrary& editor_languages();
void set_language_directories(std::vector<std::string> directories);
// Where the editor's library keeps what detection read (null: nowhere).
void set_language_cache(const LanguageCacheStore* store);

// The number that stands for a language id (interned on first use), and the
// id a number stands for ("" for NO_LANGUAGE).
std::uint16_t language_number(std::string_view id);
const std::string& language_id(std::uint16_t number);
// The buffer's language id, "" for none.
const std::string& buffer_language(const Buffer* buffer);

// Sets the buffer's language from its file name and its first line.
void detect_buffer_language(Buffer* buffer);
// Sets the buffer's language by id; "none" (or "") takes it away. False,
// with the buffer unchanged, when no definition has that id.
bool set_buffer_language(Buffer* buffer, std::string_view id);

// The markers of a comment in a language: a line comment's start, else a
// block's start and end. All empty for none (or no language).
struct CommentMarkers {
    std::string line;
    std::string block_start;
    std::string block_end;
    bool empty() const { return line.empty() && (block_start.empty() || block_end.empty()); }
};
CommentMarkers comment_markers(std::uint16_t language);

}  // namespace kelva
