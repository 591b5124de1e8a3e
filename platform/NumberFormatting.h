#pragma once
// Numbers and money as text in a locale, through ICU's number formatters. The
// formatters are immutable and shared, built once per setting; any thread may call.

#include <optional>
#include <string>
#include <string_view>

namespace brinkvault::platform {

struct CurrencyFormatOptions {
    // The currency's own number of fraction digits, but never more than this
    // (USD 2, JPY 0, KWD capped from 3 to 2 with the default).
    int maximumFractionDigits = 2;
    // Unset: the current locale, read at every call.
    std::optional<std::string> localeIdentifier{};
};

// True for three ASCII letters (any case) that ICU knows as a currency of some region.
bool isKnownCurrencyCode(std::string_view currencyCode);

// The locale's currency text: symbol placement, grouping and digits ("$1,234.50" in
// en_US, "¥12.50" in zh_Hans_CN). No value for a code that isKnownCurrencyCode()
// rejects.
std::optional<std::string> formatCurrency(double amount, std::string_view currencyCode,
                                          const CurrencyFormatOptions& options = {});

struct DecimalFormatOptions {
    // Clamped to 0…20, and the maximum to no less than the minimum.
    int minimumFractionDigits = 0;
    int maximumFractionDigits = 3;
    bool usesGroupingSeparator = true;
    // Unset: the current locale, read at every call.
    std::optional<std::string> localeIdentifier{};
};

// The locale's decimal text, rounded half to even ("1,234.568" in en_US).
std::string formatDecimal(double value, const DecimalFormatOptions& options = {});

} // namespace brinkvault::platform
