#include "text/buffers.h"

#include "text/records.h"

namespace kelva {

int any_changed_buffer() {
    for (Buffer* b = buffer_list; b != nullptr; b = b->next)
        if ((b->flags & BUF_INVISIBLE) == 0 && (b->flags & BUF_CHANGED) != 0) return TRUE;
    return FALSE;
}

}  // namespace kelva
