/*
 * Formats currency amounts and decimal numbers with ICU's LocalizedNumberFormatter. Each setting
 * (currency code, digit limits, grouping and locale) is flattened into a string key.
 * sharedFormatter looks the key up in a mutex-guarded cache, or builds the formatter with a
 * caller-supplied function and stores it. Locale defaults come from currentLocaleIdentifier() at
 * each call, so a changed environment or override selects a different cache entry.
 */
#include "platform/NumberFormatting.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <unicode/numberformatter.h>
#include <unicode/ucurr.h>

#include "platform/ICUSupport.h"
#include "platform/Locale.h"

namespace brinkvault::platform {
namespace {

using icu::number::LocalizedNumberFormatter;

// ICU's LocalizedNumberFormatter is immutable and thread-safe, so one per setting is
// shared by all threads. Bounded, since settings can come from outside.
std::shared_ptr<const LocalizedNumberFormatter> sharedFormatter(
    const std::string& key, const std::function<std::optional<LocalizedNumberFormatter>()>& make) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const LocalizedNumberFormatter>> formatters;
    {
        std::lock_guard lock(mutex);
        if (const auto found = formatters.find(key); found != formatters.end()) {
            // Returns the cached formatter to the caller.
            return found->second;
        }
    }
    // Built without the lock held, so other threads are not blocked during construction. Two
    // threads may build the same key at once; emplace then keeps the entry already stored and
    // returns that one.
    std::optional<LocalizedNumberFormatter> made = make();
    if (!made) {
        return nullptr;
    }
    auto formatter = std::make_shared<const LocalizedNumberFormatter>(std::move(*made));
    std::lock_guard lock(mutex);
    // When 128 entries exist the whole map is dropped. Callers already holding a formatter keep it
    // alive through their shared_ptr.
    if (formatters.size() >= 128) {
        formatters.clear();
    }
    return formatters.emplace(key, std::move(formatter)).first->second;
}

std::optional<std::string> formatted(const LocalizedNumberFormatter& formatter, double value) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return icusupport::toUTF8(text);
}

// "usd" becomes "USD". Anything that is not exactly three ASCII letters, such as "US1" or "EURO",
// gives no value.
std::optional<std::string> upperCaseCode(std::string_view code) {
    if (code.size() != 3) {
        return std::nullopt;
    }
    std::string upper;
    for (const char character : code) {
        if (character >= 'a' && character <= 'z') {
            upper.push_back(static_cast<char>(character - 'a' + 'A'));
        } else if (character >= 'A' && character <= 'Z') {
            upper.push_back(character);
        } else {
            return std::nullopt;
        }
    }
    return upper;
}

} // namespace

bool isKnownCurrencyCode(std::string_view currencyCode) {
    const auto code = upperCaseCode(currencyCode);
    if (!code) {
        return false;
    }
    // Holds the three code units plus a zero terminator, which is why a fourth element is
    // allocated and left zero.
    UChar utf16[4] = {};
    u_charsToUChars(code->c_str(), utf16, 3);
    UErrorCode status = U_ZERO_ERROR;
    // The widest date range is used, so a currency counts as known if it was in use in any region
    // at any time.
    return ucurr_isAvailable(utf16, U_DATE_MIN, U_DATE_MAX, &status) && U_SUCCESS(status);
}

std::optional<std::string> formatCurrency(double amount, std::string_view currencyCode,
                                          const CurrencyFormatOptions& options) {
    if (!isKnownCurrencyCode(currencyCode)) {
        return std::nullopt;
    }
    const std::string code = *upperCaseCode(currencyCode);
    const std::string localeIdentifier = options.localeIdentifier.value_or(currentLocaleIdentifier());
    // Clamped to 0…20 so that out-of-range options cannot reach ICU.
    const int maximumDigits = std::clamp(options.maximumFractionDigits, 0, 20);
    // The key contains every input that shapes the formatter, so different settings never share an
    // entry.
    const std::string key = "c|" + code + "|" + std::to_string(maximumDigits) + "|" + localeIdentifier;
    const auto formatter = sharedFormatter(key, [&]() -> std::optional<LocalizedNumberFormatter> {
        UErrorCode status = U_ZERO_ERROR;
        UChar utf16[4] = {};
        u_charsToUChars(code.c_str(), utf16, 3);
        const icu::CurrencyUnit unit(utf16, status);
        const int32_t currencyDigits = ucurr_getDefaultFractionDigits(utf16, &status);
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        // Example: KWD's default of 3 digits is capped to 2 with the default options, while JPY's
        // 0 stays 0.
        const int32_t digits = std::min<int32_t>(currencyDigits, maximumDigits);
        return icu::number::NumberFormatter::with()
            .unit(unit)
            .precision(icu::number::Precision::fixedFraction(digits))
            .locale(icu::Locale(localeIdentifier.c_str()));
    });
    if (formatter == nullptr) {
        return std::nullopt;
    }
    return formatted(*formatter, amount);
}

std::string formatDecimal(double value, const DecimalFormatOptions& options) {
    const int minimumDigits = std::clamp(options.minimumFractionDigits, 0, 20);
    // The maximum is never below the minimum: a minimum of 4 with a maximum of 2 gives 4 for both.
    const int maximumDigits = std::clamp(options.maximumFractionDigits, minimumDigits, 20);
    const std::string localeIdentifier = options.localeIdentifier.value_or(currentLocaleIdentifier());
    const std::string key = "d|" + std::to_string(minimumDigits) + "|" + std::to_string(maximumDigits) + "|" +
                            (options.usesGroupingSeparator ? "g|" : "n|") + localeIdentifier;
    const auto formatter = sharedFormatter(key, [&]() -> std::optional<LocalizedNumberFormatter> {
        return icu::number::NumberFormatter::with()
            .precision(icu::number::Precision::minMaxFraction(minimumDigits, maximumDigits))
            .grouping(options.usesGroupingSeparator ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
            .roundingMode(UNUM_ROUND_HALFEVEN)
            .locale(icu::Locale(localeIdentifier.c_str()));
    });
    if (formatter == nullptr) {
        return {};
    }
    // Both a failed build and a failed formatting return an empty string, since this function has
    // no optional result.
    return formatted(*formatter, value).value_or(std::string());
}

} // namespace brinkvault::platform
