#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/DateFormatting.h"
#include "platform/Locale.h"
#include "platform/NumberFormatting.h"

namespace formatting_tests {

using namespace brinkvault::platform;

Date at(const char* iso8601) {
    return ISO8601::parse(iso8601).value_or(Date());
}

TimeZone zone(const char* identifier) {
    return *TimeZone::named(identifier);
}

TEST(DateFormattingTests, FormatsFixedPatternsAndSkeletons) {
    const Date date = at("2024-03-10T07:05:09Z");
    struct Case { DateFormatter formatter; const char* locale; const char* zone; const char* expected; };
    const Case cases[] = {
        {DateFormatter::withPattern("HH:mm"), "en_US", "Asia/Shanghai", "15:05"},
        {DateFormatter::withPattern("HH:mm"), "zh_Hans_CN", "America/New_York", "03:05"},
        {DateFormatter::withPattern("yyyy-MM-dd'T'HH:mm:ss"), "en_US_POSIX", "UTC", "2024-03-10T07:05:09"},
        {DateFormatter::withPattern("MMM d"), "en_US", "UTC", "Mar 10"},
        {DateFormatter::withPattern("yyyy"), "th_TH", "UTC", "2024"}, // Gregorian, not Buddhist
        {DateFormatter::withSkeleton("yMMM"), "en_US", "UTC", "Mar 2024"},
        {DateFormatter::withSkeleton("MMMd"), "en_US", "Pacific/Kiritimati", "Mar 10"},
        {DateFormatter::withSkeleton("MMMd"), "zh_Hans_CN", "UTC", "3月10日"},
        {DateFormatter::withSkeleton("MMMd"), "en_US", "Pacific/Pago_Pago", "Mar 9"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.formatter.locale(testCase.locale).timeZone(zone(testCase.zone)).format(date), testCase.expected)
            << testCase.locale << " " << testCase.zone;
    }
    EXPECT_EQ(DateFormatter::withSkeleton("MMMd").locale("en_US").resolvedPattern(), "MMM d");
    EXPECT_EQ(DateFormatter::withPattern("HH:mm").resolvedPattern(), "HH:mm");
    EXPECT_EQ(DateFormatter::withPattern("HH:mm").format(Date(std::numeric_limits<double>::quiet_NaN())), "");
}

TEST(DateFormattingTests, UnsetLocaleAndZoneFollowTheCurrentOnesAtEveryCall) {
    const DateFormatter time = DateFormatter::withPattern("HH:mm");
    const DateFormatter monthDay = DateFormatter::withSkeleton("MMMd");
    const Date date = at("2024-03-10T07:05:09Z");
    {
        ScopedLocaleOverride locale("en_US", "Asia/Tokyo", {"en-US"});
        EXPECT_EQ(time.format(date), "16:05");
        EXPECT_EQ(monthDay.format(date), "Mar 10");
    }
    ScopedLocaleOverride locale("zh_Hans_CN", "America/Los_Angeles", {"zh-Hans-CN"});
    EXPECT_EQ(time.format(date), "23:05");
    EXPECT_EQ(monthDay.format(date), "3月9日");
}

TEST(DateFormattingTests, ParsesStrictly) {
    const DateFormatter day = DateFormatter::withPattern("yyyy-MM-dd").locale("en_US_POSIX").timeZone(zone("UTC"));
    struct Case { const char* text; std::optional<const char*> expected; };
    const Case cases[] = {
        {"2024-02-29", "2024-02-29T00:00:00Z"},
        {"2023-02-29", std::nullopt},
        {"2024-02-29x", std::nullopt},
        {"", std::nullopt},
        {"29/02/2024", std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto parsed = day.parse(testCase.text);
        ASSERT_EQ(parsed.has_value(), testCase.expected.has_value()) << testCase.text;
        if (parsed) {
            EXPECT_EQ(ISO8601::format(*parsed), *testCase.expected);
        }
    }
    const auto local = DateFormatter::withPattern("yyyy-MM-dd HH:mm").locale("en_US_POSIX").timeZone(zone("Asia/Shanghai"));
    EXPECT_EQ(local.parse("2024-03-10 15:05"), at("2024-03-10T07:05:00Z"));
}

TEST(DateFormattingTests, ThreadsShareFormattersSafely) {
    const DateFormatter time = DateFormatter::withPattern("HH:mm").locale("en_US_POSIX");
    const char* zones[] = {"UTC", "Asia/Tokyo", "America/New_York", "Asia/Kolkata"};
    const char* expected[] = {"07:05", "16:05", "03:05", "12:35"};
    const Date date = at("2024-03-10T07:05:09Z");
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int index = 0; index < 4; ++index) {
        threads.emplace_back([&, index] {
            for (int round = 0; round < 200; ++round) {
                const int which = (index + round) % 4;
                if (time.timeZone(zone(zones[which])).format(date) != expected[which]) {
                    ++wrong[index];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(NumberFormattingTests, FormatsCurrencyInTheLocaleWithTheCodeOfEachCall) {
    struct Case { double amount; const char* code; const char* locale; std::optional<std::string> expected; };
    const Case cases[] = {
        {1234.5, "USD", "en_US", "$1,234.50"},
        {-5, "USD", "en_US", "-$5.00"},
        {12.5, "CNY", "zh_Hans_CN", "¥12.50"},
        {1234.6, "JPY", "en_US", "¥1,235"},          // the currency's own digits
        {1, "usd", "en_US", "$1.00"},
        {1, "EUR", "en_US", "€1.00"},
        {1, "XYZ", "en_US", std::nullopt},            // well formed, unknown
        {1, "US", "en_US", std::nullopt},
        {1, "USDX", "en_US", std::nullopt},
        {1, "U$D", "en_US", std::nullopt},
        {1, "", "en_US", std::nullopt},
        {1, "ÜSD", "en_US", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(formatCurrency(testCase.amount, testCase.code, {.localeIdentifier = testCase.locale}), testCase.expected)
            << testCase.amount << " " << testCase.code << " " << testCase.locale;
    }
    // Three fraction digits of its own, capped at two; the separator after the code is locale data.
    EXPECT_TRUE(formatCurrency(1.239, "KWD", {.localeIdentifier = "en_US"}).value_or("").ends_with("1.24"));

    ScopedLocaleOverride locale(LocaleOverride{.localeIdentifier = "zh_Hans_CN"});
    EXPECT_EQ(formatCurrency(12.5, "CNY"), "¥12.50");
    EXPECT_EQ(formatCurrency(12.5, "USD"), "US$12.50");
}

TEST(NumberFormattingTests, FormatsDecimalsWithFractionLimits) {
    struct Case { double value; DecimalFormatOptions options; std::string expected; };
    const Case cases[] = {
        {1234.5678, {.localeIdentifier = "en_US"}, "1,234.568"},
        {1234.5678, {.minimumFractionDigits = 2, .maximumFractionDigits = 2, .localeIdentifier = "en_US"}, "1,234.57"},
        {1234.5, {.minimumFractionDigits = 2, .maximumFractionDigits = 2, .usesGroupingSeparator = false, .localeIdentifier = "en_US"}, "1234.50"},
        {0.125, {.maximumFractionDigits = 2, .localeIdentifier = "en_US"}, "0.12"}, // half to even
        {1234.5678, {.localeIdentifier = "de_DE"}, "1.234,568"},
        {3, {.minimumFractionDigits = 5, .maximumFractionDigits = 1, .localeIdentifier = "en_US"}, "3.00000"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(formatDecimal(testCase.value, testCase.options), testCase.expected) << testCase.value;
    }
}

}  // namespace formatting_tests
