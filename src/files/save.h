// Writing a buffer's text to a file so that the user never ends up with
// neither the old text nor the new.
//
// Overwriting an existing file goes through a temporary file created
// exclusively beside it: given the original's owner, group and extended
// attributes (its ACL among them), written, flushed to disk, given its
// permission bits (after the data, since writing takes the set-ID bits off),
// and renamed over the original in one step, after which the directory is
// flushed too. A symbolic link is followed, so that the
// link's target is replaced and the link stays a link. A file with several
// hard links is rewritten in place, so that every link sees the new text; so
// is a file whose owner or group the user could not give a new file, and one
// whose directory refuses the temporary file or the rename (a directory the
// user may not write, a sticky one), or whose attributes a new file cannot be
// given. A rewrite in place first copies the old text, with the file's time,
// to an exclusive owner-only file (beside the original, or in the user's
// private copy directory when the original's directory cannot take it) that
// takes its name only once it is whole; reserves the new size so that a full
// disk fails before anything is overwritten; puts the old text back at once
// if writing fails; and removes the copy only once the new text is on disk.
// A save cut off (a kill) leaves the copy, which the next open for editing
// offers to put back.
//
// Temporary files and copies are hidden and say what they are:
// ".NAME.kelva-save-XXXXXX", ".NAME.kelva-copy-XXXXXX" and, while a copy is
// written, ".NAME.kelva-part-XXXXXX" (in the private directory with a tag for
// the original's directory before the letters).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

struct Buffer;
struct CipherKey;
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

// Whether the name leads to an existing file whose permission bits let no
// one write it, which this process may write all the same (as root may).
bool writable_only_by_privilege(std::string_view file_name);

extern bool ssave;  // $ssave: overwrite existing files through a temporary file

// One terminator for all of a buffer's lines (where they go elsewhere than
// its file, a filter for one): $lterm when set, else the ending of its file's
// first line.
std::string_view line_terminator_for(const Buffer* buffer);
// What a save writes after each line: $lterm when set; empty means each
// line's own ending (as read from its file, or inherited from the line it was
// split from).
std::string_view line_end_override();

// Writes the buffer's lines, first to last, to the file with mode "w" or "a";
// count gets the number written. Safe save applies when $ssave is on, the
// mode is "w" and the file exists. With a key the file is written enciphered.
// TRUE, or FALSE after a message that says what failed; on failure an
// existing file keeps its old text.
int write_buffer_lines(const Buffer* buffer, std::string_view file_name, std::string_view mode,
                       std::int32_t& count, CipherKey* key = nullptr);

// What a save of a file that did not finish left behind: a copy of the old
// text that a rewrite in place keeps until the new text is on disk (beside
// the file, or in the user's private copy directory), such a copy not yet
// whole, or the temporary file of a replacing save.
struct UnfinishedSave {
    enum Kind { OLD_TEXT, PART_COPY, NEW_TEXT } kind;
    std::string path;
};
std::vector<UnfinishedSave> unfinished_saves(std::string_view file_name);
// The hash of the buffer's text (as undo_history_text_hash makes it) that the
// last whole write of it wrote, once: none when the buffer was not the last
// one written or has changed since.
std::optional<std::uint64_t> take_written_text_hash(const Buffer* buffer);
// The first copy of an old text, or empty when there is none.
std::string leftover_copy(std::string_view file_name);
// Deals with them before the file is read for editing: what keeps nothing
// the file lacks is removed, the old text of a file that a rewrite may have
// torn is offered back, and removing a new text that never took the file's
// place is offered. When not editing (the file may be being saved by someone
// else), nothing is touched. Gives what is left to say once the file is read
// (where a leftover stays, or what was done), or empty.
std::string settle_unfinished_saves(std::string_view file_name, bool editing);

void reset_save_state();

}  // namespace kelva
