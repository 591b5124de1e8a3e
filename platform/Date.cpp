/*
 * Writes and reads fixed UTC ISO 8601 texts by converting between Date's seconds since 1970 and
 * calendar fields with std::chrono's calendar types. formatUTC splits an instant into floored
 * whole seconds and milliseconds, then into a day and a time of day. parseUTC walks the text with
 * a cursor shared by readDigits and expect, each of which moves it only on success. The four
 * public functions only choose whether milliseconds are written or a fraction is required.
 */
#include "platform/Date.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace brinkvault::platform::ISO8601 {
namespace {

using namespace std::chrono;

std::string formatUTC(Date date, bool milliseconds) {
    const double unixSeconds = date.timeIntervalSince1970();
    // Non-finite dates give empty text before any cast to an integer.
    if (!std::isfinite(unixSeconds)) return {};
    // Flooring rather than truncating keeps instants before 1970 right: for -0.25 seconds the
    // floored millis are -250 and the floored seconds -1, so millis is 750 and the text reads
    // 1969-12-31T23:59:59.750Z.
    const double flooredMillis = std::floor(unixSeconds * 1000.0);
    const double flooredSeconds = std::floor(unixSeconds);
    const auto wholeSeconds = static_cast<long long>(flooredSeconds);
    const auto millis = static_cast<int>(flooredMillis - flooredSeconds * 1000.0);
    const sys_seconds instant{seconds{wholeSeconds}};
    // Flooring to days also works for negative instants, so the time of day left over is always 0
    // to 86399 seconds.
    const auto day = floor<days>(instant);
    const year_month_day ymd{day};
    const hh_mm_ss time{instant - day};
    char buffer[48];
    if (milliseconds) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(ymd.year()),
                      unsigned(ymd.month()), unsigned(ymd.day()), int(time.hours().count()),
                      int(time.minutes().count()), int(time.seconds().count()), millis < 0 ? 0 : millis);
    } else {
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()),
                      unsigned(ymd.month()), unsigned(ymd.day()), int(time.hours().count()),
                      int(time.minutes().count()), int(time.seconds().count()));
    }
    return buffer;
}

// Reads exactly `width` ASCII digits at `position`.
bool readDigits(std::string_view text, size_t& position, size_t width, int& value) {
    // Every field has a fixed width, so "2026-3-05" fails at the month.
    if (position + width > text.size()) return false;
    value = 0;
    for (size_t index = 0; index < width; ++index) {
        const char character = text[position + index];
        if (character < '0' || character > '9') return false;
        value = value * 10 + (character - '0');
    }
    position += width;
    return true;
}

bool expect(std::string_view text, size_t& position, char character) {
    if (position >= text.size() || text[position] != character) return false;
    ++position;
    return true;
}

std::optional<Date> parseUTC(std::string_view text, bool fractional) {
    size_t position = 0;
    int yearValue, monthValue, dayValue, hour, minute, second;
    if (!readDigits(text, position, 4, yearValue) || !expect(text, position, '-') ||
        !readDigits(text, position, 2, monthValue) || !expect(text, position, '-') ||
        !readDigits(text, position, 2, dayValue) || !expect(text, position, 'T') ||
        !readDigits(text, position, 2, hour) || !expect(text, position, ':') ||
        !readDigits(text, position, 2, minute) || !expect(text, position, ':') ||
        !readDigits(text, position, 2, second)) {
        return std::nullopt;
    }
    double fraction = 0;
    if (fractional) {
        if (!expect(text, position, '.')) return std::nullopt;
        // Any number of digits is accepted, each weighing a tenth of the one before, so ".250"
        // adds 0.25; a dot with no digit after it gives no value.
        double scale = 0.1;
        const size_t start = position;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            fraction += (text[position] - '0') * scale;
            scale /= 10;
            ++position;
        }
        if (position == start) return std::nullopt;
    }
    int offsetSeconds = 0;
    // A missing zone gives no value; in the whole-second form a fraction also fails here, because
    // a '.' is neither 'Z' nor a sign.
    if (position < text.size() && text[position] == 'Z') {
        ++position;
    } else if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        const int sign = text[position] == '+' ? 1 : -1;
        ++position;
        int offsetHours, offsetMinutes;
        if (!readDigits(text, position, 2, offsetHours) || !expect(text, position, ':') ||
            !readDigits(text, position, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        // The offset is subtracted below to reach UTC: "10:00:00+02:00" has offsetSeconds 7200 and
        // gives 08:00:00Z.
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    } else {
        return std::nullopt;
    }
    // Anything after the zone, as in "Zx", rejects the whole text.
    if (position != text.size()) return std::nullopt;
    const year_month_day ymd{year{yearValue}, month{unsigned(monthValue)}, day{unsigned(dayValue)}};
    // ymd.ok() rejects impossible days such as 2025-02-29; time fields are range-checked here
    // rather than while reading, and a seconds value of 60 is refused.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const auto dayStart = sys_days{ymd}.time_since_epoch();
    // sys_days gives the start of the day counted from 1970, even for earlier years, so the time
    // fields simply add on; fromTimeIntervalSince1970 then moves the result to reference-date
    // seconds.
    const double unixSeconds = double(duration_cast<seconds>(dayStart).count()) + hour * 3600 + minute * 60 +
                               second - offsetSeconds + fraction;
    return Date::fromTimeIntervalSince1970(unixSeconds);
}

} // namespace

std::string format(Date date) { return formatUTC(date, false); }
std::string formatWithMilliseconds(Date date) { return formatUTC(date, true); }
std::optional<Date> parse(std::string_view text) { return parseUTC(text, false); }
std::optional<Date> parseWithFractionalSeconds(std::string_view text) { return parseUTC(text, true); }

} // namespace brinkvault::platform::ISO8601
