/*
 * Exercises the display-preference value types: the text form of each enumeration, localized
 * names, normalisation of the phone tab list, JSON coding of each settings struct, and clamping
 * done by constructors. A pattern runs through the cases: constructors clamp or normalise, while
 * JSON decoding stores values exactly as given and encoding writes them back unchanged. Decoding
 * throws DecodingError for missing required keys, values of the wrong type or enum text that does
 * not match exactly. The desktop behaviour settings are the exception: their decoder fills missing
 * keys with defaults. Equality and hashing are checked where sets of settings are built.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "core/QuotaLanguagePreference.h"
#include "platform/Locale.h"
#include "preferences/QuotaBillingDisplayScope.h"
#include "preferences/QuotaBillingProductSort.h"
#include "preferences/QuotaDesktopBehaviorSettings.h"
#include "preferences/QuotaFocusedQuotaSettings.h"
#include "preferences/QuotaMetadataRefreshSettings.h"
#include "preferences/QuotaPhoneTabSettings.h"
#include "preferences/QuotaRenewalReminderSchedule.h"
#include "preferences/QuotaSessionConversationTheme.h"
#include "preferences/QuotaUserProfileSettings.h"
#include "preferences/QuotaWatchFaceStyle.h"

namespace quota_display_settings_tests {

using namespace brinkvault;
using platform::DecodingError;
using Tab = QuotaPhoneTabIdentifier;
using Tabs = std::vector<Tab>;

// Thin wrapper over the platform decoder; any DecodingError propagates to the EXPECT_THROW checks.
template <typename T>
T decodeJSON(std::string_view json) {
    return platform::JSONDecoder().decode<T>(json);
}

// The expected strings show compact JSON with keys in declaration order, so these tests pin that
// order.
template <typename T>
std::string encodeJSON(const T& value) {
    return platform::JSONEncoder().encodeToString(value);
}

// Every case's text reads back as that case, and the texts are exactly these.
template <typename Enum>
void expectCaseTexts(const std::vector<std::string>& texts) {
    // allCases returns cases in declaration order, so each list of texts must follow that same
    // order.
    const auto cases = allCases<Enum>();
    ASSERT_EQ(cases.size(), texts.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(toString(cases[index]), texts[index]);
        // Value-initialised so that fromString has a defined value to overwrite on success.
        Enum parsed{};
        EXPECT_TRUE(fromString(texts[index], parsed)) << texts[index];
        EXPECT_EQ(parsed, cases[index]);
        std::string capitalised = texts[index];
        // XOR with 0x20 swaps the case of an ASCII letter, so "home" becomes "Home"; because every
        // text starts with a lowercase letter, the rejection proves that parsing is
        // case-sensitive.
        capitalised[0] = static_cast<char>(capitalised[0] ^ 0x20); // flip the first letter's case
        EXPECT_FALSE(fromString(capitalised, parsed)) << capitalised;
    }
}

TEST(QuotaDisplaySettingsTests, EnumerationTexts) {
    expectCaseTexts<QuotaLanguagePreference>({"system", "english", "chineseSimplified"});
    expectCaseTexts<QuotaMetricMode>({"usedPercent", "remainingPercent"});
    expectCaseTexts<QuotaPhoneTabIdentifier>({"home", "inbox", "billing", "trends", "settings"});
    expectCaseTexts<QuotaFocusedQuotaScope>({"shortCycle", "longCycle", "both"});
    expectCaseTexts<QuotaBillingDisplayScope>({"selectedSource", "allProducts"});
    expectCaseTexts<QuotaBillingProductSort>({"pinnedThenAlphabetical", "monthlyFeeDescending",
                                              "currentYearCostDescending", "lifetimeCostDescending", "alphabetical"});
    expectCaseTexts<QuotaSessionConversationTheme>({"bubble", "wechat", "discord", "notebook", "terminal"});
    expectCaseTexts<QuotaMenuBarStatusMode>({"minimal", "dual", "iconOnly"});
    expectCaseTexts<QuotaWatchFaceStyle>(
        {"classic", "activityRings", "sparklineCard", "paceMeter", "costPerDay", "providerStack"});
}

// The names table follows allCases order; the loop indexes it by style, so it needs at least as
// many rows as there are styles.
TEST(QuotaDisplaySettingsTests, WatchFaceNamesAndMetricTitles) {
    const std::pair<std::string, std::string> names[] = {
        {"Classic", "经典列表"},          {"Activity Rings", "三环活动"}, {"Sparkline Card", "趋势卡片"},
        {"Pace Meter", "燃烧速率"},       {"Cost / Day", "性价比"},       {"Provider Stack", "Provider Stack"},
    };
    const auto styles = allCases<QuotaWatchFaceStyle>();
    for (std::size_t index = 0; index < styles.size(); ++index) {
        EXPECT_EQ(displayNameEnglish(styles[index]), names[index].first);
        EXPECT_EQ(displayNameChinese(styles[index]), names[index].second);
    }
    // The same text in an English interface.
    const platform::ScopedLocaleOverride locale("en_US", "America/New_York", {"en-US"});
    // title takes no language argument, so the English locale cannot change its result.
    EXPECT_EQ(title(QuotaMetricMode::usedPercent), "已用");
    EXPECT_EQ(title(QuotaMetricMode::remainingPercent), "剩余");
}

// Normalising drops duplicates, sorts by declaration order and always puts settings last. Home is
// added only when nothing but settings remains: an empty list gives home and settings, while
// billing alone gives billing and settings.
TEST(QuotaDisplaySettingsTests, PhoneTabsNormalise) {
    struct Case {
        Tabs stored;
        Tabs normalized;
    };
    const Case cases[] = {
        {{}, {Tab::home, Tab::settings}},
        {{Tab::settings}, {Tab::home, Tab::settings}},
        {{Tab::trends, Tab::home, Tab::trends, Tab::home}, {Tab::home, Tab::trends, Tab::settings}},
        {{Tab::billing}, {Tab::billing, Tab::settings}},
        {{Tab::settings, Tab::inbox}, {Tab::inbox, Tab::settings}},
        {{Tab::settings, Tab::trends, Tab::billing, Tab::inbox, Tab::home},
         {Tab::home, Tab::inbox, Tab::billing, Tab::trends, Tab::settings}},
    };
    for (const auto& testCase : cases) {
        const QuotaPhoneTabSettings settings(testCase.stored);
        EXPECT_EQ(settings.normalized(), testCase.normalized);
        // normalized() returns a new list and never rewrites enabledTabs.
        EXPECT_EQ(settings.enabledTabs, testCase.stored); // left as stored
    }
    const auto& defaults = QuotaPhoneTabSettings::defaultValue();
    EXPECT_EQ(defaults.enabledTabs, (Tabs{Tab::home, Tab::inbox, Tab::billing, Tab::trends, Tab::settings}));
    // The default list is already in normalised form, so normalising it changes nothing.
    EXPECT_EQ(defaults.normalized(), defaults.enabledTabs);
}

// Decoding keeps duplicate tabs, needs the enabledTabs key and rejects tab text with the wrong
// case.
TEST(QuotaDisplaySettingsTests, PhoneTabsAreCodedAsStored) {
    const auto settings = decodeJSON<QuotaPhoneTabSettings>(R"({"enabledTabs":["trends","trends"]})");
    EXPECT_EQ(settings.enabledTabs, (Tabs{Tab::trends, Tab::trends}));
    EXPECT_EQ(encodeJSON(settings), R"({"enabledTabs":["trends","trends"]})");
    EXPECT_THROW(decodeJSON<QuotaPhoneTabSettings>(R"({"enabledTabs":["home","Home"]})"), DecodingError);
    EXPECT_THROW(decodeJSON<QuotaPhoneTabSettings>("{}"), DecodingError);
}

// providerID is optional and left out of the output when absent; each of the other four keys is
// required, the scope text is case-sensitive, and providerID must be a string when present.
TEST(QuotaDisplaySettingsTests, FocusedQuotaCoding) {
    const auto settings = decodeJSON<QuotaFocusedQuotaSettings>(
        R"({"scope":"both","metricMode":"usedPercent","showLiveActivity":false,"showDynamicIsland":true})");
    EXPECT_FALSE(settings.providerID.has_value());
    EXPECT_EQ(encodeJSON(settings),
              R"({"scope":"both","metricMode":"usedPercent","showLiveActivity":false,"showDynamicIsland":true})");
    // Arguments in order: provider id, scope, metric mode, live-activity flag, dynamic-island
    // flag.
    const QuotaFocusedQuotaSettings chosen("claude", QuotaFocusedQuotaScope::shortCycle,
                                           QuotaMetricMode::remainingPercent, true, false);
    EXPECT_EQ(encodeJSON(chosen), R"({"providerID":"claude","scope":"shortCycle","metricMode":"remainingPercent",)"
                                  R"("showLiveActivity":true,"showDynamicIsland":false})");
    EXPECT_EQ(decodeJSON<QuotaFocusedQuotaSettings>(encodeJSON(chosen)).providerID, "claude");

    const char* failures[] = {
        R"({"metricMode":"usedPercent","showLiveActivity":false,"showDynamicIsland":true})",
        R"({"scope":"both","showLiveActivity":false,"showDynamicIsland":true})",
        R"({"scope":"both","metricMode":"usedPercent","showDynamicIsland":true})",
        R"({"scope":"Both","metricMode":"usedPercent","showLiveActivity":false,"showDynamicIsland":true})",
        R"({"providerID":3,"scope":"both","metricMode":"usedPercent","showLiveActivity":false,"showDynamicIsland":true})",
    };
    for (const char* json : failures) {
        EXPECT_THROW(decodeJSON<QuotaFocusedQuotaSettings>(json), DecodingError) << json;
    }
}

// A missing key takes its default (true, true, minimal) and an unknown key such as "x" is ignored.
// An unknown mode or a wrong value type still throws.
TEST(QuotaDisplaySettingsTests, DesktopBehaviourDefaultsMissingKeys) {
    const auto empty = decodeJSON<QuotaDesktopBehaviorSettings>("{}");
    EXPECT_TRUE(empty.keepRunningAfterWindowClose);
    EXPECT_TRUE(empty.showMenuBarIcon);
    EXPECT_EQ(empty.menuBarStatusMode, QuotaMenuBarStatusMode::minimal);
    EXPECT_EQ(encodeJSON(empty), R"({"keepRunningAfterWindowClose":true,"showMenuBarIcon":true,"menuBarStatusMode":"minimal"})");
    const auto partial =
        decodeJSON<QuotaDesktopBehaviorSettings>(R"({"showMenuBarIcon":false,"menuBarStatusMode":"iconOnly","x":0})");
    EXPECT_TRUE(partial.keepRunningAfterWindowClose);
    EXPECT_FALSE(partial.showMenuBarIcon);
    EXPECT_EQ(partial.menuBarStatusMode, QuotaMenuBarStatusMode::iconOnly);
    EXPECT_THROW(decodeJSON<QuotaDesktopBehaviorSettings>(R"({"menuBarStatusMode":"compact"})"), DecodingError);
    EXPECT_THROW(decodeJSON<QuotaDesktopBehaviorSettings>(R"({"showMenuBarIcon":"yes"})"), DecodingError);
}

// Both displayName and avatar are required; leaving either one out throws.
TEST(QuotaDisplaySettingsTests, UserProfileCoding) {
    const QuotaUserProfileSettings profile("Ada", QuotaCustomIcon{QuotaCustomIconKind::emoji, "🧠"});
    EXPECT_EQ(encodeJSON(profile), R"({"displayName":"Ada","avatar":{"kind":"emoji","value":"🧠"}})");
    EXPECT_EQ(decodeJSON<QuotaUserProfileSettings>(encodeJSON(profile)).avatar, profile.avatar);
    EXPECT_THROW(decodeJSON<QuotaUserProfileSettings>(R"({"displayName":"Ada"})"), DecodingError);
    EXPECT_THROW(decodeJSON<QuotaUserProfileSettings>(R"({"avatar":{"kind":"automatic","value":""}})"), DecodingError);
}

// The constructor clamps hour to 0–23 and minute to 0–59, each on its own: (25, 70) becomes (23,
// 59) and (-1, -5) becomes (0, 0). Decoding skips the clamp, so an hour of 30 survives.
TEST(QuotaDisplaySettingsTests, ReminderScheduleClampsOnlyOnConstruction) {
    struct Case {
        std::int64_t hour, minute, clampedHour, clampedMinute;
    };
    const Case cases[] = {
        {24, 60, 23, 59}, {25, 70, 23, 59}, {-1, -5, 0, 0}, {9, 30, 9, 30}, {0, 0, 0, 0}, {23, 59, 23, 59},
    };
    for (const auto& testCase : cases) {
        const QuotaRenewalReminderSchedule schedule(testCase.hour, testCase.minute);
        EXPECT_EQ(schedule.hour, testCase.clampedHour);
        EXPECT_EQ(schedule.minute, testCase.clampedMinute);
    }
    EXPECT_EQ(QuotaRenewalReminderSchedule::defaultValue(), QuotaRenewalReminderSchedule(9, 0));
    EXPECT_NE(QuotaRenewalReminderSchedule(9, 1), QuotaRenewalReminderSchedule(9, 0));
    EXPECT_NE(QuotaRenewalReminderSchedule(10, 0), QuotaRenewalReminderSchedule(9, 0));
    // Two of the three elements are equal, so the set holds two. (0, 9) stays apart from (9, 0),
    // so hour and minute are not interchangeable in equality.
    const std::unordered_set<QuotaRenewalReminderSchedule> set{{9, 0}, {9, 0}, {0, 9}};
    EXPECT_EQ(set.size(), 2u);

    const auto decoded = decodeJSON<QuotaRenewalReminderSchedule>(R"({"hour":30,"minute":0})");
    EXPECT_EQ(decoded.hour, 30);
    EXPECT_EQ(encodeJSON(decoded), R"({"hour":30,"minute":0})");
    EXPECT_THROW(decodeJSON<QuotaRenewalReminderSchedule>(R"({"hour":9})"), DecodingError);
    // A fractional hour is rejected, not rounded.
    EXPECT_THROW(decodeJSON<QuotaRenewalReminderSchedule>(R"({"hour":9.5,"minute":0})"), DecodingError);
}

TEST(QuotaDisplaySettingsTests, MetadataRefreshSettings) {
    const auto& defaults = QuotaMetadataRefreshSettings::defaultValue();
    EXPECT_FALSE(defaults.isEnabled);
    EXPECT_EQ(defaults.providerCatalogURL, "");
    EXPECT_EQ(defaults.modelCatalogURL, "");
    EXPECT_EQ(defaults.refreshIntervalHours, 24);

    // hasRemoteCatalogURLs ignores isEnabled; it is true only when both URLs are non-blank after
    // trimming. A blank provider or an empty model URL makes it false.
    struct Case {
        bool enabled;
        std::string provider, model;
        bool hasRemote;
    };
    const Case cases[] = {
        {true, "   ", "https://example.com/models.json", false},
        {false, " https://example.com/p.json\n", "https://example.com/m.json", true},
        {true, "x", "", false},
        {true, "", "", false},
    };
    for (const auto& testCase : cases) {
        // An interval of 6 is already valid, so these cases test only the URL rules.
        const QuotaMetadataRefreshSettings settings(testCase.enabled, testCase.provider, testCase.model, 6);
        EXPECT_EQ(settings.hasRemoteCatalogURLs(), testCase.hasRemote) << testCase.provider << "|" << testCase.model;
        EXPECT_EQ(settings.providerCatalogURL, testCase.provider); // stored untrimmed
    }
    // The normalized getters trim spaces, tabs and newlines from both ends. The constructor raises
    // any interval below 1 to 1, so 0 and -7 both become 1.
    const QuotaMetadataRefreshSettings padded(true, " https://a/p \t", "\nhttps://a/m", 0);
    EXPECT_EQ(padded.normalizedProviderCatalogURL(), "https://a/p");
    EXPECT_EQ(padded.normalizedModelCatalogURL(), "https://a/m");
    EXPECT_EQ(padded.refreshIntervalHours, 1);
    EXPECT_EQ(QuotaMetadataRefreshSettings(true, "", "", -7).refreshIntervalHours, 1);

    // Decoding applies neither rule: an interval of 0 and the padded " p " both stay as they are.
    const auto decoded = decodeJSON<QuotaMetadataRefreshSettings>(
        R"({"isEnabled":true,"providerCatalogURL":" p ","modelCatalogURL":"m","refreshIntervalHours":0})");
    EXPECT_EQ(decoded.refreshIntervalHours, 0);
    EXPECT_EQ(decoded.providerCatalogURL, " p ");
    EXPECT_EQ(encodeJSON(decoded),
              R"({"isEnabled":true,"providerCatalogURL":" p ","modelCatalogURL":"m","refreshIntervalHours":0})");
    // refreshIntervalHours is required when decoding, unlike the desktop settings above.
    EXPECT_THROW(decodeJSON<QuotaMetadataRefreshSettings>(R"({"isEnabled":true,"providerCatalogURL":"","modelCatalogURL":""})"),
                 DecodingError);

    // isEnabled takes part in equality, and equal values hash the same.
    EXPECT_EQ(QuotaMetadataRefreshSettings(true, "a", "b", 5), QuotaMetadataRefreshSettings(true, "a", "b", 5));
    EXPECT_NE(QuotaMetadataRefreshSettings(true, "a", "b", 5), QuotaMetadataRefreshSettings(false, "a", "b", 5));
    EXPECT_EQ(std::hash<QuotaMetadataRefreshSettings>{}(QuotaMetadataRefreshSettings(true, "a", "b", 5)),
              std::hash<QuotaMetadataRefreshSettings>{}(QuotaMetadataRefreshSettings(true, "a", "b", 5)));
}

}  // namespace quota_display_settings_tests
