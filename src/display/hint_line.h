// The hint line: one row just above the message line that names the keys
// most used in the situation at hand (editing, a reply, a name prompt, a
// query replace, an incremental search), each key as it is bound now. The
// row is taken from the windows: with $hintline on, the bottom window of
// every screen ends one row higher.
#pragma once

#include <string>
#include <string_view>

#include "text/keys.h"

namespace kelva {

extern bool hintline;  // $hintline: the hint line shown

enum HintSituation : int {
    HINT_EDITING = 0,
    HINT_REPLY = 1,          // a free-text reply on the message line
    HINT_NAME = 2,           // a name prompt with completion
    HINT_QUERY_REPLACE = 3,  // a query replace asking about a match
    HINT_ISEARCH = 4,        // an incremental search
};

// Says which situation is on while it lives, and shows its hints at once
// when the hint line is shown; the situation before it comes back after.
// done_key is the key that ends a reply or a search.
class HintScope {
public:
    explicit HintScope(HintSituation situation, KeyCode done_key = 0);
    ~HintScope();
    HintScope(const HintScope&) = delete;
    HintScope& operator=(const HintScope&) = delete;

private:
    HintSituation previous_situation;
    std::string previous_done_key;
};

// The text of the first key bound to the named command, empty when none
// is; the floor that keeps the bindings installs it.
using HintKeyNamer = std::string (*)(std::string_view command);
void install_hint_keys(HintKeyNamer namer);

// Whether a screen whose message line is that row shows the hint line: it
// takes a row only while a window keeps a text row and a mode line.
bool hint_line_shown(int message_row);
// The hints of the situation as the line shows them, whole hints only, at
// most cols columns.
std::string hint_text(HintSituation situation, int cols);

// Renders the hint line into the virtual image; each update calls it.
void paint_hint_line();
// $hintline changed: every screen's windows give up or take back the row.
void hint_line_changed();

void reset_hint_line_state();

}  // namespace kelva
