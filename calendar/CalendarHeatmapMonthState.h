#pragma once
// Navigation state of the calendar widgets, per widget key: the month offset (months from
// the current one) and the page of the providers list. Both live in the app group's
// shared defaults suite, so every process of the product sees the same values; the three
// intents change them and reload every timeline of the extension.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/UserDefaults.h"
#include "platform/intents/AppIntent.h"
#include "platform/intents/IntentParameter.h"

namespace brinkvault {

// A press of a calendar button that did not reach the app group's user defaults.
class CalendarHeatmapMonthStateError : public Error {
public:
    using Error::Error;
};

namespace CalendarHeatmapMonthState {

// Published constants; nothing here reads or migrates through them.
inline constexpr const char* sharedBucket = "__shared__";
inline constexpr const char* legacyV1OffsetKey = "brinkvault.calendar.monthOffset.v1";

// Keys are the prefix followed directly by the widget key (an empty key gives the bare
// prefix); they are entries in the suite, never file names.
std::string monthOffsetKey(const std::string& widgetKey);
std::string providersPageKey(const std::string& widgetKey);

// When set, every read and write uses it instead of the app-group suite (tests). Not
// locked: set it before any other thread uses the state.
void setDefaultsOverride(std::shared_ptr<platform::UserDefaults> defaults);
std::shared_ptr<platform::UserDefaults> defaultsOverride();

// Reads give 0 when the entry is absent or no suite opens; they do not synchronise.
// Writes and resets synchronise afterwards and are dropped when no suite opens. While the
// bundle's property list cannot be read no suite opens (never the built-in group's).
std::int64_t read(const std::string& widgetKey);
void write(std::int64_t value, const std::string& widgetKey);
void reset(const std::string& widgetKey);
std::int64_t readProvidersPage(const std::string& widgetKey);
void writeProvidersPage(std::int64_t value, const std::string& widgetKey);
void resetProvidersPage(const std::string& widgetKey);

// `stored` + `delta` wrapped into 0...pageCount-1 (a count below 2 always gives 0); the
// sum saturates instead of wrapping around the integer range.
std::int64_t steppedProvidersPage(std::int64_t stored, std::int64_t delta, std::int64_t pageCount);

} // namespace CalendarHeatmapMonthState

template <typename T>
using CalendarIntentParameter = platform::intents::IntentParameter<T>;

// A press of the three intents below that cannot be stored throws, reloading nothing:
// CalendarHeatmapMonthStateError when the suite's file cannot be read or written,
// QuotaSyncConfigurationUnknownError while the bundle's property list cannot be read.

// Moves the stored month offset of a widget key by `delta` (no bounds; the sum saturates).
class ShiftCalendarMonthIntent final : public platform::intents::AppIntentBase<ShiftCalendarMonthIntent> {
public:
    static constexpr const char* intentTypeName = "ShiftCalendarMonthIntent";
    static platform::intents::LocalizedStringResource intentTitle() { return "Shift Calendar Month"; }

    CalendarIntentParameter<std::int64_t> delta{"delta", "Delta", nullptr,
                                                platform::intents::IntentParameterControlStyle::stepper};
    CalendarIntentParameter<std::string> widgetKey{"widgetKey", "Widget Key"};

    ShiftCalendarMonthIntent();
    std::vector<platform::intents::AnyIntentParameter*> parameters() override;
    platform::intents::IntentResult perform() override;
};

// Forgets the stored month offset, back to the current month.
class ResetCalendarMonthIntent final : public platform::intents::AppIntentBase<ResetCalendarMonthIntent> {
public:
    static constexpr const char* intentTypeName = "ResetCalendarMonthIntent";
    static platform::intents::LocalizedStringResource intentTitle() { return "Reset Calendar Month"; }

    CalendarIntentParameter<std::string> widgetKey{"widgetKey", "Widget Key"};

    ResetCalendarMonthIntent();
    std::vector<platform::intents::AnyIntentParameter*> parameters() override;
    platform::intents::IntentResult perform() override;
};

// Steps the providers page, wrapping around in both directions.
class ShiftProvidersPageIntent final : public platform::intents::AppIntentBase<ShiftProvidersPageIntent> {
public:
    static constexpr const char* intentTypeName = "ShiftProvidersPageIntent";
    static platform::intents::LocalizedStringResource intentTitle() { return "Shift Providers Page"; }

    CalendarIntentParameter<std::int64_t> delta{"delta", "Delta", nullptr,
                                                platform::intents::IntentParameterControlStyle::stepper};
    CalendarIntentParameter<std::int64_t> pageCount{"pageCount", "Page Count", nullptr,
                                                    platform::intents::IntentParameterControlStyle::stepper};
    CalendarIntentParameter<std::string> widgetKey{"widgetKey", "Widget Key"};

    ShiftProvidersPageIntent();
    std::vector<platform::intents::AnyIntentParameter*> parameters() override;
    platform::intents::IntentResult perform() override;
};

} // namespace brinkvault
