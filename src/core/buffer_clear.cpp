#include "core/buffer_clear.h"

#include "core/input.h"
#include "text/buffers.h"
#include "text/records.h"

namespace kelva {

int clear_buffer(Buffer* b) {
    if (empty_buffer(b, false) == BUFFER_EMPTIED) return TRUE;
    int answer = ask_yes_no("Discard changes");
    if (answer != TRUE) return answer;
    empty_buffer(b, true);
    return TRUE;
}

}  // namespace kelva
