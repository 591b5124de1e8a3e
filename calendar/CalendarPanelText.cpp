/*
 * Turns panel figures into fixed-format strings: saturating rounding, compact counts, dollars and
 * cents, percentages, weekday-day labels and UTC offsets. Plain numbers go through snprintf under
 * a C-locale scope, so decimals always use a point. Currency and dates go through the platform
 * formatters pinned to en_US_POSIX. calendarRoundedInteger is the shared rounding step, so NaN and
 * out-of-range values come out clamped rather than undefined.
 */
#include "calendar/CalendarPanelText.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/SaturatingArithmetic.h"
#include "platform/CLocale.h"
#include "platform/Clock.h"
#include "platform/DateFormatting.h"
#include "platform/NumberFormatting.h"
#include "platform/TimeZone.h"

namespace brinkvault {

namespace calendar_panel_text {
namespace {

// In the C locale: the panels show "1.4M" and "89.9%" whatever LC_NUMERIC says.
std::string formattedDouble(const char* format, double value) {
    // The scope holds the C locale until this function returns, which covers the snprintf below.
    const platform::CLocaleScope cNumbers;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace
} // namespace calendar_panel_text

std::int64_t calendarRoundedInteger(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    // 2^63 is exactly representable; anything at or beyond it would not convert.
    if (rounded >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    // -2^63 is itself the int64 minimum, so returning the minimum there is exact; below it the
    // cast would not be defined.
    if (rounded <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

std::string deltaBadgeText(double ratio) {
    const char* arrow = ratio >= 0 ? "\u2191" : "\u2193";
    // The sign picks the arrow and only the magnitude is printed: -0.054 gives 5.4, rounded to 5,
    // under a down arrow. NaN fails `>= 0`, so it takes the down arrow and prints 0.
    return std::string(arrow) + " " + std::to_string(calendarRoundedInteger(std::fabs(ratio) * 100)) + "%";
}

std::string compactTokenCount(std::int64_t count) {
    // The magnitude as unsigned, so the most negative count has one too.
    const std::uint64_t magnitude =
        count < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    // Below 1000 the signed count prints as is, so -999 gives "-999".
    if (magnitude < 1000) return std::to_string(count);
    using calendar_panel_text::formattedDouble;
    if (magnitude < 1000000) {
        const double thousands = double(count) / 1000;
        // The test is on the signed value, so any negative count keeps one decimal: -12345 gives
        // "-12.3k". %.0f rounds, so 999999 gives 999.999, which prints as "1000k" instead of
        // moving on to M.
        return formattedDouble(thousands < 10 ? "%.1fk" : "%.0fk", thousands);
    }
    const double millions = double(count) / 1000000;
    return formattedDouble(millions < 10 ? "%.1fM" : "%.0fM", millions);
}

CalendarDollarsAndCents calendarDollarsAndCents(double amount) {
    // Infinity and NaN give 0 dollars and 0 cents.
    if (!std::isfinite(amount)) return {};
    const double whole = std::trunc(amount);
    // Both parts carry the amount's sign: -1.25 truncates to -1, leaving -0.25, which gives -25
    // cents.
    CalendarDollarsAndCents result{calendarRoundedInteger(whole), int(calendarRoundedInteger((amount - whole) * 100))};
    // Rounding can reach ±100, as in 1.996 → 99.6 → 100. The carry moves one dollar in the cents'
    // direction and saturates at the int64 ends.
    if (result.cents >= 100 || result.cents <= -100) {
        result.dollars = saturatingAdd(result.dollars, result.cents > 0 ? 1 : -1);
        result.cents = 0;
    }
    return result;
}

std::string usdText(double amount, bool cents) {
    platform::CurrencyFormatOptions options;
    options.maximumFractionDigits = cents ? 2 : 0;
    options.localeIdentifier = "en_US_POSIX";
    if (auto text = platform::formatCurrency(amount, "USD", options)) return *text;
    // The fallback ignores `cents`, and %g keeps six significant digits, so 1234567 falls back to
    // "$1.23457e+06".
    return "$" + calendar_panel_text::formattedDouble("%g", amount);
}

std::string usagePercentText(double usage) {
    const double percent = usage * 100;
    const double rounded = std::round(percent);
    // 0.6 × 100 lands a hair off 60 in floating point, within 0.05 of it, so it prints "60%". 89.9
    // is 0.1 from 90, so it keeps its decimal.
    if (std::fabs(percent - rounded) < 0.05) return std::to_string(calendarRoundedInteger(rounded)) + "%";
    return calendar_panel_text::formattedDouble("%.1f%%", percent);
}

std::string weekdayDayText(platform::Date date, const platform::Calendar& calendar) {
    return platform::DateFormatter::withPattern("EEE dd")
        .locale("en_US_POSIX")
        .timeZone(calendar.timeZone())
        .format(date);
}

std::string utcOffsetText(int secondsFromGMT) {
    if (secondsFromGMT >= -3599 && secondsFromGMT <= 3599) return "UTC";
    const int hours = secondsFromGMT / 3600;  // truncates toward zero, keeping the sign
    // Negative hours already carry their minus sign from to_string, so only positive offsets need
    // a plus: -10800 gives "UTC-3" and 19800 (5.5 h) gives "UTC+5".
    return secondsFromGMT >= 3600 ? "UTC+" + std::to_string(hours) : "UTC" + std::to_string(hours);
}

std::string utcOffsetText() {
    // Asks for the offset at this instant, since a zone's offset can change with the date.
    return utcOffsetText(platform::TimeZone::current().secondsFromGMT(platform::Clock::now()));
}

} // namespace brinkvault
