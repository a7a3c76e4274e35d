#include "text/report.h"

#include "text/records.h"

namespace kelva {

ReportHook report_hook = nullptr;
void (*bell_hook)() = nullptr;

void report(std::string_view text) {
    if (report_hook != nullptr) report_hook(text, false);
}

void report_forced(std::string_view text) {
    if (report_hook != nullptr) report_hook(text, true);
}

int refuse_in_view() {
    if (bell_hook != nullptr) bell_hook();
    report("[Key illegal in VIEW mode]");
    return FALSE;
}

}  // namespace kelva
