// The notify envelope of a refresh event: bilingual title, subtitle and body,
// and the flat extras that other devices and the router read.

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/QuotaExperience.h"
#include "core/QuotaFormatting.h"
#include "notifications/QuotaRefreshEvent.h"
#include "notifications/QuotaRefreshEventText.h"
#include "platform/DateFormatting.h"
#include "platform/JoinedText.h"
#include "platform/Text.h"

namespace brinkvault {

namespace quota_refresh_event_envelope {
namespace {

// U+00B7 with a space on each side.
constexpr std::string_view middleDot = " \u00B7 ";

using platform::joined;

// "MM/dd HH:mm"; both locales write the same digits, the locale follows the
// preference only as the texts around it do.
std::string shortDateText(platform::Date date, const platform::TimeZone& timeZone, std::string localeIdentifier) {
    // The pattern is fixed; only the locale identifier varies between calls.
    return platform::DateFormatter::withPattern("MM/dd HH:mm")
        .locale(std::move(localeIdentifier))
        .timeZone(timeZone)
        .format(date);
}

std::string shortDateText(platform::Date date, const platform::TimeZone& timeZone, QuotaLanguagePreference language) {
    // english maps to the POSIX locale, and every other preference maps to zh_CN.
    return shortDateText(date, timeZone, language == QuotaLanguagePreference::english ? "en_US_POSIX" : "zh_CN");
}

// Rounded half away from zero. A value that is not finite writes "0" and one
// beyond the 64-bit range saturates, since the text must stay a decimal
// integer.
std::string wholeSecondsText(double seconds) {
    // NaN and both infinities write "0".
    if (!std::isfinite(seconds)) return "0";
    const double rounded = std::round(seconds);
    // Values from 2^63 up saturate to the int64 maximum. -2^63 itself still converts exactly,
    // because only values below it are clamped.
    if (rounded >= 9223372036854775808.0) return std::to_string(std::numeric_limits<std::int64_t>::max());
    if (rounded < -9223372036854775808.0) return std::to_string(std::numeric_limits<std::int64_t>::min());
    return std::to_string(static_cast<std::int64_t>(rounded));
}

void putIfPresent(std::map<std::string, std::string>& extras, const char* key, const std::optional<std::string>& text) {
    // An absent or empty text leaves the key out entirely.
    if (text && !text->empty()) extras[key] = *text;
}

void putIfPresent(std::map<std::string, std::string>& extras, const char* key,
                  const std::optional<platform::Date>& date) {
    // A date outside the range refreshEventISOText handles still writes its key, with empty text.
    if (date) extras[key] = refreshEventISOText(*date);
}

// Decided once per envelope, so one event never mixes the two languages.
bool usesChineseTexts(QuotaLanguagePreference language) {
    // Any language code that starts with "zh" selects the Chinese texts; every other code selects
    // English.
    return QuotaExperience::languageCode(language).starts_with("zh");
}

std::string recoveryBody(const QuotaRefreshEvent& event, QuotaLanguagePreference language, bool chinese,
                         const platform::TimeZone& timeZone) {
    // The labels are joined with " + ", for example "5h" and "1w" give "5h + 1w recovered
    // together". With no labels, the provider's display name is used instead.
    std::string body =
        event.recoveredWindowLabels.empty() ? event.providerDisplayName : joined(event.recoveredWindowLabels, " + ");
    body += chinese ? " 已同时恢复" : " recovered together";
    if (event.preferredNextResetAt) {
        body += middleDot;
        // A missing window label writes "-" in front of the next-reset time.
        body += event.preferredNextResetWindowLabel.value_or("-");
        body += chinese ? " 下次刷新 " : " next reset ";
        body += shortDateText(*event.preferredNextResetAt, timeZone, language);
    }
    return body;
}

} // namespace
} // namespace quota_refresh_event_envelope

std::string refreshEventISOText(platform::Date date) {
    // Years 0000 through 9999 only: beyond them the text would not read back.
    const double unixSeconds = date.timeIntervalSince1970();
    // These are the first second of year 0000 and of year 10000 in Unix seconds. Any instant from
    // the upper bound on, before the lower bound, or not finite returns empty text.
    constexpr double firstSecondOfYearZero = -62167219200.0;
    constexpr double firstSecondOfYear10000 = 253402300800.0;
    if (!std::isfinite(unixSeconds) || unixSeconds < firstSecondOfYearZero || unixSeconds >= firstSecondOfYear10000) {
        return {};
    }
    return platform::ISO8601::format(date);
}

std::string QuotaRefreshEvent::providerRecoveryBody(QuotaLanguagePreference language,
                                                    const platform::TimeZone& timeZone) const {
    // Uses the same language decision as makeNotificationEnvelope, so this body matches the
    // envelope's own.
    return quota_refresh_event_envelope::recoveryBody(
        *this, language, quota_refresh_event_envelope::usesChineseTexts(language), timeZone);
}

namespace quota_refresh_event_envelope {
namespace {

std::string windowEarlyRenewBody(const QuotaRefreshEvent& event, QuotaLanguagePreference language, bool chinese,
                                 const platform::TimeZone& timeZone) {
    // Falls back to the provider's name when the window has no label.
    std::string body = event.windowLabel.value_or(event.providerDisplayName);
    body += chinese ? " 提前恢复" : " reset early";
    body += middleDot;
    // Shows the used percentage before and after the renewal, both formatted by
    // QuotaFormatting::percent.
    body += QuotaFormatting::percent(event.fromUsedPercent) + " -> " + QuotaFormatting::percent(event.toUsedPercent);
    if (event.preferredNextResetAt) {
        body += middleDot;
        body += chinese ? "下次刷新 " : "next reset ";
        body += shortDateText(*event.preferredNextResetAt, timeZone, language);
    }
    return body;
}

std::map<std::string, std::string> notificationExtras(const QuotaRefreshEvent& event,
                                                      const platform::TimeZone& timeZone) {
    std::map<std::string, std::string> extras;
    // Keys from here down to severity are always written, whatever the event kind.
    extras["canonical_event_kind"] = "quota_" + snakeCased(toString(event.kind));
    extras["refresh_kind"] = std::string(toString(event.kind));
    extras["refresh_scope"] = std::string(toString(event.scope));
    extras["same_account_mode"] = "cloudkit_private_only";
    extras["refresh_event_at"] = refreshEventISOText(event.eventAt);
    extras["refresh_previous_snapshot_at"] = refreshEventISOText(event.previousSnapshotAt);
    extras["refresh_current_snapshot_at"] = refreshEventISOText(event.currentSnapshotAt);
    extras["refresh_source_id"] = event.sourceID;
    extras["refresh_provider_id"] = event.providerID;
    // Rounded half away from zero; an early-by of 89.5 s writes "90".
    extras["early_by_seconds"] = wholeSecondsText(event.earlyBySeconds);
    // Two decimals with cFormat, so 42.5 writes "42.50".
    extras["from_used_percent"] = platform::cFormat("%.2f", event.fromUsedPercent);
    extras["to_used_percent"] = platform::cFormat("%.2f", event.toUsedPercent);
    extras["severity"] = std::string(toString(event.severity));

    putIfPresent(extras, "refresh_source_name", event.sourceName);
    putIfPresent(extras, "window_id", event.windowID);
    putIfPresent(extras, "window_label", event.windowLabel);
    // IDs are joined with "," and labels with " + ", each only when its list is non-empty.
    if (!event.recoveredWindowIDs.empty()) extras["recovered_window_ids"] = joined(event.recoveredWindowIDs, ",");
    if (!event.recoveredWindowLabels.empty()) {
        extras["recovered_window_labels"] = joined(event.recoveredWindowLabels, " + ");
    }
    putIfPresent(extras, "previous_reset_at", event.previousResetAt);
    putIfPresent(extras, "new_reset_at", event.newResetAt);
    putIfPresent(extras, "preferred_next_reset_window_id", event.preferredNextResetWindowID);
    putIfPresent(extras, "preferred_next_reset_window_label", event.preferredNextResetWindowLabel);
    putIfPresent(extras, "preferred_next_reset_at", event.preferredNextResetAt);
    if (event.preferredNextResetAt) {
        // Machine-read: always the POSIX locale, whatever the user's language.
        extras["preferred_next_reset_at_local"] = shortDateText(*event.preferredNextResetAt, timeZone, "en_US_POSIX");
    }
    return extras;
}

} // namespace
} // namespace quota_refresh_event_envelope

QuotaNotifyEnvelope QuotaRefreshEvent::makeNotificationEnvelope(QuotaLanguagePreference language,
                                                                const platform::TimeZone& timeZone,
                                                                std::optional<std::string> sourceLine) const {
    // Decided once, so the title, subtitle and body all share the same language.
    const bool chinese = quota_refresh_event_envelope::usesChineseTexts(language);
    QuotaNotifyEnvelope envelope;
    envelope.id = envelopeID();
    envelope.createdAt = eventAt;
    if (kind == QuotaRefreshEventKind::earlyRenew) {
        envelope.title = providerDisplayName + (chinese ? " 提前恢复" : " refreshed early");
        // An early-renew subtitle falls back to the provider's name when the window has no label.
        envelope.subtitle = windowLabel.value_or(providerDisplayName);
        envelope.body = quota_refresh_event_envelope::windowEarlyRenewBody(*this, language, chinese, timeZone);
    } else {
        envelope.title = providerDisplayName + (chinese ? " 同步恢复" : " recovered together");
        // A recovery with no labels leaves the subtitle unset.
        if (!recoveredWindowLabels.empty())
            envelope.subtitle = quota_refresh_event_envelope::joined(recoveredWindowLabels, " + ");
        envelope.body = quota_refresh_event_envelope::recoveryBody(*this, language, chinese, timeZone);
    }
    envelope.sourceID = sourceID;
    envelope.providerID = providerID;
    envelope.providerDisplayName = providerDisplayName;
    // groupID and iconHint both take the provider id, so one provider's events group together.
    envelope.groupID = providerID;
    envelope.sourceName = sourceName;
    envelope.sourceLine = std::move(sourceLine);
    envelope.iconHint = providerID;
    // warn maps to "active", and every other severity maps to "critical".
    envelope.level = severity == QuotaRefreshEventSeverity::warn ? "active" : "critical";
    envelope.autoCopy = false;
    envelope.isArchive = true;
    envelope.category = QuotaNotifyMessageCategory::quotaRefresh;
    // The extras use the same zone as the body, so their local time matches the visible text.
    envelope.extras = quota_refresh_event_envelope::notificationExtras(*this, timeZone);
    return envelope;
}

} // namespace brinkvault
