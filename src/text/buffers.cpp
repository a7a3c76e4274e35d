#include "text/buffers.h"

#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"
#include "text/report.h"
#include "text/undo.h"

namespace kelva {

void (*release_cipher_key)(CipherKey* key) = nullptr;

Buffer* find_buffer(std::string_view name, bool create, std::uint8_t flags) {
    if (name.size() > MAX_NAME) name = name.substr(0, MAX_NAME);
    for (Buffer* b = buffer_list; b != nullptr; b = b->next)
        if (b->name.view() == name) return b;
    if (!create) return nullptr;

    Buffer* b = memory_new<Buffer>();
    if (b == nullptr) return nullptr;
    TextLine* header = line_alloc(0);
    if (header == nullptr) {
        memory_delete(b);
        return nullptr;
    }
    header->next = header->prev = header;
    b->header = header;
    b->point_line = header;
    b->name = name;
    b->flags = flags;
    b->modes = global_modes;
    b->last_used = buffer_switch_counter;
    b->line_count = 0;

    if (buffer_list == nullptr || buffer_list->name.view() > name) {
        b->next = buffer_list;
        buffer_list = b;
    } else {
        Buffer* after = buffer_list;
        while (after->next != nullptr && after->next->name.view() <= name) after = after->next;
        b->next = after->next;
        after->next = b;
    }
    return b;
}

void free_buffer_record(Buffer* b) {
    undo_discard(b);
    auto free_chain = [](TextLine* line) {
        while (line != nullptr) {
            TextLine* next = line->next;
            line_release(line);
            line = next;
        }
    };
    if (b->header != nullptr) {
        for (TextLine* line = b->header->next; line != b->header;) {
            TextLine* next = line->next;
            line_release(line);
            line = next;
        }
        line_release(b->header);
    }
    free_chain(b->narrow_top);
    free_chain(b->narrow_bottom);
    for (ProcedureParam* p = b->params; p != nullptr;) {
        ProcedureParam* next = p->next;
        memory_delete(p);
        p = next;
    }
    if (b->crypt_key != nullptr && release_cipher_key != nullptr) release_cipher_key(b->crypt_key);
    b->crypt_key = nullptr;
    memory_delete(b);
}

int any_changed_buffer() {
    for (Buffer* b = buffer_list; b != nullptr; b = b->next)
        if ((b->flags & BUF_INVISIBLE) == 0 && (b->flags & BUF_CHANGED) != 0) return TRUE;
    return FALSE;
}

int clear_buffer(Buffer* b) {
    if ((b->flags & BUF_INVISIBLE) == 0 && (b->flags & BUF_CHANGED) != 0) {
        int answer = ask_question("Discard changes");
        if (answer != TRUE) return answer;
    }
    b->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    // Freeing a line moves every window position on it to the next line, so
    // the windows showing the buffer end up on its header.
    while (b->first_line() != b->header) line_free_in(b, b->first_line());
    b->point_line = b->header;
    b->point_offset = 0;
    b->mark_line.fill(nullptr);
    b->mark_offset.fill(0);
    b->first_column = 0;
    undo_discard(b);
    return TRUE;
}

}  // namespace kelva
