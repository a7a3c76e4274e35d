// Where each file was left: the point's line and offset and the window's top
// line, kept for the last MAX_PLACES files in the file "places" of the state
// directory, most recent first, so that a file opened again opens there.
// A place is taken when the editor leaves and when a buffer is deleted, and
// put back when the file is read into a buffer. Enciphered buffers leave no
// trace of where they were.
//
// The file is one header line, then one line per file: line, offset and top
// line as decimal numbers, then the file's absolute path, each separated by
// a space, with "%" and every control byte of the path written as "%" and
// two hexadecimal digits. A file that does not start with the header is
// ignored whole; a line that does not read as a place is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

struct Buffer;

constexpr std::size_t MAX_PLACES = 1000;

extern bool placeflag;  // $placeflag: files open where they were left

struct Place {
    std::string path;  // absolute
    std::int32_t line = 1;
    std::int32_t offset = 0;
    std::int32_t top = 1;
};

// Turns the places on for the program run; until then (and in tests that do
// not ask for them) nothing is read or written.
void places_install();
// The path of the list file; empty when there is no state directory.
std::string places_file();
// The places of a list file's text, most recent first; damage is skipped.
std::vector<Place> parse_places(std::string_view text);
std::string format_places(const std::vector<Place>& places);
// The places now in the list file (none when it is missing or damaged).
std::vector<Place> read_places();

// Keeps where the buffer's file was left, as the most recent place.
void remember_place(Buffer* buffer);
// The same for every buffer with a file, on leaving.
void remember_all_places();
// After the buffer's file was read: the point and top line where they were
// left, when the line is still there.
void restore_place(Buffer* buffer);
// A buffer that the command line puts on a line or a match of its own:
// reading it puts nothing back.
extern const Buffer* place_not_restored;

// Lists the recently edited files and opens the one named, with completion.
int recent_files(int f, int n);

void reset_places_state();

}  // namespace kelva
