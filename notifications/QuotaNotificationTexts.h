#pragma once
// The texts and identifiers that the snapshot alerts, renewal reminders and test alerts
// share: titles, percent phrases, reset summaries, body joining, source lines, reset keys.
// Free functions with no state; those that say so read the clock, the current locale or
// the preferred languages at each call. Any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaLanguagePreference.h"
#include "core/QuotaSnapshotSource.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/UserNotificationCenter.h"
#include "preferences/QuotaAlertSurface.h"

namespace brinkvault {

// The display name and the suffix of the language (Chinese when its code begins "zh").
std::string suffixedTitle(std::string_view displayName, QuotaLanguagePreference language,
                          std::string_view englishSuffix, std::string_view chineseSuffix);
// "<name> refreshes soon" / "<name> 即将刷新".
std::string imminentResetTitle(std::string_view displayName, QuotaLanguagePreference language);
// English: the percent text and the suffix; Chinese: the prefix and the percent text.
std::string percentPhrase(double value, QuotaLanguagePreference language, std::string_view englishSuffix,
                          std::string_view chinesePrefix);
// The relative reset text against now (Clock), then " · " and the locale's month, day and
// time when there is one; "-" without a date.
std::string resetSummaryText(std::optional<platform::Date> date, QuotaLanguagePreference language);
// Every part trimmed, the empty ones dropped, the rest joined with " · ".
std::string joinedBodyParts(const std::vector<std::string>& parts);
// The non-empty of host name and platform label (untrimmed) joined with " · "; none when
// there is no source or both are empty.
std::optional<std::string> sourceLine(const std::optional<QuotaSnapshotSource>& source);

// A reset time as "yyyy-MM-ddTHH:mm:ssZ" in UTC, whole seconds; "unknown" without one (or
// for an instant outside the years 0000–9999, which has no such text).
std::string resetKey(std::optional<platform::Date> resetsAt);
std::string imminentResetIdentifier(std::string_view providerID, std::string_view windowID, std::string_view resetKey);
std::string resetCompleteIdentifier(std::string_view providerID, std::string_view windowID, std::string_view resetKey);
// "mac_local", "ios_local", "watch_local", "webhook_local": where a surface's own alerts
// count as delivered.
std::string localDeliveryChannel(QuotaAlertSurface surface);

// Today (Clock) at hour:minute in the calendar, as the current locale writes a short time
// in the calendar's zone ("9:00 AM" with U+202F in English, "09:00" in German).
// A stored hour or minute out of range gives the current time.
std::string renewalTimeText(std::int64_t hour, std::int64_t minute, const platform::Calendar& calendar);
// The day of `date` at hour:minute:00, the next time that exists in a daylight-saving gap;
// none when the fields are out of range.
std::optional<platform::Date> timeOfDay(std::int64_t hour, std::int64_t minute, platform::Date date,
                                        const platform::Calendar& calendar);
// "renews <medium date> at <time>" / "将于 <medium date> <time> 续费", the date in the
// current locale and the current zone.
std::string renewalLine(platform::Date renewalDate, std::string_view timeText, QuotaLanguagePreference language);

// "quota exhausted" from 100, "quota almost full" from 90, else "quota alert" (NaN too).
std::string testAlertStatusText(QuotaLanguagePreference language, std::optional<double> usedPercent);
// "<name> test alert · <status>", or "<name> test alert" without a usage.
std::string testAlertTitle(std::string_view displayName, std::optional<double> usedPercent,
                           QuotaLanguagePreference language);

// The standard user defaults' workbench switches, read at the call.
struct QuotaWorkbenchSwitches {
    bool doNotDisturb = false; // absent: off
    bool soundEnabled = true;  // absent: on

    static QuotaWorkbenchSwitches current();
    // A content with the title and body that keeps the sound only while Do-Not-Disturb is
    // off and the sound switch on.
    platform::NotificationContent content(const std::string& title, const std::string& body,
                                          const std::optional<platform::NotificationSound>& sound) const;
};

} // namespace brinkvault
