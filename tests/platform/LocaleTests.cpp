/*
 * Tests how the locale and time zone are resolved: environment values turned into locale
 * identifiers and language tags, precedence among LANGUAGE, LC_ALL, LC_MESSAGES and LANG, TZ
 * parsing, re-detection of an unknown system zone, nested scoped overrides, and offsets of named
 * zones. A fixture clears the five relevant variables before each test and restores the process's
 * values after it, so results don't depend on the machine. The retry test swaps the host zone
 * detector and clock for lambdas over local state, and a guard's destructor removes them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Locale.h"
#include "platform/TimeZone.h"

namespace locale_tests {

using namespace brinkvault::platform;

// Sets locale variables for one test and puts the process's own values back.
class LocaleEnvironment : public testing::Test {
protected:
    // SetUp and TearDown both walk this list, so no variable a test sets outlives it.
    static constexpr const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "TZ"};

    // Saves each variable that is set, then clears it, so every test starts with none of them set.
    void SetUp() override {
        for (const char* name : names) {
            if (const char* value = std::getenv(name)) {
                saved_[name] = value;
            }
            unsetenv(name);
        }
    }
    // A variable that was unset at the start is unset again rather than left with a test's value.
    void TearDown() override {
        for (const char* name : names) {
            if (const auto found = saved_.find(name); found != saved_.end()) {
                setenv(name, found->second.c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    }

private:
    std::map<std::string, std::string> saved_;
};

// An unparseable string gives a default Date instead of failing, so a mistyped case date shows up
// as a wrong offset.
Date at(const char* iso8601) {
    return ISO8601::parse(iso8601).value_or(Date());
}

TEST(LocaleTests, ConvertsEnvironmentValuesToIdentifiersAndTags) {
    struct Case { const char* value; std::optional<std::string> identifier; std::optional<std::string> tag; };
    // Codeset and @modifier suffixes are dropped, Chinese gains a script (Hans for CN or bare zh,
    // Hant for TW and HK), C and POSIX map to en_US_POSIX, and empty, codeset-only, spaced or
    // path-like values give nothing.
    const Case cases[] = {
        {"en_US.UTF-8", "en_US", "en-US"},
        {"zh_CN.UTF-8", "zh_CN", "zh-Hans-CN"},
        {"zh_TW", "zh_TW", "zh-Hant-TW"},
        {"zh_HK.UTF-8", "zh_HK", "zh-Hant-HK"},
        {"zh", "zh", "zh-Hans"},
        {"zh-Hant-HK", "zh_Hant_HK", "zh-Hant-HK"},
        {"de_DE.UTF-8@euro", "de_DE", "de-DE"},
        {"sr_RS@latin", "sr_RS", "sr-RS"},
        {"pt_BR", "pt_BR", "pt-BR"},
        {"C", "en_US_POSIX", "en-US"},
        {"C.UTF-8", "en_US_POSIX", "en-US"},
        {"POSIX", "en_US_POSIX", "en-US"},
        {"", std::nullopt, std::nullopt},
        {".UTF-8", std::nullopt, std::nullopt},
        {"en US", std::nullopt, std::nullopt},
        {"../../etc", std::nullopt, std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(localeIdentifierFromEnvironmentValue(testCase.value), testCase.identifier) << testCase.value;
        EXPECT_EQ(languageTagFromEnvironmentValue(testCase.value), testCase.tag) << testCase.value;
    }
}

// Each setenv adds a variable of higher precedence (LANG, then LC_MESSAGES, then LC_ALL), and the
// result follows it at once, so values are reread on every call.
TEST_F(LocaleEnvironment, ReadsTheLocaleInPosixPrecedenceAtEveryCall) {
    EXPECT_EQ(currentLocaleIdentifier(), "en_US_POSIX");
    EXPECT_EQ(preferredLanguages(), std::vector<std::string>{"en-US"});
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(currentLocaleIdentifier(), "de_DE");
    setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
    EXPECT_EQ(currentLocaleIdentifier(), "fr_FR");
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    EXPECT_EQ(currentLocaleIdentifier(), "zh_CN");
    EXPECT_EQ(preferredLanguages(), std::vector<std::string>{"zh-Hans-CN"});
    // Of six entries the duplicate zh_TW, the empty one and the one with a space are dropped,
    // leaving three tags in their original order.
    setenv("LANGUAGE", "zh_TW:en_GB:zh_TW::bad value:en", 1);
    EXPECT_EQ(preferredLanguages(), (std::vector<std::string>{"zh-Hant-TW", "en-GB", "en"}));
    // An invalid LC_ALL gives en_US_POSIX rather than falling through to the still-set LC_MESSAGES
    // value.
    setenv("LC_ALL", "garbage value", 1);
    EXPECT_EQ(currentLocaleIdentifier(), "en_US_POSIX");
}

TEST_F(LocaleEnvironment, ReadsTheTimeZoneFromTZ) {
    struct Case { const char* value; std::string identifier; };
    // A leading colon and a zoneinfo directory prefix are stripped; unknown names and rule strings
    // such as CET-1CEST give GMT.
    const Case cases[] = {
        {"Europe/Berlin", "Europe/Berlin"},
        {":America/Sao_Paulo", "America/Sao_Paulo"},
        {"/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
        {"Bogus/Zone", "GMT"},
        {"CET-1CEST", "GMT"},
    };
    for (const auto& testCase : cases) {
        setenv("TZ", testCase.value, 1);
        EXPECT_EQ(currentTimeZoneIdentifier(), testCase.identifier) << testCase.value;
    }
    unsetenv("TZ");
    // With TZ unset the host's zone is used, which varies by machine, so only that it names a real
    // zone is checked.
    EXPECT_TRUE(TimeZone::named(currentTimeZoneIdentifier()).has_value()); // the system's zone
}

// The system's zone when it cannot be told at first (/etc/localtime unreadable once): GMT
// for the moment, asked again once the retry interval has passed since the last unknown
// answer, never sooner; a known zone is kept for good.
TEST_F(LocaleEnvironment, AnUnknownSystemZoneIsDetectedAgainAfterTheRetryInterval) {
    struct Step { int atSeconds; std::string identifier; int detections; };
    struct Case { const char* name; std::vector<std::optional<std::string>> answers; std::vector<Step> steps; };
    // Step times are written in terms of the interval, so the cases hold whatever its length.
    const int interval = static_cast<int>(hostTimeZoneRetryInterval.count());
    const Case cases[] = {
        {"unknown once",
         {std::nullopt, "Europe/Berlin"},
         {{0, "GMT", 1}, {0, "GMT", 1}, {interval - 1, "GMT", 1}, {interval, "Europe/Berlin", 2},
          {10 * interval, "Europe/Berlin", 2}}},
        {"unknown twice: the interval runs from the last answer",
         {std::nullopt, std::nullopt, "Asia/Tokyo"},
         {{0, "GMT", 1}, {interval, "GMT", 2}, {2 * interval - 1, "GMT", 2}, {2 * interval, "Asia/Tokyo", 3}}},
        {"known at once", {"America/Sao_Paulo"}, {{0, "America/Sao_Paulo", 1}, {10 * interval, "America/Sao_Paulo", 1}}},
    };
    // What the stand-ins read; the hook is removed before they go.
    std::chrono::steady_clock::time_point now{};
    std::size_t detections = 0;
    const std::vector<std::optional<std::string>>* answers = nullptr;
    // Clears the hook in its destructor, even when a fatal assertion leaves early, so later tests
    // see real detection.
    struct Restore {
        ~Restore() { setHostTimeZoneDetectionForTesting({}, {}); }
    } restore;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto start = std::chrono::steady_clock::now();
        now = start;
        detections = 0;
        answers = &testCase.answers;
        setHostTimeZoneDetectionForTesting(
            [&]() -> std::optional<std::string> {
                // Running past the scripted answers means detection happened more often than the
                // case allows.
                if (detections == answers->size()) {
                    ADD_FAILURE() << "detected more often than expected";
                    return std::nullopt;
                }
                return (*answers)[detections++];
            },
            [&] { return now; });
        // For "unknown twice": at 0 s GMT and one detection; at one interval it asks again and
        // gets unknown (2); one second before two intervals nothing is asked, since the wait
        // counts from that answer; at two intervals Asia/Tokyo (3).
        for (const auto& step : testCase.steps) {
            now = start + std::chrono::seconds(step.atSeconds);
            EXPECT_EQ(currentTimeZoneIdentifier(), step.identifier) << "at " << step.atSeconds << " s";
            // Checked after currentTimeZoneIdentifier with the same detection count, so both calls
            // share one cached answer.
            EXPECT_EQ(TimeZone::current().identifier(), step.identifier) << "at " << step.atSeconds << " s";
            EXPECT_EQ(detections, static_cast<std::size_t>(step.detections)) << "at " << step.atSeconds << " s";
        }
        // Every answer, the unknown ones included, was asked for.
        EXPECT_EQ(detections, testCase.answers.size());
    }
}

// Overrides beat LANG and TZ; an inner override that sets only the zone leaves locale and
// languages to the outer one, and leaving both scopes brings back the environment's values.
TEST_F(LocaleEnvironment, OverridesWinAndNest) {
    setenv("LANG", "de_DE.UTF-8", 1);
    setenv("TZ", "Europe/Berlin", 1);
    {
        ScopedLocaleOverride outer("zh_Hans_CN", "Asia/Shanghai", {"zh-Hans-CN", "en"});
        EXPECT_EQ(currentLocaleIdentifier(), "zh_Hans_CN");
        {
            ScopedLocaleOverride inner(LocaleOverride{.timeZoneIdentifier = "America/New_York"});
            EXPECT_EQ(currentTimeZoneIdentifier(), "America/New_York");
            EXPECT_EQ(currentLocaleIdentifier(), "zh_Hans_CN"); // left to the outer override
            EXPECT_EQ(preferredLanguages(), (std::vector<std::string>{"zh-Hans-CN", "en"}));
        }
        EXPECT_EQ(currentTimeZoneIdentifier(), "Asia/Shanghai");
        // An explicitly empty language list counts as set, giving no languages rather than the
        // outer override's.
        ScopedLocaleOverride none(LocaleOverride{.preferredLanguages = std::vector<std::string>{}});
        EXPECT_TRUE(preferredLanguages().empty());
    }
    EXPECT_EQ(currentLocaleIdentifier(), "de_DE");
    EXPECT_EQ(currentTimeZoneIdentifier(), "Europe/Berlin");
}

TEST(TimeZoneTests, KnowsOffsetsAndDaylightSavingTime) {
    EXPECT_EQ(TimeZone::named("Mars/Olympus"), std::nullopt);
    const TimeZone newYork = *TimeZone::named("America/New_York");
    struct Case { const char* date; int offset; bool daylight; };
    // -18000 and -14400 are UTC-5 and UTC-4; the two March 10 cases straddle 07:00 UTC, the moment
    // local time jumps to daylight time.
    const Case cases[] = {
        {"2024-01-15T12:00:00Z", -18000, false},
        {"2024-07-15T12:00:00Z", -14400, true},
        {"2024-03-10T06:59:59Z", -18000, false},
        {"2024-03-10T07:00:00Z", -14400, true},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(newYork.secondsFromGMT(at(testCase.date)), testCase.offset) << testCase.date;
        EXPECT_EQ(newYork.isDaylightSavingTime(at(testCase.date)), testCase.daylight) << testCase.date;
    }
    // 5 h 30 min is 19800 seconds, read from the offset in the name.
    EXPECT_EQ(TimeZone::named("GMT+05:30")->secondsFromGMT(Date(0)), 19800);
    EXPECT_EQ(TimeZone::gmt().secondsFromGMT(Date(0)), 0);
    // An override also changes the zone TimeZone::current returns.
    ScopedLocaleOverride zone(LocaleOverride{.timeZoneIdentifier = "Asia/Kolkata"});
    EXPECT_EQ(TimeZone::current().identifier(), "Asia/Kolkata");
}

}  // namespace locale_tests
