#include "text/report.h"

#include "text/records.h"
#include "text/seams.h"

namespace kelva {

void report(std::string_view text) { user_seam.report(text, false); }

void report_forced(std::string_view text) { user_seam.report(text, true); }

int refuse_in_view() {
    user_seam.ring_bell();
    report("[Key illegal in VIEW mode]");
    return FALSE;
}

}  // namespace kelva
