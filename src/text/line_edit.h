// Write access to lines, for the text model alone: every other floor reads
// lines through records.h and changes them only through the primitives of
// lines.h (scripts/check-layers refuses an include of this header anywhere
// else in src/; tests may use it to build fixtures).
#pragma once

#include <cstdint>
#include <type_traits>

#include "text/records.h"

namespace kelva {

// A writable view of one field of a line: assigned, added to and read as
// the value itself.
template <typename T>
class FieldRef {
public:
    explicit FieldRef(LineField<T>& f) : f_(f) {}
    FieldRef(const FieldRef&) = default;
    FieldRef& operator=(T v) {
        f_.set(v);
        return *this;
    }
    FieldRef& operator=(const FieldRef& other) { return *this = T(other); }
    FieldRef& operator+=(T v) requires std::is_integral_v<T> { return *this = f_.get() + v; }
    FieldRef& operator-=(T v) requires std::is_integral_v<T> { return *this = f_.get() - v; }
    operator T() const { return f_.get(); }

private:
    LineField<T>& f_;
};

struct LineEdit {
    template <typename T>
    static FieldRef<T> field(LineField<T>& f) {
        return FieldRef<T>(f);
    }
    template <typename T>
    static void set(LineField<T>& f, T v) {
        f.set(v);
    }
    template <typename T>
    static T get(const LineField<T>& f) {
        return f.get();
    }
    static char* chars(TextLine* line) { return const_cast<char*>(line->text()); }
};

// Shorthands for the model's files.
inline FieldRef<TextLine*> next_of(TextLine* line) { return LineEdit::field(line->next); }
inline FieldRef<TextLine*> prev_of(TextLine* line) { return LineEdit::field(line->prev); }
inline FieldRef<std::int32_t> used_of(TextLine* line) { return LineEdit::field(line->used); }
inline FieldRef<std::uint8_t> end_of(TextLine* line) { return LineEdit::field(line->end); }
inline char* chars_of(TextLine* line) { return LineEdit::chars(line); }

// Gives a line's storage back, linked or not (the ring it was in is the
// caller's to mend).
void release_line_storage(TextLine* line);
// Unlinks and frees a line of the current buffer's ring; the positions
// follower moves every position on it to the start of the next line. Nothing
// is recorded for undo or told to the listeners (the callers empty or free
// the whole buffer, and say so).
void line_free(TextLine* line);
// The same for a line of any buffer.
void line_free_in(Buffer* buffer, TextLine* line);

}  // namespace kelva
