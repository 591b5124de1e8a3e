#include "platform/ForeignCloudValue.h"

#include <mutex>
#include <set>
#include <tuple>

namespace brinkvault::platform {
namespace foreign_cloud_value {
namespace {

// How many distinct values one process remembers having reported; past that it
// forgets them all and starts again, so a file of many foreign values costs bounded
// memory and at worst a repeated report.
constexpr std::size_t rememberedValues = 256;

struct State {
    std::mutex mutex;
    ForeignCloudValues::Reporter reporter;
    std::set<std::tuple<int, std::string, std::int64_t>> reported;
};

State& state() {
    // Never destroyed: stores may report while the process exits.
    static State* const shared = new State();
    return *shared;
}

} // namespace
} // namespace foreign_cloud_value

std::string toString(ForeignCloudValue::Store store) {
    return store == ForeignCloudValue::Store::cloudKit ? "cloudkit" : "kvs";
}

namespace ForeignCloudValues {

void setReporter(Reporter reporter) {
    auto& state = foreign_cloud_value::state();
    std::lock_guard lock(state.mutex);
    state.reporter = std::move(reporter);
    state.reported.clear();
}

void report(const ForeignCloudValue& value) {
    auto& state = foreign_cloud_value::state();
    Reporter reporter;
    {
        std::lock_guard lock(state.mutex);
        if (!state.reporter) return;
        if (state.reported.size() >= foreign_cloud_value::rememberedValues) state.reported.clear();
        if (!state.reported.emplace(static_cast<int>(value.store), value.name, value.storedBytes).second) return;
        reporter = state.reporter;
    }
    try {
        reporter(value);
    } catch (...) {
        // A report must never fail the read that found the value.
    }
}

} // namespace ForeignCloudValues

} // namespace brinkvault::platform
