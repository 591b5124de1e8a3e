/*
 * Checks the user-facing text in QuotaExperience: the language code and localized strings,
 * language names, currency normalization and names, the stored emoji list, names for billing
 * cycles and sync channels, and the billing countdown. Scoped locale overrides set the preferred
 * languages, region and time zone for each case and restore them when they leave scope. A manual
 * clock fixes "now" for the countdown. The countdown tests go through New York's daylight-saving
 * switches, because the countdown counts local calendar days.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/QuotaExperience.h"
#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/Locale.h"
#include "platform/UnicodeScalar.h"

namespace quota_experience_tests {

using namespace brinkvault;
using platform::Date;

constexpr auto english = QuotaLanguagePreference::english;
constexpr auto chinese = QuotaLanguagePreference::chineseSimplified;
constexpr auto followSystem = QuotaLanguagePreference::system;

// Dereferences the parse result directly, so every literal passed in must be a valid ISO 8601
// timestamp.
Date iso(const char* text) { return *platform::ISO8601::parse(text); }

// Overrides only the preferred-language list and leaves the other locale values at their defaults.
platform::LocaleOverride preferring(std::vector<std::string> languages) {
    platform::LocaleOverride values;
    values.preferredLanguages = std::move(languages);
    return values;
}

// With the system preference, any first language that starts with zh, in any case and in any
// script or region, maps to "zh-Hans". Every other first language, or an empty list, maps to "en".
// Only the first entry counts, so a later "zh-Hans" is ignored. The explicit preferences ignore
// the locale.
TEST(QuotaExperienceTests, LanguageCodeFollowsTheFirstPreferredLanguage) {
    struct Case {
        std::vector<std::string> preferred;
        std::string code;
    };
    const Case cases[] = {
        {{"zh-Hant-HK", "en"}, "zh-Hans"},
        {{"zh-Hans-CN"}, "zh-Hans"},
        {{"ZH-TW"}, "zh-Hans"},
        {{"en-GB", "zh-Hans"}, "en"},
        {{"ja-JP", "zh-Hans"}, "en"},
        {{}, "en"},
    };
    for (const auto& testCase : cases) {
        const platform::ScopedLocaleOverride locale(preferring(testCase.preferred));
        EXPECT_EQ(QuotaExperience::languageCode(followSystem), testCase.code)
            << (testCase.preferred.empty() ? "(none)" : testCase.preferred.front());
        EXPECT_EQ(QuotaExperience::languageCode(english), "en");
        EXPECT_EQ(QuotaExperience::languageCode(chinese), "zh-Hans");
    }
}

// Each block switches the preferred languages, and the system preference must follow every switch.
// This shows that the answer is read again on each call, not kept from an earlier one.
TEST(QuotaExperienceTests, TheSystemLanguageIsNeverCached) {
    {
        const platform::ScopedLocaleOverride locale(preferring({"zh-Hans-CN"}));
        EXPECT_EQ(QuotaExperience::localized("Yes", "是", followSystem), "是");
    }
    {
        const platform::ScopedLocaleOverride locale(preferring({"en-US"}));
        EXPECT_EQ(QuotaExperience::localized("Yes", "是", followSystem), "Yes");
    }
    const platform::ScopedLocaleOverride locale(preferring({"zh-Hant-TW"}));
    // zh-Hant-TW still picks the Chinese string, because any zh language maps to simplified
    // Chinese here.
    EXPECT_EQ(QuotaExperience::localized("Yes", "是", followSystem), "是");
    EXPECT_EQ(QuotaExperience::localized("Yes", "是", english), "Yes");
}

// The names for English and Chinese stay the same in every locale. Only the name of the system
// option follows the current language.
TEST(QuotaExperienceTests, LanguageDisplayNames) {
    EXPECT_EQ(QuotaExperience::languageDisplayName(english), "English");
    EXPECT_EQ(QuotaExperience::languageDisplayName(chinese), "简体中文");
    {
        const platform::ScopedLocaleOverride locale(preferring({"zh-Hans-CN"}));
        EXPECT_EQ(QuotaExperience::languageDisplayName(followSystem), "跟随系统");
        EXPECT_EQ(QuotaExperience::languageDisplayName(english), "English");
    }
    const platform::ScopedLocaleOverride locale(preferring({"en-US"}));
    EXPECT_EQ(QuotaExperience::languageDisplayName(followSystem), "System");
}

// Normalizing trims ordinary and Unicode space characters at both ends and upper-cases the rest. A
// blank or empty code falls back to "USD".
TEST(QuotaExperienceTests, NormalizedCurrencyCode) {
    const std::pair<std::string, std::string> cases[] = {
        {" eur\n", "EUR"}, {"jpy", "JPY"}, {"  ", "USD"}, {"", "USD"}, {"\u00A0cny\u3000", "CNY"}, {"Usd", "USD"},
    };
    for (const auto& [code, normalized] : cases) {
        EXPECT_EQ(QuotaExperience::normalizedCurrencyCode(code), normalized) << code;
    }
}

// Six currencies in a fixed order, each with its id equal to its code. The English display name is
// the option's own displayName, and Chinese names come from a lookup by code.
TEST(QuotaExperienceTests, CurrencyListAndNames) {
    const auto& currencies = QuotaExperience::supportedCurrencies();
    ASSERT_EQ(currencies.size(), 6u);
    const std::vector<std::string> codes{"USD", "CNY", "JPY", "EUR", "HKD", "SGD"};
    const std::vector<std::string> names{"US Dollar", "Chinese Yuan", "Japanese Yen",
                                         "Euro",      "Hong Kong Dollar", "Singapore Dollar"};
    const std::vector<std::string> chineseNames{"美元", "人民币", "日元", "欧元", "港币", "新加坡元"};
    for (std::size_t index = 0; index < currencies.size(); ++index) {
        EXPECT_EQ(currencies[index].code, codes[index]);
        EXPECT_EQ(currencies[index].id(), codes[index]);
        EXPECT_EQ(currencies[index].displayName, names[index]);
        EXPECT_EQ(QuotaExperience::currencyDisplayName(currencies[index], english), names[index]);
        EXPECT_EQ(QuotaExperience::currencyDisplayName(currencies[index], chinese), chineseNames[index]);
    }
    // Matched exactly: an unlisted or differently written code keeps the option's own name.
    for (const QuotaCurrencyOption& option : {QuotaCurrencyOption{"usd", "my dollars"},
                                               QuotaCurrencyOption{"GBP", "Pound Sterling"},
                                               QuotaCurrencyOption{" USD", "padded"}}) {
        EXPECT_EQ(QuotaExperience::currencyDisplayName(option, english), option.displayName);
        EXPECT_EQ(QuotaExperience::currencyDisplayName(option, chinese), option.displayName);
    }
}

// Each suggestion is compared scalar by scalar, so sequences made of several scalars must be
// stored whole and in this order.
TEST(QuotaExperienceTests, EmojiSuggestionsAreStoredExactly) {
    const std::vector<std::vector<char32_t>> expected{
        {0x1F9E0}, {0x1F4AC}, {0x1F4F0}, {0x26A1, 0xFE0F}, {0x1F9D1, 0x1F3FB, 0x200D, 0x1F4BB}, {0x1F4EC},
        {0x1F680}, {0x1F30F}, {0x1F3AF}, {0x1F48E},        {0x1F6E0, 0xFE0F},                  {0x2601, 0xFE0F},
    };
    const auto& suggestions = QuotaExperience::emojiSuggestions();
    ASSERT_EQ(suggestions.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(platform::unicodeScalars(suggestions[index]), expected[index]) << index;
    }
}

TEST(QuotaExperienceTests, CycleChannelAndDateNames) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Each row is computed when the array is built and then compared. The same name is used for
    // the kvs channel in both languages.
    const Case cases[] = {
        {QuotaExperience::billingCycleDisplayName(QuotaBillingCycle::monthly, english), "Monthly"},
        {QuotaExperience::billingCycleDisplayName(QuotaBillingCycle::yearly, english), "Yearly"},
        {QuotaExperience::billingCycleDisplayName(QuotaBillingCycle::lifetime, english), "Lifetime"},
        {QuotaExperience::billingCycleDisplayName(QuotaBillingCycle::monthly, chinese), "月付"},
        {QuotaExperience::billingCycleDisplayName(QuotaBillingCycle::yearly, chinese), "年付"},
        {QuotaExperience::billingCycleDisplayName(QuotaBillingCycle::lifetime, chinese), "永久"},
        {QuotaExperience::sourceChannelDisplayName(QuotaSourceSyncChannel::kvs, english), "iCloud"},
        {QuotaExperience::sourceChannelDisplayName(QuotaSourceSyncChannel::kvs, chinese), "iCloud"},
        {QuotaExperience::sourceChannelDisplayName(QuotaSourceSyncChannel::pairing, english), "QR Pairing"},
        {QuotaExperience::sourceChannelDisplayName(QuotaSourceSyncChannel::pairing, chinese), "二维码配对"},
        {QuotaExperience::noDateLabel(english), "No date"},
        {QuotaExperience::noDateLabel(chinese), "未设置日期"},
    };
    for (const auto& testCase : cases) EXPECT_EQ(testCase.text, testCase.expected);
}

// Countdowns count calendar days in the current time zone, so the fixture pins New York
// (with its daylight-saving switches) and a manual clock.
class BillingCountdownTests : public testing::Test {
protected:
    // The locale override is built before the manual clock and lasts for the whole test, so every
    // countdown is worked out in New York time.
    platform::ScopedLocaleOverride locale{"en_US", "America/New_York", {"en-US"}};
    platform::ScopedManualClock clock;
};

// The countdown counts the local calendar days between today and the date, and a date today or in
// the past gives 0. Under 14 days it shows "N days", even for 1. From 14 days on it shows whole
// weeks with the remainder dropped: 14 and 20 days both give 2 weeks, 21 gives 3 and 30 gives 4.
TEST_F(BillingCountdownTests, CountsCalendarDaysNotDayLengths) {
    struct Case {
        const char* now;
        const char* date;
        std::string english;
        std::string chinese;
    };
    const Case cases[] = {
        // Earlier today and in the past: never negative.
        {"2024-05-10T16:00:00Z", "2024-05-10T13:00:00Z", "0 days", "0 天"},
        {"2024-05-10T16:00:00Z", "2024-04-01T12:00:00Z", "0 days", "0 天"},
        // Two minutes apart across local midnight (23:59 → 00:01 EDT) is a day.
        {"2024-05-11T03:59:00Z", "2024-05-11T04:01:00Z", "1 days", "1 天"},
        // 23 hours ahead on the same local day is none.
        {"2024-05-10T04:30:00Z", "2024-05-11T03:30:00Z", "0 days", "0 天"},
        // Spring switch: noon EST to 11:00 EDT next day is 22 hours but one calendar day.
        {"2024-03-09T17:00:00Z", "2024-03-10T15:00:00Z", "1 days", "1 天"},
        // Autumn switch: 00:10 EDT to 23:50 EST is 24 h 40 min on one 25-hour day.
        {"2024-11-03T04:10:00Z", "2024-11-04T04:50:00Z", "0 days", "0 天"},
        {"2024-05-10T16:00:00Z", "2024-05-23T16:00:00Z", "13 days", "13 天"},
        {"2024-05-10T16:00:00Z", "2024-05-24T16:00:00Z", "2 weeks", "2 周"},
        {"2024-05-10T16:00:00Z", "2024-05-30T16:00:00Z", "2 weeks", "2 周"},
        {"2024-05-10T16:00:00Z", "2024-05-31T16:00:00Z", "3 weeks", "3 周"},
        {"2024-05-10T16:00:00Z", "2024-06-09T16:00:00Z", "4 weeks", "4 周"},
        // Thirty calendar days over the spring switch (one of them 23 hours long).
        {"2024-02-25T17:00:00Z", "2024-03-26T16:00:00Z", "4 weeks", "4 周"},
    };
    for (const auto& testCase : cases) {
        clock.set(iso(testCase.now));
        const Date date = iso(testCase.date);
        EXPECT_EQ(QuotaExperience::relativeBillingCountdown(date, english), testCase.english)
            << testCase.now << " → " << testCase.date;
        EXPECT_EQ(QuotaExperience::relativeBillingCountdown(date, chinese), testCase.chinese)
            << testCase.now << " → " << testCase.date;
    }
}

// The date is two local days away at 23:30 on the 10th. Moving the clock 3600 seconds crosses
// local midnight and the count drops to 1, though the gap is still over 24 hours.
TEST_F(BillingCountdownTests, ChangesAtLocalMidnightNotAfterTwentyFourHours) {
    const Date date = iso("2024-05-12T14:00:00Z"); // 10:00 EDT on the 12th
    clock.set(iso("2024-05-11T03:30:00Z"));        // 23:30 EDT on the 10th
    EXPECT_EQ(QuotaExperience::relativeBillingCountdown(date, english), "2 days");
    clock.advance(60 * 60);                        // 00:30 EDT on the 11th
    EXPECT_EQ(QuotaExperience::relativeBillingCountdown(date, english), "1 days");
}

// The same two instants fall on different local days in New York but on the same day in UTC. The
// inner override replaces the fixture's zone until the end of the test.
TEST_F(BillingCountdownTests, FollowsTheCurrentTimeZone) {
    clock.set(iso("2024-01-01T03:00:00Z"));
    const Date date = iso("2024-01-01T06:00:00Z");
    EXPECT_EQ(QuotaExperience::relativeBillingCountdown(date, english), "1 days"); // 22:00 → 01:00 in New York
    const platform::ScopedLocaleOverride utc("en_US", "UTC", {"en-US"});
    EXPECT_EQ(QuotaExperience::relativeBillingCountdown(date, english), "0 days"); // both on 1 January
}

// A NaN date cannot be placed on a calendar, and the countdown shows it as "0 days" instead of
// failing.
TEST_F(BillingCountdownTests, UnusableDatesCountAsNone) {
    clock.set(iso("2024-05-10T16:00:00Z"));
    EXPECT_EQ(QuotaExperience::relativeBillingCountdown(Date(std::numeric_limits<double>::quiet_NaN()), english),
              "0 days");
}

}  // namespace quota_experience_tests
