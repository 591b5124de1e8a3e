/*
 * Pins the exact text QuotaFormatting produces for percentages, currency amounts, credits,
 * balances, window lengths and reset times, each test checking a table of inputs against expected
 * strings. Texts that depend on locale, time zone or system language run inside
 * platform::ScopedLocaleOverride objects, which hold those settings only for their own scope, so
 * each case states its environment instead of inheriting the machine's. Language is passed
 * explicitly, except where followSystem is tested and the override's preferred-language list
 * decides. Relative reset texts are computed against a fixed now, so results never depend on the
 * clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/QuotaFormatting.h"
#include "platform/Date.h"
#include "platform/Locale.h"
#include "support/NumericLocale.h"

namespace quota_formatting_tests {

using namespace brinkvault;
using platform::Date;
using Relative = QuotaFormatting::ResetRelativeStyle;
using Absolute = QuotaFormatting::ResetAbsoluteStyle;

// Short names for the three language preferences the formatting calls take; followSystem makes a
// call read the system language list at that moment.
constexpr auto english = QuotaLanguagePreference::english;
constexpr auto chinese = QuotaLanguagePreference::chineseSimplified;
constexpr auto followSystem = QuotaLanguagePreference::system;

// Dereferences the parse result without a check, so every text passed here must be a valid ISO
// 8601 timestamp.
Date iso(const char* text) { return *platform::ISO8601::parse(text); }

// US English in New York with an English system language.
struct EnglishNewYork {
    // Holding the override as a member ties the locale, zone and language list to the lifetime of
    // the object; a test declares one as a local to set them for its whole body.
    platform::ScopedLocaleOverride locale{"en_US", "America/New_York", {"en-US"}};
};

TEST(QuotaFormattingTests, PercentWritesIntegersPlainAndFractionsWithOneDigit) {
    struct Case {
        double value;
        std::string text;
    };
    // Integral values print with no fraction and others with exactly one digit, and the choice is
    // made on the value before rounding: 99.96 is not integral, so it takes the one-digit form and
    // reads "100.0%" rather than "100%". Negative zero is integral and prints with no sign.
    const Case cases[] = {
        {100, "100%"},
        {42, "42%"},
        {0, "0%"},
        {-0.0, "0%"},
        {-3, "-3%"},
        {7.5, "7.5%"},
        {33.33, "33.3%"},
        {99.96, "100.0%"},
        {-0.25, "-0.2%"}, // rounded as printf rounds the stored double
        // Integral but beyond the 64-bit range: still a text, through the fraction form.
        {1e20, "100000000000000000000.0%"},
        {std::numeric_limits<double>::infinity(), "inf%"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(QuotaFormatting::percent(testCase.value), testCase.text) << testCase.value;
    }
    // NaN has no fixed expectation; the only check is that some non-empty text comes back.
    EXPECT_FALSE(QuotaFormatting::percent(std::nan("")).empty());
}

TEST(QuotaFormattingTests, FixedFormatsKeepTheDecimalPointUnderACommaLocale) {
    // Switches the process numeric locale to one whose decimal separator is a comma; the test is
    // skipped when the machine has none.
    testsupport::ScopedCommaDecimalNumericLocale numeric;
    if (!numeric.active()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    // The de_DE override sets the platform locale too, so both locales favour a comma while the
    // texts are produced.
    const platform::ScopedLocaleOverride locale("de_DE", "America/New_York", {"de-DE"});
    const std::string percent = QuotaFormatting::percent(33.33);
    const auto credits = QuotaFormatting::credits(12.5, english);
    // Both texts are captured while the comma locale is active; the numeric locale is put back
    // before the assertions run.
    numeric.restore();
    EXPECT_EQ(percent, "33.3%");
    EXPECT_EQ(credits, "Credits 12.50");
}

TEST(QuotaFormattingTests, CompactCurrencyRoundsHalfAwayFromZeroBehindASymbol) {
    struct Case {
        std::optional<double> amount;
        const char* code;
        std::optional<std::string> text;
    };
    // Missing, zero, negative and NaN amounts give no text at all. Otherwise the amount is rounded
    // to a whole number half away from zero, so 2.5 becomes 3 and 0.4 becomes 0, and the code is
    // matched without regard to case. A code with no known symbol is written upper-cased and
    // followed by a space, as in "CHF 3"; an empty code leaves just the space.
    const Case cases[] = {
        {std::nullopt, "USD", std::nullopt},
        {0, "USD", std::nullopt},
        {-5, "USD", std::nullopt},
        {std::nan(""), "USD", std::nullopt},
        {0.6, "usd", "$1"},
        {0.4, "USD", "$0"},
        {19.5, "USD", "$20"},
        {2.5, "JPY", "¥3"},
        {2.5, "cny", "¥3"},
        {1234.4, "EUR", "€1234"},
        {7, "GBP", "£7"},
        {1000, "KRW", "₩1000"},
        {99.5, "INR", "₹100"},
        {3, "chf", "CHF 3"},
        {3, "", " 3"},
        // Beyond the 64-bit range the rounded amount is still written, without a trap.
        {1e20, "USD", "$100000000000000000000"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(QuotaFormatting::compactCurrency(testCase.amount, testCase.code), testCase.text)
            << testCase.amount.value_or(-1) << " " << testCase.code;
    }
}

TEST(QuotaFormattingTests, CurrencyFollowsTheCurrentLocaleAndTheCodeOfEachCall) {
    struct Case {
        const char* locale;
        double amount;
        const char* code;
        std::optional<std::string> text;
    };
    // Unlike compactCurrency, the amount keeps its fraction digits and the grouping of the locale
    // in force: 0.125 rounds half to even to 0.12, and the three digits of KWD are cut to two. A
    // code that is empty, two letters long or unknown gives no text.
    const Case cases[] = {
        {"en_US", 1234.5, "usd", "$1,234.50"},
        {"en_US", 1234.4, "JPY", "¥1,234"},
        {"en_US", 0.125, "EUR", "€0.12"}, // rounded half to even, as ICU does
        {"en_US", 3, "KWD", "KWD\u00A03.00"}, // three fraction digits capped at two
        {"zh_Hans_CN", 12.5, "CNY", "¥12.50"},
        {"zh_Hans_CN", 12.5, "USD", "US$12.50"},
        {"en_US", 1, "", std::nullopt},
        {"en_US", 1, "ZZZ", std::nullopt},
        {"en_US", 1, "US", std::nullopt},
    };
    for (const auto& testCase : cases) {
        // The override is made inside the loop, so each case's locale ends with its own iteration.
        const platform::ScopedLocaleOverride locale(testCase.locale, "America/New_York", {"en-US"});
        EXPECT_EQ(QuotaFormatting::currency(testCase.amount, testCase.code), testCase.text)
            << testCase.locale << " " << testCase.amount << " " << testCase.code;
    }
    // A missing amount yields no text whatever the code.
    EXPECT_EQ(QuotaFormatting::currency(std::nullopt, "USD"), std::nullopt);
}

// Each call sets its own currency; calls on several threads must not see each
// other's code.
TEST(QuotaFormattingTests, ConcurrentCurrencyCallsKeepTheirOwnCode) {
    const EnglishNewYork environment;
    // Four threads each format one currency 300 times with the same amount; 1234.4999 gives
    // 1,234.50 in the two-digit currencies and 1,234 in JPY, so a text carrying another currency's
    // symbol or digits counts as a mismatch.
    const std::pair<const char*, std::string> expected[] = {
        {"USD", "$1,234.50"}, {"JPY", "¥1,234"}, {"EUR", "€1,234.50"}, {"GBP", "£1,234.50"}};
    std::vector<std::thread> threads;
    // One counter per thread, written only by the thread with that index, so the counters need no
    // locking; they are read only after every join.
    std::vector<int> mismatches(std::size(expected), 0);
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        // expected and mismatches are captured by reference, but index is copied so each thread
        // keeps its own slot.
        threads.emplace_back([&, index] {
            for (int round = 0; round < 300; ++round) {
                if (QuotaFormatting::currency(1234.4999, expected[index].first) != expected[index].second) {
                    ++mismatches[index];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        EXPECT_EQ(mismatches[index], 0) << expected[index].first;
    }
}

TEST(QuotaFormattingTests, BalancePrefixesTheCurrencyText) {
    const EnglishNewYork environment;
    // The language changes only the prefix; the currency part follows the locale, so the Chinese
    // prefix is still followed by "$12.50". Wherever currency gives no text, as for an unknown
    // code or a missing amount, balance gives none either.
    EXPECT_EQ(QuotaFormatting::balance(12.5, "USD", english), "Balance $12.50");
    EXPECT_EQ(QuotaFormatting::balance(12.5, "USD", chinese), "余额 $12.50");
    EXPECT_EQ(QuotaFormatting::balance(12.5, "XYZ", english), std::nullopt);
    EXPECT_EQ(QuotaFormatting::balance(std::nullopt, "USD", english), std::nullopt);
}

TEST(QuotaFormattingTests, CreditsWriteIntegersPlainAndFractionsWithTwoDigits) {
    struct Case {
        std::optional<double> value;
        QuotaLanguagePreference language;
        std::optional<std::string> text;
    };
    // Integral values print plainly and fractions with two digits. The exact tie -2.125 comes out
    // as -2.12, and 1e19 is integral but above the signed 64-bit range, so it falls to the
    // two-digit form.
    const Case cases[] = {
        {std::nullopt, english, std::nullopt},
        {0, english, "Credits 0"},
        {120, english, "Credits 120"},
        {120, chinese, "积分 120"},
        {1.5, chinese, "积分 1.50"},
        {12.5, english, "Credits 12.50"},
        {-2.125, english, "Credits -2.12"},
        {1e19, english, "Credits 10000000000000000000.00"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(QuotaFormatting::credits(testCase.value, testCase.language), testCase.text)
            << testCase.value.value_or(-1);
    }
}

TEST(QuotaFormattingTests, ConvertedAmountGoesThroughUSDRates) {
    struct Case {
        std::optional<double> amount;
        const char* from;
        const char* to;
        std::map<std::string, double> rates;
        std::optional<double> result;
    };
    // Each rate is the dollar value of one unit, so the result is amount × rate(from) ÷ rate(to):
    // 10 EUR to JPY at 1.2 and 0.006 is 10 × 1.2 ÷ 0.006 = 2000. A code absent from the table, USD
    // in these cases, counts as 1. The given codes are upper-cased before lookup but the table's
    // keys are not, so a lower-case key is never found. A target rate of zero or below gives no
    // result, while a zero source rate simply yields 0.
    const Case cases[] = {
        {std::nullopt, "USD", "EUR", {{"EUR", 0.5}}, std::nullopt},
        {10, "usd", "eur", {{"EUR", 0.5}}, 20},
        {10, "GBP", "USD", {}, 10},
        {10, "EUR", "USD", {{"EUR", 1.1}}, 11},
        {10, "EUR", "JPY", {{"EUR", 1.2}, {"JPY", 0.006}}, 2000},
        {10, "USD", "EUR", {{"EUR", 0}}, std::nullopt},
        {10, "USD", "EUR", {{"EUR", -1}}, std::nullopt},
        {10, "EUR", "CHF", {{"EUR", 2}}, 20},     // missing target: amount × source rate
        {10, "EUR", "USD", {{"EUR", 0}}, 0},      // a zero source rate is used as it is
        {10, "EUR", "USD", {{"GBP", 1.3}}, 10},   // missing source rate counts as 1
        {10, "EUR", "EUR", {}, 10},               // empty table: both rates 1
        {10, "eur", "usd", {{"eur", 3}}, 10},     // the table's codes are upper case
    };
    for (const auto& testCase : cases) {
        const auto result = QuotaFormatting::convertedAmount(testCase.amount, testCase.from, testCase.to, testCase.rates);
        // ASSERT stops at the first case whose presence differs, so the comparison below never
        // dereferences an empty optional.
        ASSERT_EQ(result.has_value(), testCase.result.has_value()) << testCase.from << "→" << testCase.to;
        if (result) {
            EXPECT_DOUBLE_EQ(*result, *testCase.result) << testCase.from << "→" << testCase.to;
        }
    }
}

TEST(QuotaFormattingTests, WindowLabelPicksTheLargestWholeUnit) {
    struct Case {
        std::optional<std::int64_t> minutes;
        std::string text;
    };
    // The largest of week, day, hour and minute that divides the count exactly is chosen: 43200 is
    // not a whole number of weeks but is 30 days, 1500 is 25 hours, and 1501 fits only minutes.
    // Zero divides by a week and so reads "0w"; negative counts keep their sign, the int64 minimum
    // still comes out in minutes, and a missing value reads "-".
    const Case cases[] = {
        {std::nullopt, "-"}, {0, "0w"},    {300, "5h"},     {10080, "1w"}, {20160, "2w"}, {43200, "30d"},
        {1440, "1d"},        {2880, "2d"}, {90, "90m"},     {60, "1h"},    {1, "1m"},     {1380, "23h"},
        {1500, "25h"},       {4320 + 60, "73h"},  {1501, "1501m"},
        {-60, "-1h"},        {-1500, "-25h"}, {-10080, "-1w"},
        {std::numeric_limits<std::int64_t>::min(), std::to_string(std::numeric_limits<std::int64_t>::min()) + "m"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(QuotaFormatting::windowLabel(testCase.minutes), testCase.text) << testCase.minutes.value_or(-1);
    }
}

TEST(QuotaFormattingTests, ResetRelativeTextRoundsUpWithinEachUnit) {
    const Date now = iso("2024-05-01T12:00:00Z");
    struct Case {
        std::optional<double> secondsAhead;
        QuotaLanguagePreference language;
        Relative style;
        std::string text;
    };
    // Values round up within the chosen unit. Under an hour the unit is minutes, so 0.5 s and 30 s
    // both give 1 min and 3599 s gives 60 min. From an hour up to just under two days it is hours,
    // so 3601 s gives 2h and 172799 s gives 48h. From two days on it is days. Zero and past
    // offsets read as refreshed. Standard and compact differ only in wording, and in whether the
    // Chinese forms carry the refresh suffix.
    const Case cases[] = {
        {std::nullopt, english, Relative::standard, "-"},
        {std::nullopt, chinese, Relative::compact, "-"},
        {0, english, Relative::standard, "refreshed"},
        {0, chinese, Relative::compact, "已刷新"},
        {-3600, english, Relative::compact, "refreshed"},
        {0.5, english, Relative::standard, "refresh in 1 min"},
        {30, english, Relative::standard, "refresh in 1 min"},
        {61, english, Relative::standard, "refresh in 2 min"},
        {90, chinese, Relative::compact, "2 分钟后"},
        {90, chinese, Relative::standard, "2 分钟后刷新"},
        {90, english, Relative::compact, "in 2m"},
        {3599, english, Relative::standard, "refresh in 60 min"},
        {3600, english, Relative::standard, "refresh in 1h"},
        {3601, english, Relative::standard, "refresh in 2h"},
        {3 * 3600, english, Relative::compact, "in 3h"},
        {3 * 3600, chinese, Relative::standard, "3 小时后刷新"},
        {3 * 3600, chinese, Relative::compact, "3 小时后"},
        {172799, english, Relative::standard, "refresh in 48h"},
        {172800, english, Relative::standard, "refresh in 2d"},
        {172801, english, Relative::standard, "refresh in 3d"},
        {172800, english, Relative::compact, "in 2d"},
        {5 * 86400, chinese, Relative::standard, "5 天后刷新"},
        {5 * 86400, chinese, Relative::compact, "5 天后"},
    };
    for (const auto& testCase : cases) {
        std::optional<Date> date;
        // A missing offset leaves date empty, which is the case that must print "-".
        if (testCase.secondsAhead) date = now.addingTimeInterval(*testCase.secondsAhead);
        EXPECT_EQ(QuotaFormatting::resetRelativeText(date, now, testCase.language, testCase.style), testCase.text)
            << testCase.secondsAhead.value_or(-1);
    }
}

TEST(QuotaFormattingTests, ResetRelativeTextSurvivesUnusableDates) {
    const Date now = iso("2024-05-01T12:00:00Z");
    // A date infinitely far ahead saturates the day count at the largest int64 instead of
    // overflowing; NaN gives the placeholder, and minus infinity counts as already past.
    const Date far(std::numeric_limits<double>::infinity());
    EXPECT_EQ(QuotaFormatting::resetRelativeText(far, now, english, Relative::compact),
              "in " + std::to_string(std::numeric_limits<std::int64_t>::max()) + "d");
    EXPECT_EQ(QuotaFormatting::resetRelativeText(Date(std::nan("")), now, english, Relative::compact), "-");
    EXPECT_EQ(QuotaFormatting::resetRelativeText(Date(-std::numeric_limits<double>::infinity()), now, english,
                                                 Relative::compact),
              "refreshed");
}

TEST(QuotaFormattingTests, SystemLanguageIsReadOnEveryCall) {
    const Date now = iso("2024-05-01T12:00:00Z");
    {
        const platform::ScopedLocaleOverride locale("en_US", "America/New_York", {"zh-Hant-TW", "en"});
        EXPECT_EQ(QuotaFormatting::resetRelativeText(now, now, followSystem, Relative::standard), "已刷新");
    }
    {
        const platform::ScopedLocaleOverride locale("en_US", "America/New_York", {"en-GB", "zh-Hans"});
        EXPECT_EQ(QuotaFormatting::resetRelativeText(now, now, followSystem, Relative::standard), "refreshed");
        EXPECT_EQ(QuotaFormatting::credits(2, followSystem), "Credits 2");
    }
}

TEST(QuotaFormattingTests, ResetTimeIsLocalHoursAndMinutes) {
    const EnglishNewYork environment;
    // Times are 24-hour HH:mm in the override's time zone whatever the locale, and they follow its
    // daylight-saving offset.
    EXPECT_EQ(QuotaFormatting::resetTime(std::nullopt), "-");
    EXPECT_EQ(QuotaFormatting::resetTime(iso("2024-01-15T12:05:00Z")), "07:05");        // EST
    EXPECT_EQ(QuotaFormatting::resetTime(iso("2024-07-15T12:05:00Z")), "08:05");        // EDT
    EXPECT_EQ(QuotaFormatting::resetTime(iso("2024-03-10T07:30:00Z")), "03:30");        // just after the spring switch
    {
        const platform::ScopedLocaleOverride chineseLocale("zh_Hans_CN", "America/New_York", {"zh-Hans-CN"});
        EXPECT_EQ(QuotaFormatting::resetTime(iso("2024-01-15T22:45:00Z")), "17:45");
    }
    // Changing only the zone moves the same instant from 07:05 to 21:05, so the zone, not the
    // locale, sets the hour.
    const platform::ScopedLocaleOverride otherZone("en_US", "Asia/Tokyo", {"en-US"});
    EXPECT_EQ(QuotaFormatting::resetTime(iso("2024-01-15T12:05:00Z")), "21:05");
}

TEST(QuotaFormattingTests, ResetDateTimeUsesTheLocalesOwnPattern) {
    const Date date = iso("2024-03-10T19:05:00Z"); // 15:05 EDT
    // The exact pattern comes from the locale's data, so only substrings are checked: month/day,
    // hour:minute and the day-period marker, which Chinese places before the time.
    EXPECT_EQ(QuotaFormatting::resetDateTime(std::nullopt), "-");
    {
        const EnglishNewYork environment;
        const std::string text = QuotaFormatting::resetDateTime(date);
        EXPECT_NE(text.find("3/10"), std::string::npos) << text;
        EXPECT_NE(text.find("3:05"), std::string::npos) << text;
        EXPECT_NE(text.find("PM"), std::string::npos) << text;
    }
    {
        const platform::ScopedLocaleOverride locale("zh_Hans_CN", "America/New_York", {"zh-Hans-CN"});
        const std::string text = QuotaFormatting::resetDateTime(date);
        EXPECT_NE(text.find("3/10"), std::string::npos) << text;
        EXPECT_NE(text.find("下午3:05"), std::string::npos) << text;
    }
}

TEST(QuotaFormattingTests, ResetSummaryJoinsRelativeAndAbsoluteTexts) {
    const EnglishNewYork environment;
    const Date now = iso("2024-01-15T16:00:00Z"); // 11:00 EST
    const Date inThreeHours = now.addingTimeInterval(3 * 3600);
    const Date past = iso("2024-01-15T12:05:00Z"); // 07:05 EST

    // A missing date gives the bare placeholder for every absolute style, with no separator.
    for (const auto style : {Absolute::none, Absolute::timeOnly, Absolute::dateTime}) {
        EXPECT_EQ(QuotaFormatting::resetSummaryText(std::nullopt, now, english, Relative::standard, style), "-");
    }
    // Relative and absolute parts are joined by " · "; a past date still shows its clock time
    // after "refreshed", and Absolute::none drops both the separator and the time.
    EXPECT_EQ(QuotaFormatting::resetSummaryText(inThreeHours, now, english, Relative::standard, Absolute::timeOnly),
              "refresh in 3h · 14:00");
    EXPECT_EQ(QuotaFormatting::resetSummaryText(inThreeHours, now, chinese, Relative::compact, Absolute::timeOnly),
              "3 小时后 · 14:00");
    EXPECT_EQ(QuotaFormatting::resetSummaryText(inThreeHours, now, english, Relative::standard, Absolute::none),
              "refresh in 3h");
    EXPECT_EQ(QuotaFormatting::resetSummaryText(past, now, english, Relative::standard, Absolute::timeOnly),
              "refreshed · 07:05");
    EXPECT_EQ(QuotaFormatting::resetSummaryText(past, now, chinese, Relative::standard, Absolute::timeOnly),
              "已刷新 · 07:05");
    // The dateTime part is compared with resetDateTime's own output, so this case checks the
    // joining, not the locale pattern.
    EXPECT_EQ(QuotaFormatting::resetSummaryText(inThreeHours, now, english, Relative::compact, Absolute::dateTime),
              "in 3h · " + QuotaFormatting::resetDateTime(inThreeHours));
}

}  // namespace quota_formatting_tests
