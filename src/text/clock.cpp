#include "text/clock.h"

#include <ctime>

namespace kelva {

std::string time_text() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &parts) == nullptr) return "";
    // The fixed layout of the C library's date text, without its newline;
    // strftime keeps it within the buffer for every year.
    char text[64];
    if (std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &parts) == 0) return "";
    return text;
}

std::string clock_hours_minutes(const std::string& time) {
    // The time of day starts after "Www Mmm dd ".
    constexpr std::size_t START = 11;
    if (time.size() < START + 5 || time[START + 2] != ':') return "";
    return time.substr(START, 5);
}

}  // namespace kelva
