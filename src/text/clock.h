// The time of day as the editor shows it: the text of $time and the clock on
// the mode lines.
#pragma once

#include <string>

namespace kelva {

// The current local date and time as a 24-character text such as
// "Thu Dec 24 18:02:41 2026": weekday, month, day, time and year. Empty when
// the host cannot tell the time.
std::string time_text();

// The hours and minutes of a time_text ("18:02"); empty when it has none.
std::string clock_hours_minutes(const std::string& time);

}  // namespace kelva
