#pragma once
// Which of the two interface languages a text is shown in, and the small bilingual
// tables several views share. Every bilingual text of the system decides its language
// through languageCode(), which reads the preferred languages on every call.
// Stateless apart from two constant lists; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaBillingCycle.h"
#include "core/QuotaCurrencyOption.h"
#include "core/QuotaLanguagePreference.h"
#include "core/QuotaSourceSyncChannel.h"
#include "platform/Date.h"

namespace brinkvault {

class QuotaExperience {
public:
    QuotaExperience() = delete;

    // "en" or "zh-Hans". `system` follows the first preferred language: any Chinese
    // one (Traditional included) gives "zh-Hans", anything else or none gives "en".
    static std::string languageCode(QuotaLanguagePreference language);
    // True exactly when the Chinese text of a pair is shown.
    static bool usesChinese(QuotaLanguagePreference language);

    static std::string localized(std::string_view english, std::string_view chinese, QuotaLanguagePreference language);
    static std::string languageDisplayName(QuotaLanguagePreference language);

    // Trimmed and upper-cased; "USD" when nothing is left.
    static std::string normalizedCurrencyCode(std::string_view code);

    // USD, CNY, JPY, EUR, HKD, SGD.
    static const std::vector<QuotaCurrencyOption>& supportedCurrencies();
    // By the option's exact code; an unlisted code gives the option's own displayName.
    static std::string currencyDisplayName(const QuotaCurrencyOption& option, QuotaLanguagePreference language);

    // Twelve emoji, several of them multi-scalar sequences, stored exactly.
    static const std::vector<std::string>& emojiSuggestions();

    static std::string billingCycleDisplayName(QuotaBillingCycle cycle, QuotaLanguagePreference language);
    static std::string sourceChannelDisplayName(QuotaSourceSyncChannel channel, QuotaLanguagePreference language);

    // Calendar days from today to the day of `date` in the current calendar and time
    // zone (changing at local midnight, never after 24 hours), at least 0: "N days",
    // or "N weeks" (whole weeks) beyond 13 days. The English unit is always plural.
    static std::string relativeBillingCountdown(platform::Date date, QuotaLanguagePreference language);

    static std::string noDateLabel(QuotaLanguagePreference language);
};

} // namespace brinkvault
