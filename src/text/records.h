// The records every part of the editor reads and changes.
//
// A buffer's text is an intrusive ring of TextLines hung from a header line
// that holds no text and stands for the end of the buffer; a position is a
// (line, offset) pair. Windows show buffers, screens hold windows. Records are
// plain structures allocated through the reclaiming allocator (memory.h);
// pointers between them are non-owning unless a field says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "text/bounded_string.h"

namespace kelva {

// Command and primitive results.
constexpr int FALSE = 0;
constexpr int TRUE = 1;
constexpr int ABORT = 2;

constexpr int NMARKS = 16;
constexpr std::size_t MAX_NAME = 127;       // buffer and screen names
constexpr std::size_t MAX_FILE_NAME = 255;  // file names
constexpr std::size_t MAX_KEY = 127;        // encryption keys

// How a line ends in its file: a file read and written back keeps every
// line's own ending. Only the last line of a buffer may have none.
enum LineEnd : std::uint8_t { END_NONE = 0, END_LF = 1, END_CR = 2, END_CRLF = 3 };

// The bytes of a line ending.
constexpr const char* line_end_bytes(std::uint8_t end) {
    return end == END_LF ? "\n" : end == END_CR ? "\r" : end == END_CRLF ? "\r\n" : "";
}

struct LineEdit;
template <typename T>
class FieldRef;

// Under AddressSanitizer links are whole pointers: its leak checker finds
// what is still in use by following whole pointers only, and would take every
// line of a ring linked by fewer bytes for a leak.
#if defined(__SANITIZE_ADDRESS__)
#define KELVA_WHOLE_LINKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVA_WHOLE_LINKS 1
#endif
#endif
#ifndef KELVA_WHOLE_LINKS
#define KELVA_WHOLE_LINKS 0
#endif

// A field of a line that all code reads and only the text model changes: the
// ring's links, the used length and the ending can be assigned only through
// LineEdit (text/line_edit.h, included by src/text/ alone), so that no code
// outside the line primitives links, unlinks or changes a buffer's lines.
//
// The value is kept as bytes, so that a line needs no alignment and lines can
// be packed end to end; a link keeps only the bytes an address of the
// process needs (48 bits on a 64-bit system, whose user addresses lie below
// 2^47).
template <typename T>
class LineField {
public:
    LineField(const LineField&) = delete;
    LineField& operator=(const LineField&) = delete;
    operator T() const { return get(); }
    T operator->() const requires std::is_pointer_v<T> { return get(); }

    static constexpr std::size_t BYTES =
        std::is_pointer_v<T> && sizeof(T) == 8 && !KELVA_WHOLE_LINKS ? 6 : sizeof(T);

private:
    friend struct LineEdit;
    friend class FieldRef<T>;
    LineField() = default;
    T get() const {
        if constexpr (std::is_pointer_v<T> && BYTES == 6) {
            // Two loads straight into registers, as the two stores of set
            // made them: no wider load of narrower stores, which would stall.
            std::uint32_t low;
            std::uint16_t high;
            std::memcpy(&low, bytes_, 4);
            std::memcpy(&high, bytes_ + 4, 2);
            return reinterpret_cast<T>(std::uintptr_t{low} | std::uintptr_t{high} << 32);
        } else {
            T v;
            std::memcpy(&v, bytes_, BYTES);
            return v;
        }
    }
    void set(T value) {
        if constexpr (std::is_pointer_v<T> && BYTES == 6) {
            auto v = reinterpret_cast<std::uintptr_t>(value);
            // An address the link cannot hold would join the wrong lines.
            if ((v >> 48) != 0) std::abort();
            auto low = static_cast<std::uint32_t>(v);
            auto high = static_cast<std::uint16_t>(v >> 32);
            std::memcpy(bytes_, &low, 4);
            std::memcpy(bytes_ + 4, &high, 2);
        } else {
            std::memcpy(bytes_, &value, BYTES);
        }
    }
    unsigned char bytes_[BYTES];
};

// A line is a header of links, the used length, the block and the ending,
// with the characters right after it in the same allocation. Lines come from
// a pool of fixed size classes (memory.h), so a line's capacity is that of
// its block: the header holds the class, not the capacity. Lines read from a
// file are packed end to end in large blocks instead, each as long as its
// text (block == PACKED_LINE).
struct TextLine {
    LineField<TextLine*> next;
    LineField<TextLine*> prev;
    LineField<std::int32_t> used;  // bytes in use, 0 <= used <= capacity()
    std::uint8_t block;            // the pool size class of the line's block; 0 for a large line
    LineField<std::uint8_t> end;   // a LineEnd: how the line ends when written
    // The characters live in the same allocation, right after the fields.
    static constexpr std::size_t TEXT_OFFSET =
        2 * LineField<TextLine*>::BYTES + sizeof(std::int32_t) + 2;

    // Read only: the text model writes through LineEdit::chars.
    const char* text() const { return reinterpret_cast<const char*>(this) + TEXT_OFFSET; }
    unsigned char at(std::int32_t i) const { return static_cast<unsigned char>(text()[i]); }
    // Bytes of text the line holds without growing.
    std::int32_t capacity() const;
};
// The block of a line packed in a block of lines read from a file.
constexpr std::uint8_t PACKED_LINE = 0xFF;
static_assert(alignof(TextLine) == 1 && sizeof(TextLine) == TextLine::TEXT_OFFSET);

// Buffer flags.
constexpr std::uint8_t BUF_INVISIBLE = 1;
constexpr std::uint8_t BUF_CHANGED = 2;
constexpr std::uint8_t BUF_TRUNCATED = 4;
constexpr std::uint8_t BUF_NARROWED = 8;

// Mode bits; bit i has letter MODE_LETTERS[i].
constexpr std::uint32_t MODE_WRAP = 0x001;
constexpr std::uint32_t MODE_CMODE = 0x002;
constexpr std::uint32_t MODE_SPELL = 0x004;
constexpr std::uint32_t MODE_EXACT = 0x008;
constexpr std::uint32_t MODE_VIEW = 0x010;
constexpr std::uint32_t MODE_OVER = 0x020;
constexpr std::uint32_t MODE_MAGIC = 0x040;
constexpr std::uint32_t MODE_CRYPT = 0x080;
constexpr std::uint32_t MODE_ASAVE = 0x100;
constexpr std::uint32_t MODE_REP = 0x200;
constexpr std::uint32_t MODE_ABBREV = 0x400;
constexpr std::uint32_t MODE_REGEX = 0x800;  // search patterns are regular expressions
constexpr int NUM_MODES = 12;
// The buffer list keeps its columns: it shows the first modes only.
constexpr int LISTED_MODES = 11;
constexpr const char* MODE_LETTERS = "WCSEVOMYARBX";
constexpr std::array<const char*, NUM_MODES> MODE_NAMES = {"WRAP",  "CMODE", "SPELL",  "EXACT",
                                                           "VIEW",  "OVER",  "MAGIC",  "CRYPT",
                                                           "ASAVE", "REP",   "ABBREV", "REGEX"};

// Window redraw flags.
constexpr std::uint8_t REDRAW_REFRAME = 0x01;
constexpr std::uint8_t REDRAW_CURSOR = 0x02;
constexpr std::uint8_t REDRAW_LINE = 0x04;
constexpr std::uint8_t REDRAW_ALL = 0x08;
constexpr std::uint8_t REDRAW_MODELINE = 0x10;
constexpr std::uint8_t REDRAW_COLORS = 0x20;

struct UndoRecord;
struct CipherKey;  // a typed key and what is derived from it, in locked memory

// One declared parameter of a procedure buffer.
struct ProcedureParam {
    ProcedureParam* next = nullptr;
    BoundedString<MAX_NAME> name;
};

// What identifies a file on disk and its state at one moment.
struct FileStamp {
    bool known = false;   // the fields below were taken
    bool exists = false;  // the name led to a file
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtime_sec = 0;
    std::int64_t mtime_nsec = 0;
    bool link = false;  // the name itself was a symbolic link
    BoundedString<MAX_FILE_NAME> link_target;
};

// Every change of a buffer's file name is counted, so that an index of the
// buffers by the files they hold can tell whether it is still right.
inline std::uint64_t file_name_changes = 0;
class FileName : public BoundedString<MAX_FILE_NAME> {
public:
    FileName() = default;
    FileName(const FileName&) = default;
    FileName& operator=(const FileName& other) {
        assign(other.view());
        return *this;
    }
    bool assign(std::string_view s) {
        ++file_name_changes;
        return BoundedString::assign(s);
    }
    FileName& operator=(std::string_view s) {
        assign(s);
        return *this;
    }
    void clear() {
        ++file_name_changes;
        BoundedString::clear();
    }
};

struct Buffer {
    Buffer* next = nullptr;
    // Saved point, marks and scroll: meaningful only while no window shows the buffer.
    TextLine* point_line = nullptr;
    std::int32_t point_offset = 0;
    std::array<TextLine*, NMARKS> mark_line{};
    std::array<std::int32_t, NMARKS> mark_offset{};
    std::int32_t first_column = 0;
    TextLine* header = nullptr;         // owned
    TextLine* narrow_top = nullptr;     // owned chain of lines cut off above a narrowed region
    std::int32_t narrow_top_lines = 0;  // the lines in it
    TextLine* narrow_bottom = nullptr;  // owned chain of lines cut off below it
    std::uint8_t active = 1;
    std::uint8_t window_count = 0;
    std::uint8_t exec_count = 0;
    std::uint8_t flags = 0;
    std::uint32_t modes = 0;
    FileName file_name;
    // The ending given to a line that inherits none (typed into an empty
    // buffer, or after a last line without one): that of the first line of
    // the buffer's file.
    std::uint8_t line_end = END_LF;
    // The language the buffer is written in, as the syntax floor numbers
    // them; 0 for none.
    std::uint16_t language = 0;
    BoundedString<MAX_NAME> name;
    CipherKey* crypt_key = nullptr;  // owned; freed through the file seam
    // The file as it was when last read or written, to notice changes made
    // on disk by others.
    FileStamp disk;
    std::int32_t param_count = -1;
    ProcedureParam* params = nullptr;  // owned
    UndoRecord* undo_top = nullptr;    // owned
    std::int32_t undo_count = 0;
    // Changes that were not within one line (each can have made, joined or
    // re-ended lines): what is worked out from all the lines holds while
    // this and the line count stay the same.
    std::uint32_t shape_changes = 0;
    // While narrowed, the number of records (from the bottom) made before the
    // narrowing: they count lines of the whole buffer, so undo stops above them.
    std::int32_t undo_floor = 0;
    // What the undos since the last change took away, next to put back on
    // top (owned); a new change forgets it.
    UndoRecord* redo_top = nullptr;
    std::int32_t redo_count = 0;
    std::int32_t last_used = 0;

    // Line-number index (lines.cpp): a line whose number is known, kept right
    // by the primitives so that nearby line_number queries cost little, and
    // the number of lines when known (-1 otherwise).
    TextLine* index_line = nullptr;
    std::int32_t index_number = 0;
    std::int32_t line_count = -1;
    // Line numbers in its windows: -1 as $linenums says, else 0 off, 1 on.
    std::int8_t line_numbers = -1;

    TextLine* first_line() const { return header->next; }
    TextLine* last_line() const { return header->prev; }
    bool has_mode(std::uint32_t m) const { return (modes & m) != 0; }
};

struct Window {
    Window* next = nullptr;
    Buffer* buffer = nullptr;
    TextLine* top_line = nullptr;
    TextLine* point_line = nullptr;
    std::int32_t point_offset = 0;
    std::array<TextLine*, NMARKS> mark_line{};
    std::array<std::int32_t, NMARKS> mark_offset{};
    // Rows are as wide as the terminal geometry, so that a tall terminal
    // cannot overflow them.
    std::int16_t top_row = 0;
    std::int16_t rows = 0;
    std::int8_t reframe_row = 0;
    std::uint8_t flags = 0;
    std::uint8_t fg_color = 7;
    std::uint8_t bg_color = 0;
    std::int32_t first_column = 0;
    // With wrapped lines, the first row of top_line shown; it counts only
    // while top_line is still top_subrow_line.
    TextLine* top_subrow_line = nullptr;
    std::int32_t top_subrow = 0;
};

struct Screen {
    Screen* next = nullptr;
    Window* windows = nullptr;  // owned
    Window* current_window = nullptr;
    BoundedString<MAX_NAME> name;
    std::int16_t row_origin = 0;
    std::int16_t col_origin = 0;
    std::int16_t last_row = 0;
    std::int16_t cols = 0;
};

// The global current state.
extern Screen* screen_list;  // first element is the current screen
extern Window* window_list;  // the current screen's windows
extern Window* current_window;
extern Buffer* current_buffer;  // always current_window->buffer
extern Buffer* buffer_list;     // sorted by name
extern std::int32_t buffer_switch_counter;
extern std::uint32_t global_modes;
extern std::uint8_t global_fg_color;
extern std::uint8_t global_bg_color;

// $gflags bits.
constexpr int GFLAG_READ_FIRST = 1;
constexpr int GFLAG_NO_FULL_REDRAW = 2;
constexpr int GFLAG_EXIT = 4;
extern int gflags;  // $gflags, 1 at start

// Calls fn(window) for every window on every screen.
template <typename Fn>
void for_each_window(Fn fn) {
    for (Screen* s = screen_list; s != nullptr; s = s->next)
        for (Window* w = s->windows; w != nullptr; w = w->next) fn(w);
}

// Resets the globals above to their start values (records are freed by the
// editor's shutdown, not here).
void reset_records_state();

}  // namespace kelva
