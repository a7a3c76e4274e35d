// Compaction: a journal that has grown past twice its text is rewritten as
// one snapshot of the text, made durable before it replaces the old file.

#include <unistd.h>

#include <cstdio>

#include "files/journal_internal.h"

namespace kelva {

namespace journal_detail {

// Gives up a compaction under way: the old file still holds everything.
void abandon_compaction(Journal* j) {
    if (j->next_fd < 0) return;
    close_descriptor(j->next_fd);
    ::unlink(j->next_path.c_str());
    j->next_fd = -1;
}

// Rewrites a journal as one snapshot of the text, made durable before it
// replaces the old one (at once: when recovering, or when the journal no
// longer leads to the text). The snapshot holds every change not yet
// written too.
bool compact(Journal* j) {
    abandon_compaction(j);
    std::string temporary = j->path + ".new";
    ::unlink(temporary.c_str());
    int fd = create_exclusive(temporary);
    if (fd < 0) return false;
    std::string bytes = encode_header(j->header);
    encode_text(j->buffer, JOURNAL_SNAPSHOT, bytes, &j->text_bytes);
    if (!write_all(fd, bytes) || ::fdatasync(fd) != 0 ||
        ::rename(temporary.c_str(), j->path.c_str()) != 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    close_descriptor(j->fd);
    j->fd = fd;
    j->file_bytes = static_cast<std::int64_t>(bytes.size());
    j->pending.clear();
    j->blocks.clear();
    j->has_open = false;
    return true;
}

// Starts the compaction of a journal that has grown past twice its text: the
// snapshot is written now and made durable by the thread, off the
// keystroke's path, and replaces the old file at a later write.
void start_compaction(Journal* j) {
    if (j->next_fd >= 0) return;
    std::string temporary = j->path + ".new";
    ::unlink(temporary.c_str());
    int fd = create_exclusive(temporary);
    if (fd < 0) return;
    std::string bytes = encode_header(j->header);
    encode_text(j->buffer, JOURNAL_SNAPSHOT, bytes, &j->text_bytes);
    if (!write_all(fd, bytes)) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return;
    }
    j->next_fd = fd;
    j->next_path = temporary;
    j->next_bytes = static_cast<std::int64_t>(bytes.size());
    j->next_token = ask_finish(fd);
}

bool compactions_held = false;  // journal_hold_compactions

// A compaction whose snapshot is durable: the new file, which has had every
// record since, takes the old one's place.
void finish_compaction(Journal* j) {
    if (j->next_fd < 0 || compactions_held || !finished(j->next_token)) return;
    if (::rename(j->next_path.c_str(), j->path.c_str()) != 0) {
        abandon_compaction(j);
        return;
    }
    close_descriptor(j->fd);
    j->fd = j->next_fd;
    j->file_bytes = j->next_bytes;
    j->next_fd = -1;
}

}  // namespace journal_detail

}  // namespace kelva
