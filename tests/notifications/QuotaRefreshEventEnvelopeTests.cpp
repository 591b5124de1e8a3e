/*
 * Checks the notification envelope that makeNotificationEnvelope builds from an event, a language
 * preference, a time zone and an optional source line. The fixture events start from the shared
 * sampleWindowEvent or are built positionally as a provider-scope recovery, and each test changes
 * a few fields before building. Titles, subtitles and bodies are checked in English and Simplified
 * Chinese, with the system preference resolved through a scoped locale override. Separate tests
 * cover the fixed envelope fields, the severity-to-level mapping and the string extras map,
 * including how numbers and dates are written into it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "notifications/QuotaRefreshEvent.h"
#include "notifications/RefreshEventTestSupport.h"
#include "platform/Locale.h"

namespace brinkvault {
namespace quota_refresh_event_envelope_tests {

using refresh_event_tests::at;
using refresh_event_tests::sampleWindowEvent;

// Every expected local time depends on this offset: a reset at 2025-03-01T18:00:00Z reads 18:00 +
// 8 h = 02:00 on the next day, hence "03/02 02:00".
const platform::TimeZone eastEight = *platform::TimeZone::named("GMT+08:00");

// The sample window event (Claude, window five_hour labelled 5h, 62.5% -> 0%, severity warn) plus
// a preferred next reset, which is what adds the trailing next-reset segment to the bodies below.
QuotaRefreshEvent claudeFiveHour() {
    QuotaRefreshEvent event = sampleWindowEvent();
    event.preferredNextResetAt = at("2025-03-01T18:00:00Z");
    return event;
}

// The sparsest fixture, a provider-scope recovery built positionally: source "studio" with no
// source name, provider codex shown as Codex, no window, no recovered IDs or labels, usage 80 ->
// 1, 7200 seconds early, severity high and no preferred next reset.
QuotaRefreshEvent codexRecovery() {
    return QuotaRefreshEvent(QuotaRefreshEventKind::providerRecovery, QuotaRefreshEventScope::provider, "studio",
                             std::nullopt, "codex", "Codex", std::nullopt, std::nullopt, {}, {},
                             at("2025-03-01T07:00:00Z"), at("2025-03-01T08:00:00Z"), at("2025-03-01T08:00:00Z"),
                             std::nullopt, std::nullopt, 80, 1, 7200, QuotaRefreshEventSeverity::high,
                             {"provider-recovery"}, std::nullopt, std::nullopt, std::nullopt);
}

TEST(RefreshEventEnvelope, EarlyRenewalTextsInBothLanguages) {
    const auto english = claudeFiveHour().makeNotificationEnvelope(QuotaLanguagePreference::english, eastEight, {});
    EXPECT_EQ(english.title, "Claude refreshed early");
    EXPECT_EQ(english.subtitle, "5h");
    EXPECT_EQ(english.body, "5h reset early \u00B7 62.5% -> 0% \u00B7 next reset 03/02 02:00");

    const auto chinese =
        claudeFiveHour().makeNotificationEnvelope(QuotaLanguagePreference::chineseSimplified, eastEight, {});
    EXPECT_EQ(chinese.title, "Claude 提前恢复");
    EXPECT_EQ(chinese.subtitle, "5h");
    EXPECT_EQ(chinese.body, "5h 提前恢复 \u00B7 62.5% -> 0% \u00B7 下次刷新 03/02 02:00");

    // Without a window label the provider display name takes over both the subtitle and the start
    // of the body, and without a preferred next reset the last segment is dropped rather than left
    // empty.
    QuotaRefreshEvent unlabelled = claudeFiveHour();
    unlabelled.windowLabel.reset();
    unlabelled.preferredNextResetAt.reset();
    const auto fallback = unlabelled.makeNotificationEnvelope(QuotaLanguagePreference::english, eastEight, {});
    EXPECT_EQ(fallback.subtitle, "Claude");
    EXPECT_EQ(fallback.body, "Claude reset early \u00B7 62.5% -> 0%");
}

TEST(RefreshEventEnvelope, SystemLanguageFollowsTheFirstPreferredLanguage) {
    struct Case {
        std::vector<std::string> preferredLanguages;
        QuotaLanguagePreference preference;
        std::string title;
    };
    // Under the system preference only the first preferred language counts: a Chinese tag, even
    // Traditional zh-Hant-TW, selects the Chinese texts, while an empty list or an English first
    // entry gives English. An explicit english preference ignores the locale.
    const std::vector<Case> cases = {
        {{"zh-Hant-TW", "en-US"}, QuotaLanguagePreference::system, "Claude 提前恢复"},
        {{}, QuotaLanguagePreference::system, "Claude refreshed early"},
        {{"en-US", "zh-Hans"}, QuotaLanguagePreference::system, "Claude refreshed early"},
        {{"zh-Hans-CN"}, QuotaLanguagePreference::english, "Claude refreshed early"},
    };
    for (const auto& testCase : cases) {
        // The override object is created inside the loop, so each case reads only its own
        // preferred languages.
        platform::ScopedLocaleOverride locale(
            platform::LocaleOverride{.preferredLanguages = testCase.preferredLanguages});
        EXPECT_EQ(claudeFiveHour().makeNotificationEnvelope(testCase.preference, eastEight, {}).title, testCase.title);
    }
}

// Recovered window labels are joined with " + " in their stored order and become both the subtitle
// and the subject of the body.
TEST(RefreshEventEnvelope, ProviderRecoveryTexts) {
    QuotaRefreshEvent labelled = codexRecovery();
    labelled.recoveredWindowLabels = {"5h", "1w"};
    const auto english = labelled.makeNotificationEnvelope(QuotaLanguagePreference::english, eastEight, {});
    EXPECT_EQ(english.title, "Codex recovered together");
    EXPECT_EQ(english.subtitle, "5h + 1w");
    EXPECT_EQ(english.body, "5h + 1w recovered together");
    EXPECT_EQ(labelled.providerRecoveryBody(QuotaLanguagePreference::chineseSimplified, eastEight),
              "5h + 1w 已同时恢复");
    EXPECT_EQ(labelled.makeNotificationEnvelope(QuotaLanguagePreference::chineseSimplified, eastEight, {}).title,
              "Codex 同步恢复");

    // With no recovered labels there is no subtitle and the display name leads the body. A
    // preferred next reset appends its window label, or "-" when none is set, before the
    // next-reset time, as the 1w case below shows.
    QuotaRefreshEvent bare = codexRecovery();
    bare.preferredNextResetAt = at("2025-03-01T18:00:00Z");
    const auto bareEnvelope = bare.makeNotificationEnvelope(QuotaLanguagePreference::english, eastEight, {});
    EXPECT_FALSE(bareEnvelope.subtitle);
    EXPECT_EQ(bareEnvelope.body, "Codex recovered together \u00B7 - next reset 03/02 02:00");
    EXPECT_EQ(bare.providerRecoveryBody(QuotaLanguagePreference::chineseSimplified, eastEight),
              "Codex 已同时恢复 \u00B7 - 下次刷新 03/02 02:00");
    bare.preferredNextResetWindowLabel = "1w";
    EXPECT_EQ(bare.providerRecoveryBody(QuotaLanguagePreference::english, eastEight),
              "Codex recovered together \u00B7 1w next reset 03/02 02:00");
}

// The id is envelopeID(), createdAt is eventAt, and providerID serves as group ID and icon hint.
// The third argument becomes sourceLine as given and leaves it absent when omitted, while url,
// copy text, sound, badge and target device stay empty here.
TEST(RefreshEventEnvelope, EnvelopeFields) {
    const QuotaRefreshEvent event = claudeFiveHour();
    const auto envelope =
        event.makeNotificationEnvelope(QuotaLanguagePreference::english, eastEight, std::string("Studio · macOS"));
    EXPECT_EQ(envelope.id, event.envelopeID());
    EXPECT_EQ(envelope.createdAt, event.eventAt);
    EXPECT_EQ(envelope.sourceID, "Studio Mac (Home)");
    EXPECT_EQ(envelope.providerID, "claude");
    EXPECT_EQ(envelope.providerDisplayName, "Claude");
    EXPECT_EQ(envelope.groupID, "claude");
    EXPECT_EQ(envelope.iconHint, "claude");
    EXPECT_EQ(envelope.sourceName, "Studio");
    EXPECT_EQ(envelope.sourceLine, "Studio · macOS");
    EXPECT_FALSE(envelope.url || envelope.copyText || envelope.sound || envelope.badge || envelope.targetDeviceKey);
    EXPECT_FALSE(envelope.autoCopy);
    EXPECT_TRUE(envelope.isArchive);
    EXPECT_EQ(envelope.category, QuotaNotifyMessageCategory::quotaRefresh);
    EXPECT_EQ(envelope, event.makeNotificationEnvelope(QuotaLanguagePreference::english, eastEight,
                                                       std::string("Studio · macOS")));
    EXPECT_FALSE(event.makeNotificationEnvelope(QuotaLanguagePreference::english, eastEight, {}).sourceLine);

    // The mapping is coarse: warn becomes active, while both high and critical become critical.
    const std::vector<std::pair<QuotaRefreshEventSeverity, std::string>> levels = {
        {QuotaRefreshEventSeverity::warn, "active"},
        {QuotaRefreshEventSeverity::high, "critical"},
        {QuotaRefreshEventSeverity::critical, "critical"},
    };
    for (const auto& [severity, level] : levels) {
        QuotaRefreshEvent graded = event;
        graded.severity = severity;
        EXPECT_EQ(graded.makeNotificationEnvelope(QuotaLanguagePreference::english, eastEight, {}).level, level);
    }
}

// The Chinese preference leaves every value untranslated: instants are UTC ISO 8601 to the second,
// 7380.5 seconds rounds to 7381, percentages carry two decimals, IDs join with commas and labels
// with " + ". Only the last entry is local, read in the eastEight zone.
TEST(RefreshEventEnvelope, AllExtrasOfAFullEvent) {
    QuotaRefreshEvent event = claudeFiveHour();
    event.recoveredWindowIDs = {"five_hour", "seven_day"};
    event.recoveredWindowLabels = {"5h", "1w"};
    event.earlyBySeconds = 7380.5;
    const auto extras =
        event.makeNotificationEnvelope(QuotaLanguagePreference::chineseSimplified, eastEight, {}).extras;
    const std::map<std::string, std::string> expected = {
        {"canonical_event_kind", "quota_early_renew"},
        {"refresh_kind", "earlyRenew"},
        {"refresh_scope", "window"},
        {"same_account_mode", "cloudkit_private_only"},
        {"refresh_event_at", "2025-03-01T08:00:00Z"},
        {"refresh_previous_snapshot_at", "2025-03-01T07:00:00Z"},
        {"refresh_current_snapshot_at", "2025-03-01T08:00:00Z"},
        {"refresh_source_id", "Studio Mac (Home)"},
        {"refresh_provider_id", "claude"},
        {"early_by_seconds", "7381"},
        {"from_used_percent", "62.50"},
        {"to_used_percent", "0.00"},
        {"severity", "warn"},
        {"refresh_source_name", "Studio"},
        {"window_id", "five_hour"},
        {"window_label", "5h"},
        {"recovered_window_ids", "five_hour,seven_day"},
        {"recovered_window_labels", "5h + 1w"},
        {"previous_reset_at", "2025-03-01T10:00:00Z"},
        {"new_reset_at", "2025-03-01T13:00:00Z"},
        {"preferred_next_reset_window_id", "five_hour"},
        {"preferred_next_reset_window_label", "5h"},
        {"preferred_next_reset_at", "2025-03-01T18:00:00Z"},
        {"preferred_next_reset_at_local", "03/02 02:00"},
    };
    EXPECT_EQ(extras, expected);
}

// These thirteen keys are present even for the sparse event, and optional keys appear only when
// their field has content. An empty source name or window label counts as absent, but a single
// space is kept, so values are not trimmed first.
TEST(RefreshEventEnvelope, SparseEventHasTheThirteenFixedExtras) {
    QuotaRefreshEvent event = codexRecovery();
    event.sourceName = "";
    const auto extras = event.makeNotificationEnvelope(QuotaLanguagePreference::english, eastEight, {}).extras;
    EXPECT_EQ(extras.size(), 13u);
    EXPECT_EQ(extras.at("canonical_event_kind"), "quota_provider_recovery");
    EXPECT_EQ(extras.count("refresh_source_name"), 0u);

    event.sourceName = " ";
    event.windowLabel = "";
    const auto blank = event.makeNotificationEnvelope(QuotaLanguagePreference::english, eastEight, {}).extras;
    EXPECT_EQ(blank.at("refresh_source_name"), " ");
    EXPECT_EQ(blank.count("window_label"), 0u);
}

// Halves round away from zero (7380.5 -> 7381, -2.5 -> -3), NaN and infinity become 0, and finite
// values beyond the signed 64-bit range clamp to its two ends.
TEST(RefreshEventEnvelope, NumberTexts) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, std::string>> seconds = {
        {7380.5, "7381"},
        {-2.5, "-3"},
        {0.49, "0"},
        {std::nan(""), "0"},
        {infinity, "0"},
        {1e300, "9223372036854775807"},
        {-1e300, "-9223372036854775808"},
    };
    for (const auto& [value, text] : seconds) {
        QuotaRefreshEvent event = claudeFiveHour();
        event.earlyBySeconds = value;
        EXPECT_EQ(event.makeNotificationEnvelope(QuotaLanguagePreference::english, eastEight, {})
                      .extras.at("early_by_seconds"),
                  text)
            << value;
    }
    QuotaRefreshEvent event = claudeFiveHour();
    event.fromUsedPercent = 33.335;
    event.toUsedPercent = 1234.5;
    // A German locale writes decimal commas, yet the percent extras keep a point and two decimals,
    // as 1234.5 -> "1234.50" shows.
    platform::ScopedLocaleOverride germanDigits(platform::LocaleOverride{.localeIdentifier = "de_DE"});
    const auto extras = event.makeNotificationEnvelope(QuotaLanguagePreference::english, eastEight, {}).extras;
    EXPECT_EQ(extras.at("from_used_percent"), "33.34"); // 33.335 is stored just above itself
    EXPECT_EQ(extras.at("to_used_percent"), "1234.50");
}

// The local reset extra keeps one month/day hour:minute pattern, so the language changes titles
// and bodies but not this value.
TEST(RefreshEventEnvelope, LocalResetTextIsTheSameInEveryLanguage) {
    for (const auto language : {QuotaLanguagePreference::system, QuotaLanguagePreference::english,
                                QuotaLanguagePreference::chineseSimplified}) {
        EXPECT_EQ(claudeFiveHour()
                      .makeNotificationEnvelope(language, eastEight, {})
                      .extras.at("preferred_next_reset_at_local"),
                  "03/02 02:00");
    }
}

}  // namespace quota_refresh_event_envelope_tests
} // namespace brinkvault
