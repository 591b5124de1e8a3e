#include "calendar/CalendarHeatmapMonthState.h"

#include <functional>
#include <limits>
#include <optional>

#include "core/QuotaSyncDefaults.h"
#include "platform/widgetkit/WidgetCenter.h"

namespace brinkvault {

namespace {

std::shared_ptr<platform::UserDefaults>& monthStateOverrideSlot() {
    static std::shared_ptr<platform::UserDefaults> slot;
    return slot;
}

// Chosen afresh on every call, so a changed override or configuration applies at once.
// The built-in group's suite holds no state of this build: while the bundle's property
// list cannot be read there is no suite, or, for a press, the press fails.
enum class WhenUnread { noSuite, fail };
std::shared_ptr<platform::UserDefaults> monthStateSuite(WhenUnread whenUnread = WhenUnread::noSuite) {
    if (auto chosen = monthStateOverrideSlot()) return chosen;
    if (whenUnread == WhenUnread::fail) return platform::UserDefaults::suite(QuotaSyncDefaults::readShared().appGroupID);
    const std::optional<QuotaSyncConfiguration> configuration = QuotaSyncDefaults::resolvedShared();
    return configuration ? platform::UserDefaults::suite(configuration->appGroupID) : nullptr;
}

std::int64_t monthStateReadInteger(const std::string& key) {
    const auto suite = monthStateSuite();
    return suite ? suite->integer(key) : 0;
}

void monthStateWriteInteger(std::int64_t value, const std::string& key) {
    if (const auto suite = monthStateSuite()) {
        suite->set(platform::PropertyListValue(value), key);
        suite->synchronize();
    }
}

void monthStateRemove(const std::string& key) {
    if (const auto suite = monthStateSuite()) {
        suite->removeObject(key);
        suite->synchronize();
    }
}

// What a calendar button does to one entry: read, change and store it in one step under
// the suite's lock, so two presses in two processes both count. A step from a file that
// could not be read would start from 0 and replace what is stored: it is dropped and the
// press fails, as it does while the bundle's property list cannot be read. Without a suite
// the press is dropped, as every write is.
void monthStateUpdate(const std::function<void(platform::PropertyListDictionary&)>& change) {
    const auto suite = monthStateSuite(WhenUnread::fail);
    if (!suite) return;
    if (!suite->updateOrDiscard(change)) {
        throw CalendarHeatmapMonthStateError("The calendar was not changed: the app group's user defaults (" +
                                             suite->filePath().string() +
                                             ") could not be read or written, and nothing was stored.");
    }
    suite->synchronize();
}

std::int64_t storedInteger(const platform::PropertyListDictionary& contents, const std::string& key) {
    const auto found = contents.find(key);
    return found == contents.end() ? 0 : platform::UserDefaults::integerOf(found->second);
}

// Offsets and pages come from other processes and devices: a sum at the edge of the
// integer range stays there instead of wrapping to the other end.
std::int64_t monthStateSaturatingSum(std::int64_t first, std::int64_t second) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(first, second, &sum)) return sum;
    return second > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

void reloadEveryCalendarTimeline() {
    platform::widgetkit::WidgetCenter::shared().reloadAllTimelines();
}

} // namespace

namespace CalendarHeatmapMonthState {

std::string monthOffsetKey(const std::string& widgetKey) {
    return "brinkvault.calendar.monthOffset.v2." + widgetKey;
}

std::string providersPageKey(const std::string& widgetKey) {
    return "brinkvault.calendar.providersPage.v2." + widgetKey;
}

void setDefaultsOverride(std::shared_ptr<platform::UserDefaults> defaults) {
    monthStateOverrideSlot() = std::move(defaults);
}

std::shared_ptr<platform::UserDefaults> defaultsOverride() {
    return monthStateOverrideSlot();
}

std::int64_t read(const std::string& widgetKey) {
    return monthStateReadInteger(monthOffsetKey(widgetKey));
}

void write(std::int64_t value, const std::string& widgetKey) {
    monthStateWriteInteger(value, monthOffsetKey(widgetKey));
}

void reset(const std::string& widgetKey) {
    monthStateRemove(monthOffsetKey(widgetKey));
}

std::int64_t readProvidersPage(const std::string& widgetKey) {
    return monthStateReadInteger(providersPageKey(widgetKey));
}

void writeProvidersPage(std::int64_t value, const std::string& widgetKey) {
    monthStateWriteInteger(value, providersPageKey(widgetKey));
}

void resetProvidersPage(const std::string& widgetKey) {
    monthStateRemove(providersPageKey(widgetKey));
}

std::int64_t steppedProvidersPage(std::int64_t stored, std::int64_t delta, std::int64_t pageCount) {
    const std::int64_t count = pageCount > 1 ? pageCount : 1;
    const std::int64_t remainder = monthStateSaturatingSum(stored, delta) % count;
    return remainder < 0 ? remainder + count : remainder;
}

} // namespace CalendarHeatmapMonthState

ShiftCalendarMonthIntent::ShiftCalendarMonthIntent() {
    delta = 0;
    widgetKey = std::string();
}

std::vector<platform::intents::AnyIntentParameter*> ShiftCalendarMonthIntent::parameters() {
    return {&delta, &widgetKey};
}

platform::intents::IntentResult ShiftCalendarMonthIntent::perform() {
    const std::string key = CalendarHeatmapMonthState::monthOffsetKey(widgetKey.value.value_or(std::string()));
    const std::int64_t step = delta.value.value_or(0);
    monthStateUpdate([&](platform::PropertyListDictionary& contents) {
        const std::int64_t offset = monthStateSaturatingSum(storedInteger(contents, key), step);
        contents.insert_or_assign(key, platform::PropertyListValue(offset));
    });
    reloadEveryCalendarTimeline();
    return {};
}

ResetCalendarMonthIntent::ResetCalendarMonthIntent() {
    widgetKey = std::string();
}

std::vector<platform::intents::AnyIntentParameter*> ResetCalendarMonthIntent::parameters() {
    return {&widgetKey};
}

platform::intents::IntentResult ResetCalendarMonthIntent::perform() {
    const std::string key = CalendarHeatmapMonthState::monthOffsetKey(widgetKey.value.value_or(std::string()));
    monthStateUpdate([&](platform::PropertyListDictionary& contents) { contents.erase(key); });
    reloadEveryCalendarTimeline();
    return {};
}

ShiftProvidersPageIntent::ShiftProvidersPageIntent() {
    delta = 0;
    pageCount = 1;
    widgetKey = std::string();
}

std::vector<platform::intents::AnyIntentParameter*> ShiftProvidersPageIntent::parameters() {
    return {&delta, &pageCount, &widgetKey};
}

platform::intents::IntentResult ShiftProvidersPageIntent::perform() {
    const std::string key = CalendarHeatmapMonthState::providersPageKey(widgetKey.value.value_or(std::string()));
    const std::int64_t step = delta.value.value_or(0);
    const std::int64_t count = pageCount.value.value_or(1);
    monthStateUpdate([&](platform::PropertyListDictionary& contents) {
        const std::int64_t page =
            CalendarHeatmapMonthState::steppedProvidersPage(storedInteger(contents, key), step, count);
        contents.insert_or_assign(key, platform::PropertyListValue(page));
    });
    reloadEveryCalendarTimeline();
    return {};
}

} // namespace brinkvault
