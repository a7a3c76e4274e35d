// Every change the primitives make to a buffer's text, told to whoever
// listens (the journal that lets changes survive a crash). The primitives
// call these right where they change the text; with no listener installed
// they cost a test of one pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelva {

struct Buffer;

// Where a change is about to be made: anywhere, or only at and after the
// current window's point (an insertion there, a deletion forward from there),
// which leaves the text before the point as it is.
enum class ChangeAt : std::uint8_t { ANYWHERE, AFTER_POINT };

struct ChangeListener {
    // The text of the buffer is about to change.
    void (*before_change)(Buffer* buffer, ChangeAt where);
    // The text was inserted at the line (counted from 1) and offset; breaks
    // holds the offsets in text of its line breaks (whose bytes are not part
    // of the lines) and ends their endings.
    void (*inserted)(Buffer* buffer, std::int32_t line_no, std::int32_t offset,
                     std::string_view text, std::span<const std::uint32_t> breaks,
                     std::span<const std::uint8_t> ends);
    // A block of size characters (a line break is one) was inserted at the
    // line and offset and stands in the buffer's lines from there on; breaks
    // holds the offsets of its line breaks and ends their endings (empty: each
    // took the ending of the line it was made in). Its text can be read there
    // until the buffer's next change.
    void (*inserted_in_lines)(Buffer* buffer, std::int32_t line_no, std::int32_t offset,
                              std::size_t size, std::span<const std::uint32_t> breaks,
                              std::span<const std::uint8_t> ends);
    // count characters (a line break is one) were deleted forward from the
    // line and offset, or -count backward when count is negative.
    void (*deleted)(Buffer* buffer, std::int32_t line_no, std::int32_t offset, std::int64_t count);
    // The whole text was thrown away (the buffer emptied or freed).
    void (*discarded)(Buffer* buffer);
    // The ending of the line (counted from 1) became end (a LineEnd): the
    // last line losing or getting the line end that a file may lack.
    void (*ending_set)(Buffer* buffer, std::int32_t line_no, std::uint8_t end);
};

extern const ChangeListener* change_listener;

inline void note_before_change(Buffer* b, ChangeAt where = ChangeAt::ANYWHERE) {
    if (change_listener != nullptr) change_listener->before_change(b, where);
}
inline void note_inserted(Buffer* b, std::int32_t line_no, std::int32_t offset,
                          std::string_view text, std::span<const std::uint32_t> breaks = {},
                          std::span<const std::uint8_t> ends = {}) {
    if (change_listener != nullptr)
        change_listener->inserted(b, line_no, offset, text, breaks, ends);
}
inline void note_inserted_in_lines(Buffer* b, std::int32_t line_no, std::int32_t offset,
                                   std::size_t size, std::span<const std::uint32_t> breaks,
                                   std::span<const std::uint8_t> ends) {
    if (change_listener != nullptr)
        change_listener->inserted_in_lines(b, line_no, offset, size, breaks, ends);
}
inline void note_deleted(Buffer* b, std::int32_t line_no, std::int32_t offset, std::int64_t count) {
    if (change_listener != nullptr) change_listener->deleted(b, line_no, offset, count);
}
// Characters replaced in place (case changes, transposition): told as the
// deletion and insertion they amount to.
inline void note_replaced(Buffer* b, std::int32_t line_no, std::int32_t offset,
                          std::string_view new_text) {
    if (change_listener == nullptr) return;
    change_listener->before_change(b, ChangeAt::ANYWHERE);
    change_listener->deleted(b, line_no, offset, static_cast<std::int64_t>(new_text.size()));
    change_listener->inserted(b, line_no, offset, new_text, {}, {});
}
inline void note_ending_set(Buffer* b, std::int32_t line_no, std::uint8_t end) {
    if (change_listener != nullptr) change_listener->ending_set(b, line_no, end);
}
inline void note_discarded(Buffer* b) {
    if (change_listener != nullptr) change_listener->discarded(b);
}

}  // namespace kelva
