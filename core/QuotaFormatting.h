#pragma once
// The short texts the widgets, notifications and billing views show for a snapshot's
// figures: percentages, money, credits, window lengths and reset times, in English and
// Simplified Chinese. Pure functions apart from the shared, immutable formatters; no
// call fails and none builds a formatter. Any thread.
//
// Fixed-format numbers ("%.1f", "%.2f") are always written with a decimal point,
// whatever the user's numeric locale; currency and date texts follow the current
// locale and time zone at the time of the call.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/QuotaLanguagePreference.h"
#include "platform/Date.h"

namespace brinkvault {

class QuotaFormatting {
public:
    QuotaFormatting() = delete;

    enum class ResetRelativeStyle { standard, compact };
    enum class ResetAbsoluteStyle { none, timeOnly, dateTime };

    // "42%", "7.5%", "33.3%".
    static std::string percent(double value);

    // A symbol and the amount rounded to a whole number ("$20", "CHF 3"); none for an
    // absent amount or one not above 0.
    static std::optional<std::string> compactCurrency(std::optional<double> amount, std::string_view currencyCode);

    // The current locale's currency text with at most two fraction digits; none for an
    // absent amount or a code the formatter does not know.
    static std::optional<std::string> currency(std::optional<double> amount, std::string_view currencyCode);
    // "Balance …" / "余额 …" of currency().
    static std::optional<std::string> balance(std::optional<double> amount, std::string_view currencyCode,
                                              QuotaLanguagePreference language);

    // "Credits 120", "Credits 12.50" / "积分 …".
    static std::optional<std::string> credits(std::optional<double> value, QuotaLanguagePreference language);

    // amount × rate(from) ÷ rate(to), the table giving one unit's value in US dollars by
    // upper-case code. A missing rate (or an empty table) counts as 1; a target rate
    // that exists and is not above 0 gives no value.
    static std::optional<double> convertedAmount(std::optional<double> amount, std::string_view from,
                                                 std::string_view to,
                                                 const std::map<std::string, double>& exchangeRatesToUSD);

    // The largest whole unit of weeks, days, hours, else minutes: "1w", "2d", "5h",
    // "25h", "90m"; 0 is "0w" (a whole number of weeks); "-" when absent.
    static std::string windowLabel(std::optional<std::int64_t> minutes);

    // "refreshed" once the date has passed; else minutes below an hour, hours below
    // two days, days beyond, each rounded up.
    static std::string resetRelativeText(std::optional<platform::Date> date, platform::Date now,
                                         QuotaLanguagePreference language, ResetRelativeStyle style);

    // "HH:mm" in the current time zone.
    static std::string resetTime(std::optional<platform::Date> date);
    // The current locale's month, day, hour and minute.
    static std::string resetDateTime(std::optional<platform::Date> date);

    // The relative text, then " · " and the absolute text when there is one.
    static std::string resetSummaryText(std::optional<platform::Date> date, platform::Date now,
                                        QuotaLanguagePreference language, ResetRelativeStyle relativeStyle,
                                        ResetAbsoluteStyle absoluteStyle);
};

} // namespace brinkvault
