/*
 * Builds the strings that snapshot alerts, renewal reminders and test alerts share: titles and
 * percent phrases in the chosen language, bodies and source lines joined with " · ", reset keys
 * and the identifiers built from them, delivery channel names, and renewal times and lines. Each
 * language-dependent function asks QuotaExperience::usesChinese once and returns either its
 * English or its Chinese form. QuotaWorkbenchSwitches reads the two workbench switches from
 * standard user defaults and decides whether a content it builds keeps its sound. Nothing is kept
 * between calls, so clock, locale and defaults are read again each time.
 */
#include "notifications/QuotaNotificationTexts.h"

#include <cmath>

#include "core/QuotaExperience.h"
#include "core/QuotaFormatting.h"
#include "notifications/QuotaNotificationSounds.h"
#include "notifications/QuotaRefreshEventText.h"
#include "platform/Clock.h"
#include "platform/DateFormatting.h"
#include "platform/Text.h"
#include "platform/TimeZone.h"
#include "platform/UserDefaults.h"

namespace brinkvault {

std::string suffixedTitle(std::string_view displayName, QuotaLanguagePreference language,
                          std::string_view englishSuffix, std::string_view chineseSuffix) {
    std::string title(displayName);
    title += QuotaExperience::usesChinese(language) ? chineseSuffix : englishSuffix;
    return title;
}

std::string imminentResetTitle(std::string_view displayName, QuotaLanguagePreference language) {
    return suffixedTitle(displayName, language, " refreshes soon", " 即将刷新");
}

std::string percentPhrase(double value, QuotaLanguagePreference language, std::string_view englishSuffix,
                          std::string_view chinesePrefix) {
    const std::string percent = QuotaFormatting::percent(value);
    // The word order differs by language: with percent text P, the Chinese prefix goes before P
    // and the English suffix goes after it.
    if (QuotaExperience::usesChinese(language)) return std::string(chinesePrefix) + percent;
    return percent + std::string(englishSuffix);
}

std::string resetSummaryText(std::optional<platform::Date> date, QuotaLanguagePreference language) {
    return QuotaFormatting::resetSummaryText(date, platform::Clock::now(), language,
                                             QuotaFormatting::ResetRelativeStyle::standard,
                                             QuotaFormatting::ResetAbsoluteStyle::dateTime);
}

// For example, {" a ", "", "b"} gives "a · b". The separator is added only before a kept part, so
// the result never starts or ends with one.
std::string joinedBodyParts(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        std::string trimmedPart = platform::trimmed(part);
        if (trimmedPart.empty()) continue;
        if (!joined.empty()) joined += " · ";
        joined += trimmedPart;
    }
    return joined;
}

std::optional<std::string> sourceLine(const std::optional<QuotaSnapshotSource>& source) {
    if (!source) return std::nullopt;
    std::string line;
    // Host name comes first. Unlike joinedBodyParts, nothing is trimmed here, so a part holding
    // only spaces is kept and joined.
    for (const std::string* part : {&source->hostName, &source->platformLabel}) {
        if (part->empty()) continue;
        if (!line.empty()) line += " · ";
        line += *part;
    }
    if (line.empty()) return std::nullopt;
    return line;
}

std::string resetKey(std::optional<platform::Date> resetsAt) {
    if (!resetsAt) return "unknown";
    std::string text = refreshEventISOText(*resetsAt);
    // An empty ISO text is read the same as a missing date. Every such reset therefore shares the
    // key "unknown".
    return text.empty() ? "unknown" : text;
}

std::string imminentResetIdentifier(std::string_view providerID, std::string_view windowID, std::string_view resetKey) {
    // The reset key makes the identifier differ for each reset instant of the same provider and
    // window.
    return "quota.imminent-reset." + std::string(providerID) + "." + std::string(windowID) + "." + std::string(resetKey);
}

std::string resetCompleteIdentifier(std::string_view providerID, std::string_view windowID, std::string_view resetKey) {
    return "quota.reset-complete." + std::string(providerID) + "." + std::string(windowID) + "." + std::string(resetKey);
}

std::string localDeliveryChannel(QuotaAlertSurface surface) {
    // There is no default case: webhook breaks out to the final return. Any value outside the
    // listed enumerators also gets "webhook_local".
    switch (surface) {
    case QuotaAlertSurface::macOS: return "mac_local";
    case QuotaAlertSurface::iOS: return "ios_local";
    case QuotaAlertSurface::watchOS: return "watch_local";
    case QuotaAlertSurface::webhook: break;
    }
    return "webhook_local";
}

std::optional<platform::Date> timeOfDay(std::int64_t hour, std::int64_t minute, platform::Date date,
                                        const platform::Calendar& calendar) {
    // The calendar rejects fields out of range; this keeps them from being narrowed first.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    // Seconds are always set to 0.
    return calendar.dateBySettingHour(static_cast<int>(hour), static_cast<int>(minute), 0, date);
}

std::string renewalTimeText(std::int64_t hour, std::int64_t minute, const platform::Calendar& calendar) {
    const platform::Date now = platform::Clock::now();
    // A rejected hour or minute falls back to now, so the text shows the current time instead of
    // failing.
    const platform::Date time = timeOfDay(hour, minute, now, calendar).value_or(now);
    // Only the time is shown here (the date style is omitted), formatted in the calendar's zone.
    return platform::DateFormatter::withStyles(platform::DateFormatter::Style::omitted,
                                               platform::DateFormatter::Style::shortened)
        .timeZone(calendar.timeZone())
        .format(time);
}

std::string renewalLine(platform::Date renewalDate, std::string_view timeText, QuotaLanguagePreference language) {
    // No zone is set on this formatter, unlike in renewalTimeText. The date is therefore written
    // in the current zone, while the time text comes from whichever zone its caller used.
    const std::string dateText = platform::DateFormatter::withStyles(platform::DateFormatter::Style::abbreviated,
                                                                     platform::DateFormatter::Style::omitted)
                                     .format(renewalDate);
    if (QuotaExperience::usesChinese(language)) return "将于 " + dateText + " " + std::string(timeText) + " 续费";
    return "renews " + dateText + " at " + std::string(timeText);
}

std::string testAlertStatusText(QuotaLanguagePreference language, std::optional<double> usedPercent) {
    const bool chinese = QuotaExperience::usesChinese(language);
    // Comparisons with NaN are false, so a usage that is not a number is a plain alert.
    if (usedPercent && *usedPercent >= 100) return chinese ? "额度耗尽" : "quota exhausted";
    // The 100 test runs first, so 100 gives "exhausted", 95 gives "almost full", and 89.9 gives
    // "alert".
    if (usedPercent && *usedPercent >= 90) return chinese ? "额度快耗尽" : "quota almost full";
    return chinese ? "额度提醒" : "quota alert";
}

std::string testAlertTitle(std::string_view displayName, std::optional<double> usedPercent,
                           QuotaLanguagePreference language) {
    const bool chinese = QuotaExperience::usesChinese(language);
    std::string title(displayName);
    title += chinese ? " 测试提醒" : " test alert";
    // Without a usage there is no status at all. The "quota alert" fallback only appears when a
    // usage exists but is below 90 or NaN.
    if (usedPercent) title += " · " + testAlertStatusText(language, usedPercent);
    return title;
}

QuotaWorkbenchSwitches QuotaWorkbenchSwitches::current() {
    QuotaWorkbenchSwitches switches;
    // When standard defaults are unavailable, the member defaults stay: Do-Not-Disturb off and
    // sound on.
    if (const auto defaults = platform::UserDefaults::standard()) {
        switches.doNotDisturb = isWorkbenchDoNotDisturbOn(*defaults);
        switches.soundEnabled = isWorkbenchSoundEnabled(*defaults);
    }
    return switches;
}

platform::NotificationContent QuotaWorkbenchSwitches::content(const std::string& title, const std::string& body,
                                                              const std::optional<platform::NotificationSound>& sound) const {
    platform::NotificationContent result;
    result.title = title;
    result.body = body;
    // Otherwise result.sound is never assigned, even when a sound was passed in.
    if (!doNotDisturb && soundEnabled) result.sound = sound;
    return result;
}

} // namespace brinkvault
