/*
 * Derives the phone application's tab list from the stored one: the default enables every tab in
 * case-table order, and normalized() builds a usable list from whatever enabledTabs holds, while
 * encode and decode pass the stored list through unchanged.
 */
#include "preferences/QuotaPhoneTabSettings.h"

#include <algorithm>
#include <utility>

namespace brinkvault {

QuotaPhoneTabSettings::QuotaPhoneTabSettings(std::vector<QuotaPhoneTabIdentifier> enabledTabs)
    : enabledTabs(std::move(enabledTabs)) {}

const QuotaPhoneTabSettings& QuotaPhoneTabSettings::defaultValue() {
    // The function-local static is built once, on the first call; the lambda copies the case
    // table's order into a vector.
    static const QuotaPhoneTabSettings settings([] {
        constexpr auto tabs = allCases<QuotaPhoneTabIdentifier>();
        return std::vector<QuotaPhoneTabIdentifier>(tabs.begin(), tabs.end());
    }());
    return settings;
}

std::vector<QuotaPhoneTabIdentifier> QuotaPhoneTabSettings::normalized() const {
    const auto isEnabled = [this](QuotaPhoneTabIdentifier tab) {
        return std::find(enabledTabs.begin(), enabledTabs.end(), tab) != enabledTabs.end();
    };
    std::vector<QuotaPhoneTabIdentifier> result;
    // Walking allCases rather than enabledTabs gives canonical order and drops duplicates:
    // [settings, inbox, inbox] yields [inbox, settings].
    for (const auto tab : allCases<QuotaPhoneTabIdentifier>()) {
        if (isEnabled(tab)) result.push_back(tab);
    }
    // The settings tab can never be switched off: it is the way back to this choice.
    if (std::find(result.begin(), result.end(), QuotaPhoneTabIdentifier::settings) == result.end()) {
        result.push_back(QuotaPhoneTabIdentifier::settings);
    }
    // After the step above, a single element can only be settings, so home goes in front: an empty
    // enabledTabs gives [home, settings].
    if (result.size() == 1) result.insert(result.begin(), QuotaPhoneTabIdentifier::home);
    return result;
}

void QuotaPhoneTabSettings::encode(platform::JSONEncodingContainer& container) const {
    container.encode("enabledTabs", enabledTabs);
}

QuotaPhoneTabSettings QuotaPhoneTabSettings::decode(const platform::JSONDecodingContainer& container) {
    // The decoded list is kept as read, not normalised.
    return QuotaPhoneTabSettings(container.decode<std::vector<QuotaPhoneTabIdentifier>>("enabledTabs"));
}

} // namespace brinkvault
