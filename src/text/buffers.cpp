#include "text/buffers.h"

#include <iterator>
#include <map>
#include <string>

#include "text/changes.h"
#include "text/line_edit.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"
#include "text/report.h"
#include "text/seams.h"
#include "text/undo.h"

namespace kelva {

namespace {

// The listed buffers by name, kept beside the sorted list so that finding a
// buffer, or the place of a new one, walks nothing. An empty list is a new
// editor's: the index starts afresh with it.
std::map<std::string, Buffer*, std::less<>> by_name;
std::uint64_t names_released = 0;

}  // namespace

std::uint64_t buffer_names_released() { return names_released; }

Buffer* find_buffer(std::string_view name, bool create, std::uint8_t flags) {
    if (name.size() > MAX_NAME) name = name.substr(0, MAX_NAME);
    if (buffer_list == nullptr && !by_name.empty()) {
        by_name.clear();
        ++names_released;
    }
    auto found = by_name.find(name);
    if (found != by_name.end() && found->second->name.view() != name) {
        // A buffer renamed behind the index's back: make it again from the list.
        by_name.clear();
        ++names_released;
        for (Buffer* b = buffer_list; b != nullptr; b = b->next)
            by_name.emplace(std::string(b->name.view()), b);
        found = by_name.find(name);
    }
    if (found != by_name.end()) return found->second;
    if (!create) return nullptr;

    Buffer* b = memory_new<Buffer>();
    if (b == nullptr) return nullptr;
    TextLine* header = line_alloc(0);
    if (header == nullptr) {
        memory_delete(b);
        return nullptr;
    }
    next_of(header) = prev_of(header) = header;
    b->header = header;
    b->point_line = header;
    b->name = name;
    b->flags = flags;
    b->modes = global_modes;
    b->last_used = buffer_switch_counter;
    b->line_count = 0;

    auto place = by_name.emplace(std::string(name), b).first;
    if (place == by_name.begin()) {
        b->next = buffer_list;
        buffer_list = b;
    } else {
        Buffer* after = std::prev(place)->second;
        b->next = after->next;
        after->next = b;
    }
    return b;
}

void rename_buffer(Buffer* b, std::string_view name) {
    auto old = by_name.find(b->name.view());
    if (old != by_name.end() && old->second == b) by_name.erase(old);
    ++names_released;
    b->name = name;
    by_name[std::string(b->name.view())] = b;
}

void free_buffer_record(Buffer* b) {
    note_discarded(b);
    auto listed = by_name.find(b->name.view());
    if (listed != by_name.end() && listed->second == b) by_name.erase(listed);
    ++names_released;
    undo_discard(b);
    auto free_chain = [](TextLine* line) {
        while (line != nullptr) {
            TextLine* next = line->next;
            release_line_storage(line);
            line = next;
        }
    };
    if (b->header != nullptr) {
        for (TextLine* line = b->header->next; line != b->header;) {
            TextLine* next = line->next;
            release_line_storage(line);
            line = next;
        }
        release_line_storage(b->header);
    }
    free_chain(b->narrow_top);
    free_chain(b->narrow_bottom);
    for (ProcedureParam* p = b->params; p != nullptr;) {
        ProcedureParam* next = p->next;
        memory_delete(p);
        p = next;
    }
    if (b->crypt_key != nullptr) file_seam.release_cipher_key(b->crypt_key);
    b->crypt_key = nullptr;
    memory_delete(b);
}

int any_changed_buffer() {
    for (Buffer* b = buffer_list; b != nullptr; b = b->next)
        if ((b->flags & BUF_INVISIBLE) == 0 && (b->flags & BUF_CHANGED) != 0) return TRUE;
    return FALSE;
}

bool holds_unsaved_changes(const Buffer* b) {
    return (b->flags & BUF_INVISIBLE) == 0 && (b->flags & BUF_CHANGED) != 0;
}

EmptyStatus empty_buffer(Buffer* b, bool discard_changes) {
    if (!discard_changes && holds_unsaved_changes(b)) return BUFFER_UNSAVED;
    b->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    note_discarded(b);
    // Freeing a line moves every window position on it to the next line, so
    // the windows showing the buffer end up on its header.
    while (b->first_line() != b->header) line_free_in(b, b->first_line());
    b->point_line = b->header;
    b->point_offset = 0;
    b->mark_line.fill(nullptr);
    b->mark_offset.fill(0);
    b->first_column = 0;
    undo_discard(b);
    return BUFFER_EMPTIED;
}

}  // namespace kelva
