#include "core/clipboard.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "display/message.h"
#include "terminal/terminal.h"
#include "text/kill_ring.h"
#include "text/state.h"

namespace kelva {

bool clipflag = true;

namespace {

std::uint64_t changes_seen = 0;

}  // namespace

void clipboard_sync() {
    if (kill_changes == changes_seen) return;
    changes_seen = kill_changes;
    if (!clipflag || term == nullptr) return;
    KillReader reader;
    if (reader.size() == 0) return;
    if (reader.size() > CLIPBOARD_LIMIT) {
        message("[Kill too large for the clipboard: over %d bytes]",
                static_cast<int>(CLIPBOARD_LIMIT));
        return;
    }
    std::string text(reader.size(), '\0');
    reader.copy(0, text.size(), text.data());
    std::replace(text.begin(), text.end(), '\r', '\n');
    term->set_clipboard(text);
}

void reset_clipboard_state() {
    clipflag = true;
    changes_seen = kill_changes;
}

const StateReset clipboard_state_reset{Floor::CORE, "clipboard", reset_clipboard_state};

}  // namespace kelva
