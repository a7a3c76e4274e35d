#include "text/state.h"

#include <algorithm>
#include <tuple>

namespace kelva {

namespace {

struct Registration {
    ResetStage stage;
    Floor floor;
    std::string_view name;
    ResetFunction reset;
};

// Built on first use, since the registrations are made while the program's
// static objects are being constructed, in an order no one chooses.
std::vector<Registration>& registrations() {
    static std::vector<Registration> list;
    return list;
}

bool runs_before(const Registration& a, const Registration& b) {
    return std::tie(a.stage, a.floor, a.name) < std::tie(b.stage, b.floor, b.name);
}

std::vector<Registration>& sorted_registrations() {
    std::vector<Registration>& list = registrations();
    if (!std::is_sorted(list.begin(), list.end(), runs_before))
        std::stable_sort(list.begin(), list.end(), runs_before);
    return list;
}

}  // namespace

StateReset::StateReset(Floor floor, std::string_view name, ResetFunction reset, ResetStage stage) {
    registrations().push_back(Registration{stage, floor, name, reset});
}

void reset_all_state() {
    for (const Registration& r : sorted_registrations()) r.reset();
}

std::vector<std::string_view> state_reset_names() {
    std::vector<std::string_view> names;
    for (const Registration& r : sorted_registrations()) names.push_back(r.name);
    return names;
}

}  // namespace kelva
