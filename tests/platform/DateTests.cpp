/*
 * Checks ISO8601 formatting and parsing of Date, and the scoped manual clock that stands in for
 * system time.
 */
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Date.h"

namespace date_tests {

using namespace brinkvault::platform;

// Seconds are floored, not rounded: .7 still prints :05, and -0.5 s from the reference date prints
// the second before it.
TEST(ISO8601Tests, FormatsWholeSecondsByFlooring) {
    const Date date = *ISO8601::parse("2026-03-01T08:00:05Z");
    EXPECT_EQ(ISO8601::format(date.addingTimeInterval(0.7)), "2026-03-01T08:00:05Z");
    EXPECT_EQ(ISO8601::formatWithMilliseconds(date.addingTimeInterval(0.25)), "2026-03-01T08:00:05.250Z");
    EXPECT_EQ(ISO8601::format(Date(-0.5)), "2000-12-31T23:59:59Z");
}

// Plain parse accepts only whole seconds followed by Z or a ±hh:mm offset, and the offset is
// subtracted. So 00:00 at -01:30 is 01:30Z, 5400 s after the same reading at +00:00.
TEST(ISO8601Tests, ParsesZuluAndOffsetsAndRejectsFractions) {
    struct Case { const char* text; std::optional<double> unixSeconds; };
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2001-01-01T08:00:00+08:00", 978307200},
        {"2001-01-01T00:00:00-01:30", 978312600},
        {"2026-03-01T08:00:05.5Z", std::nullopt},
        {"2026-02-30T00:00:00Z", std::nullopt},
        {"2026-03-01 08:00:05Z", std::nullopt},
        {"2026-03-01T08:00:05", std::nullopt},
        {"2026-03-01T08:00:05Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto parsed = ISO8601::parse(testCase.text);
        ASSERT_EQ(parsed.has_value(), testCase.unixSeconds.has_value()) << testCase.text;
        if (parsed) {
            EXPECT_EQ(parsed->timeIntervalSince1970(), *testCase.unixSeconds) << testCase.text;
        }
    }
    EXPECT_EQ(ISO8601::parseWithFractionalSeconds("1970-01-01T00:00:01.250Z")->timeIntervalSince1970(), 1.25);
}

TEST(ClockTests, ManualClockReplacesTheSystemClockForItsScope) {
    {
        ScopedManualClock clock(Date(100));
        EXPECT_EQ(Clock::now(), Date(100));
        clock.advance(2.5);
        EXPECT_EQ(Clock::now(), Date(102.5));
    }
    // Once the scope ends the real clock is back; 700000000 s past the reference date is a floor
    // that only a real, recent reading passes.
    EXPECT_GT(Clock::now(), Date(700000000));
}

}  // namespace date_tests
