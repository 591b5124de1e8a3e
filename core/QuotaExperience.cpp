/*
 * Every language choice goes through languageCode: usesChinese tests its "zh" prefix, localized
 * picks one of two texts by that, and each display-name helper calls localized. The currency and
 * emoji lists are function-local statics built once on first use, which C++ initialises safely
 * across threads. Currency names come from a separate code-keyed table holding both languages,
 * with the option's own displayName as the fallback.
 */
#include "core/QuotaExperience.h"

#include <algorithm>
#include <string>

#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/Text.h"

namespace brinkvault {

std::string QuotaExperience::languageCode(QuotaLanguagePreference language) {
    switch (language) {
    case QuotaLanguagePreference::english:
        return "en";
    case QuotaLanguagePreference::chineseSimplified:
        return "zh-Hans";
    // Only `system` falls through to the preferred-language lookup below.
    case QuotaLanguagePreference::system:
        break;
    }
    // Read on every call: the user may change the system language while we run.
    const auto preferred = platform::preferredLanguages();
    // Lowercasing before the prefix test catches every Chinese tag: "zh-Hant-TW" becomes
    // "zh-hant-tw" and gives "zh-Hans", "en-GB" gives "en", and an empty list gives "en".
    const std::string first = preferred.empty() ? std::string("en") : platform::lowercased(preferred.front());
    return first.starts_with("zh") ? "zh-Hans" : "en";
}

bool QuotaExperience::usesChinese(QuotaLanguagePreference language) {
    // languageCode only ever returns "en" or "zh-Hans", so this prefix test is true exactly for
    // the Chinese case.
    return languageCode(language).starts_with("zh");
}

std::string QuotaExperience::localized(std::string_view english, std::string_view chinese,
                                       QuotaLanguagePreference language) {
    return std::string(usesChinese(language) ? chinese : english);
}

std::string QuotaExperience::languageDisplayName(QuotaLanguagePreference language) {
    switch (language) {
    case QuotaLanguagePreference::english:
        return "English";
    case QuotaLanguagePreference::chineseSimplified:
        return "简体中文";
    case QuotaLanguagePreference::system:
        break;
    }
    // The name of the `system` choice is itself shown in the language that choice currently
    // resolves to.
    return usesChinese(QuotaLanguagePreference::system) ? "跟随系统" : "System";
}

std::string QuotaExperience::normalizedCurrencyCode(std::string_view code) {
    // " eur " becomes "EUR"; the code is not checked against supportedCurrencies, so any non-empty
    // text passes.
    std::string normalized = platform::uppercased(platform::trimmed(code));
    if (normalized.empty()) return "USD";
    return normalized;
}

const std::vector<QuotaCurrencyOption>& QuotaExperience::supportedCurrencies() {
    static const std::vector<QuotaCurrencyOption> currencies{
        {"USD", "US Dollar"},        {"CNY", "Chinese Yuan"}, {"JPY", "Japanese Yen"},
        {"EUR", "Euro"},             {"HKD", "Hong Kong Dollar"}, {"SGD", "Singapore Dollar"},
    };
    return currencies;
}

std::string QuotaExperience::currencyDisplayName(const QuotaCurrencyOption& option, QuotaLanguagePreference language) {
    struct Names {
        std::string_view code, english, chinese;
    };
    // Keyed by exact code; the English names repeat those in supportedCurrencies, so the two lists
    // must be kept in step.
    static constexpr Names names[] = {
        {"USD", "US Dollar", "美元"},       {"CNY", "Chinese Yuan", "人民币"}, {"JPY", "Japanese Yen", "日元"},
        {"EUR", "Euro", "欧元"},            {"HKD", "Hong Kong Dollar", "港币"},
        {"SGD", "Singapore Dollar", "新加坡元"},
    };
    for (const auto& entry : names) {
        // The comparison is case-sensitive: an option with code "usd" finds no entry and falls
        // back to its displayName.
        if (entry.code == option.code) return localized(entry.english, entry.chinese, language);
    }
    return option.displayName;
}

const std::vector<std::string>& QuotaExperience::emojiSuggestions() {
    static const std::vector<std::string> suggestions{
        "\U0001F9E0",                               // brain
        "\U0001F4AC",                               // speech balloon
        "\U0001F4F0",                               // newspaper
        "\u26A1\uFE0F",                             // high voltage, emoji presentation
        "\U0001F9D1\U0001F3FB\u200D\U0001F4BB",     // technologist, light skin tone
        "\U0001F4EC",                               // open mailbox
        "\U0001F680",                               // rocket
        "\U0001F30F",                               // globe showing Asia-Australia
        "\U0001F3AF",                               // direct hit
        "\U0001F48E",                               // gem
        "\U0001F6E0\uFE0F",                         // hammer and wrench, emoji presentation
        "\u2601\uFE0F",                             // cloud, emoji presentation
    };
    return suggestions;
}

std::string QuotaExperience::billingCycleDisplayName(QuotaBillingCycle cycle, QuotaLanguagePreference language) {
    switch (cycle) {
    case QuotaBillingCycle::monthly: return localized("Monthly", "月付", language);
    case QuotaBillingCycle::yearly: return localized("Yearly", "年付", language);
    case QuotaBillingCycle::lifetime: return localized("Lifetime", "永久", language);
    }
    // Reached only for a value outside the three enumerators; it gives an empty text.
    return {};
}

std::string QuotaExperience::sourceChannelDisplayName(QuotaSourceSyncChannel channel,
                                                      QuotaLanguagePreference language) {
    // iCloud keeps the same name in both languages; every other channel gets the pairing label.
    if (channel == QuotaSourceSyncChannel::kvs) return "iCloud";
    return localized("QR Pairing", "二维码配对", language);
}

std::string QuotaExperience::relativeBillingCountdown(platform::Date date, QuotaLanguagePreference language) {
    // The current calendar is read at every call, so a changed time zone is followed.
    const platform::Calendar calendar = platform::Calendar::current();
    const std::int64_t days =
        std::max<std::int64_t>(calendar.daysBetweenStartsOfDay(platform::Clock::now(), date).value_or(0), 0);
    // Integer division truncates: 14 days gives "2 weeks", 20 days also gives "2 weeks", and 13
    // days stays "13 days".
    if (days > 13) return std::to_string(days / 7) + localized(" weeks", " 周", language);
    return std::to_string(days) + localized(" days", " 天", language);
}

std::string QuotaExperience::noDateLabel(QuotaLanguagePreference language) {
    return localized("No date", "未设置日期", language);
}

} // namespace brinkvault
