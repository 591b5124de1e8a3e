#pragma once
// The tabs the phone application shows (document field "phoneTabs"). A plain value;
// the stored list keeps whatever it was given and normalized() gives the usable one.

#include <string_view>
#include <vector>

#include "core/CaseIterable.h"
#include "platform/JSON.h"

namespace brinkvault {

enum class QuotaPhoneTabIdentifier { home, inbox, billing, trends, settings };

template <>
struct CaseTable<QuotaPhoneTabIdentifier> {
    static constexpr std::array<std::pair<QuotaPhoneTabIdentifier, std::string_view>, 5> cases{{
        {QuotaPhoneTabIdentifier::home, "home"},
        {QuotaPhoneTabIdentifier::inbox, "inbox"},
        {QuotaPhoneTabIdentifier::billing, "billing"},
        {QuotaPhoneTabIdentifier::trends, "trends"},
        {QuotaPhoneTabIdentifier::settings, "settings"},
    }};
};

inline std::string_view toString(QuotaPhoneTabIdentifier value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaPhoneTabIdentifier& value) { return caseFromName(text, value); }

struct QuotaPhoneTabSettings {
    std::vector<QuotaPhoneTabIdentifier> enabledTabs;

    explicit QuotaPhoneTabSettings(std::vector<QuotaPhoneTabIdentifier> enabledTabs);

    // All five tabs in canonical order.
    static const QuotaPhoneTabSettings& defaultValue();

    // The enabled tabs in canonical order without duplicates, always ending with
    // `settings` and holding at least one other tab (`home` when none is enabled).
    // The stored list is left as it is.
    std::vector<QuotaPhoneTabIdentifier> normalized() const;

    // The list is coded as stored, not normalised.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaPhoneTabSettings decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
