/*
 * Whole-number output for percent, credits and compactCurrency goes through integralValue, which
 * falls back to printf-style formats for fractions and out-of-range values. currency and balance
 * use the platform's locale formatter. The reset texts build on each other: resetSummaryText takes
 * resetRelativeText and, if that is not "-", adds resetTime or resetDateTime. "-" is the shared
 * marker for "no date". The two date formatters are function-local statics built once and then
 * only read.
 */
#include "core/QuotaFormatting.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/QuotaExperience.h"
#include "platform/DateFormatting.h"
#include "platform/NumberFormatting.h"
#include "platform/Text.h"

namespace brinkvault {

namespace {

// The range in which a double converts to a signed 64-bit integer without overflow:
// -2^63 is representable, 2^63 is not.
constexpr double int64Lower = -9223372036854775808.0;
// This is 2^63 exactly, which a double represents without rounding, so `>=` rejects the first
// value that would overflow.
constexpr double int64UpperExclusive = 9223372036854775808.0;

// The integer form of an integral double, or none when it has none (NaN, infinite or
// outside the 64-bit range): those must still give a text without a trap.
std::optional<std::int64_t> integralValue(double value) {
    // Comparing with trunc rejects fractions (7.5 fails), and the finiteness test comes first
    // because trunc leaves infinities unchanged.
    if (!std::isfinite(value) || value != std::trunc(value)) return std::nullopt;
    if (value < int64Lower || value >= int64UpperExclusive) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// A count derived from seconds, saturated to the 64-bit range.
std::int64_t saturatedCount(double value) {
    // An infinite distance saturates to the maximum instead of being converted out of range.
    if (value >= int64UpperExclusive) return std::numeric_limits<std::int64_t>::max();
    if (value < int64Lower) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

const platform::DateFormatter& timeFormatter() {
    // A fixed 24-hour pattern, so the hour layout does not vary with locale.
    static const platform::DateFormatter formatter = platform::DateFormatter::withPattern("HH:mm");
    return formatter;
}

const platform::DateFormatter& dateTimeFormatter() {
    // A skeleton rather than a pattern, so the current locale chooses the order and separators of
    // month, day, hour and minute.
    static const platform::DateFormatter formatter = platform::DateFormatter::withSkeleton("Mdhm");
    return formatter;
}

} // namespace

std::string QuotaFormatting::percent(double value) {
    // 42.0 gives "42%", while 33.333 goes to the fallback and gives "33.3%"; "%%" writes a literal
    // percent sign.
    if (const auto integral = integralValue(value)) return std::to_string(*integral) + "%";
    return platform::cFormat("%.1f%%", value);
}

std::optional<std::string> QuotaFormatting::compactCurrency(std::optional<double> amount,
                                                            std::string_view currencyCode) {
    // Written as !(x > 0) so NaN is rejected along with 0 and negatives.
    if (!amount || !(*amount > 0)) return std::nullopt;
    // Upper-casing lets "usd" map to "$"; JPY and CNY share "¥", and an unlisted code such as
    // "chf" becomes "CHF " before the amount.
    const std::string code = platform::uppercased(currencyCode);
    std::string symbol;
    if (code == "USD") {
        symbol = "$";
    } else if (code == "EUR") {
        symbol = "€";
    } else if (code == "GBP") {
        symbol = "£";
    } else if (code == "JPY" || code == "CNY") {
        symbol = "¥";
    } else if (code == "KRW") {
        symbol = "₩";
    } else if (code == "INR") {
        symbol = "₹";
    } else {
        symbol = code + " ";
    }
    // 2.5 becomes 3 and 19.6 becomes 20.
    const double rounded = std::round(*amount); // halves away from zero
    if (const auto integral = integralValue(rounded)) return symbol + std::to_string(*integral);
    // A rounded amount beyond the 64-bit range still prints, as all its digits and no fraction.
    return symbol + platform::cFormat("%.0f", rounded);
}

std::optional<std::string> QuotaFormatting::currency(std::optional<double> amount, std::string_view currencyCode) {
    if (!amount) return std::nullopt;
    // The platform's currency formatters are immutable and shared per currency, so
    // concurrent calls with different codes cannot disturb each other.
    platform::CurrencyFormatOptions options;
    // Only the maximum is set; how many fraction digits appear at least is left to the formatter
    // and currency.
    options.maximumFractionDigits = 2;
    return platform::formatCurrency(*amount, platform::uppercased(currencyCode), options);
}

std::optional<std::string> QuotaFormatting::balance(std::optional<double> amount, std::string_view currencyCode,
                                                    QuotaLanguagePreference language) {
    auto text = currency(amount, currencyCode);
    if (!text) return std::nullopt;
    return QuotaExperience::localized("Balance ", "余额 ", language) + *text;
}

std::optional<std::string> QuotaFormatting::credits(std::optional<double> value, QuotaLanguagePreference language) {
    if (!value) return std::nullopt;
    const std::string prefix = QuotaExperience::localized("Credits ", "积分 ", language);
    if (const auto integral = integralValue(*value)) return prefix + std::to_string(*integral);
    // 120.0 gives "Credits 120" and 12.5 gives "Credits 12.50".
    return prefix + platform::cFormat("%.2f", *value);
}

std::optional<double> QuotaFormatting::convertedAmount(std::optional<double> amount, std::string_view from,
                                                       std::string_view to,
                                                       const std::map<std::string, double>& exchangeRatesToUSD) {
    if (!amount) return std::nullopt;
    const std::string sourceCode = platform::uppercased(from);
    const std::string targetCode = platform::uppercased(to);

    double sourceRate = 1;
    // US dollars always use rate 1, whatever the table says for "USD". Example: 100 CNY at 0.14 to
    // EUR at 1.08 gives 100 × 0.14 ÷ 1.08 ≈ 12.96.
    if (sourceCode != "USD" && !exchangeRatesToUSD.empty()) {
        // Used as it is, even when zero or negative.
        if (const auto entry = exchangeRatesToUSD.find(sourceCode); entry != exchangeRatesToUSD.end()) {
            // A source rate of 0 gives 0, and a negative one gives a negative amount.
            sourceRate = entry->second;
        }
    }
    double targetRate = 1;
    if (targetCode != "USD" && !exchangeRatesToUSD.empty()) {
        if (const auto entry = exchangeRatesToUSD.find(targetCode); entry != exchangeRatesToUSD.end()) {
            // This check prevents dividing by zero; because it is written as !(x > 0), a NaN
            // target rate is rejected too.
            if (!(entry->second > 0)) return std::nullopt;
            targetRate = entry->second;
        }
    }
    return *amount * sourceRate / targetRate;
}

std::string QuotaFormatting::windowLabel(std::optional<std::int64_t> minutes) {
    if (!minutes) return "-";
    const std::int64_t value = *minutes;
    // Weeks are tested first, so 0 gives "0w". 20160 gives "2w", 1500 gives "25h" (1500 is not a
    // whole number of days), and 90 gives "90m".
    if (value % 10080 == 0) return std::to_string(value / 10080) + "w";
    if (value % 1440 == 0) return std::to_string(value / 1440) + "d";
    if (value % 60 == 0) return std::to_string(value / 60) + "h";
    return std::to_string(value) + "m";
}

std::string QuotaFormatting::resetRelativeText(std::optional<platform::Date> date, platform::Date now,
                                               QuotaLanguagePreference language, ResetRelativeStyle style) {
    if (!date) return "-";
    // This is positive when the date lies after now.
    const double seconds = date->timeIntervalSince(now);
    // A date that is not a number has no distance to now.
    if (std::isnan(seconds)) return "-";
    // A date exactly at now already counts as refreshed.
    if (seconds <= 0) return QuotaExperience::localized("refreshed", "已刷新", language);

    enum class Unit { minutes, hours, days } unit;
    double count = 0;
    // Boundaries: 61 s gives 2 min, 3599 s gives 60 min, 3600 s gives 1h, 172799 s gives 48h, and
    // 172800 s gives 2d.
    if (seconds < 3600) {
        unit = Unit::minutes;
        count = std::ceil(seconds / 60);
    } else if (seconds < 172800) {
        unit = Unit::hours;
        count = std::ceil(seconds / 3600);
    } else {
        unit = Unit::days;
        count = std::ceil(seconds / 86400);
    }
    // saturatedCount keeps an infinite distance printable as the largest count, and the floor of 1
    // means a count is never shown as 0.
    const std::string n = std::to_string(std::max<std::int64_t>(saturatedCount(count), 1));

    const bool chinese = QuotaExperience::usesChinese(language);
    const bool compact = style == ResetRelativeStyle::compact;
    switch (unit) {
    case Unit::minutes:
        if (compact) return chinese ? n + " 分钟后" : "in " + n + "m";
        return chinese ? n + " 分钟后刷新" : "refresh in " + n + " min";
    case Unit::hours:
        if (compact) return chinese ? n + " 小时后" : "in " + n + "h";
        return chinese ? n + " 小时后刷新" : "refresh in " + n + "h";
    case Unit::days:
        if (compact) return chinese ? n + " 天后" : "in " + n + "d";
        return chinese ? n + " 天后刷新" : "refresh in " + n + "d";
    }
    // Only reached for a unit value outside the three above.
    return "-";
}

std::string QuotaFormatting::resetTime(std::optional<platform::Date> date) {
    if (!date) return "-";
    return timeFormatter().format(*date);
}

std::string QuotaFormatting::resetDateTime(std::optional<platform::Date> date) {
    if (!date) return "-";
    return dateTimeFormatter().format(*date);
}

std::string QuotaFormatting::resetSummaryText(std::optional<platform::Date> date, platform::Date now,
                                              QuotaLanguagePreference language, ResetRelativeStyle relativeStyle,
                                              ResetAbsoluteStyle absoluteStyle) {
    const std::string relative = resetRelativeText(date, now, language, relativeStyle);
    // "-" means there was no date or no computable distance; in that case the absolute time is not
    // shown on its own either.
    if (relative == "-") return "-";
    std::string absolute;
    switch (absoluteStyle) {
    case ResetAbsoluteStyle::none: break;
    case ResetAbsoluteStyle::timeOnly: absolute = resetTime(date); break;
    case ResetAbsoluteStyle::dateTime: absolute = resetDateTime(date); break;
    }
    // Empty means the `none` style was chosen; "-" is tested as well, so a missing absolute text
    // never appears after the separator.
    if (!absolute.empty() && absolute != "-") return relative + " · " + absolute;
    return relative;
}

} // namespace brinkvault
