// Writing a buffer's text to a file so that the user never ends up with
// neither the old text nor the new.
//
// Overwriting an existing file goes through a temporary file created
// exclusively beside it: written, flushed to disk, given the original's owner,
// group and permission bits, and renamed over the original in one step, after
// which the directory is flushed too. A symbolic link is followed, so that the
// link's target is replaced and the link stays a link. A file with several
// hard links is rewritten in place, so that every link sees the new text; its
// old text is first copied to an exclusive temporary file, which is removed
// only once the new text is safely on disk.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelva {

struct Buffer;
struct FileStamp;

// What the name leads to on disk now.
FileStamp file_stamp(std::string_view file_name);
// How the file at a name differs from the stamp taken when it was read or
// written.
enum DiskChange {
    DISK_SAME,      // nothing seen to change
    DISK_CHANGED,   // changed, replaced or made since
    DISK_RELINKED,  // the name became a link, stopped being one, or leads elsewhere
    DISK_GONE,      // deleted since
};
DiskChange disk_change(const FileStamp& before, const FileStamp& now);
// Whether writing through the name would follow a link that another user
// planted in a shared (sticky, world-writable) directory.
bool planted_link(std::string_view file_name);

extern bool ssave;  // $ssave: overwrite existing files through a temporary file

// The terminator a buffer's lines are written with: $lterm when set;
// otherwise a carriage return and line feed when the buffer's file was read
// with those line ends, else a line feed.
std::string_view line_terminator_for(const Buffer* buffer);

// Writes the buffer's lines, first to last, to the file with mode "w" or "a";
// count gets the number written. Safe save applies when $ssave is on, the
// mode is "w" and the file exists. TRUE, or FALSE after a message that says
// what failed; on failure an existing file keeps its old text.
int write_buffer_lines(const Buffer* buffer, std::string_view file_name, std::string_view mode,
                       std::int32_t& count);

void reset_save_state();

}  // namespace kelva
