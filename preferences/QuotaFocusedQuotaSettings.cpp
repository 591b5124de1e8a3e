/*
 * Constructs, encodes and decodes the focused-quota settings value, and gives each metric mode its
 * title. decode reads the same five keys that encode writes and passes them to the field-wise
 * constructor, so the two stay matched key for key.
 */
#include "preferences/QuotaFocusedQuotaSettings.h"

#include <utility>

namespace brinkvault {

std::string_view title(QuotaMetricMode mode) {
    // Any mode other than usedPercent, that is remainingPercent, gets the second title.
    return mode == QuotaMetricMode::usedPercent ? "已用" : "剩余";
}

QuotaFocusedQuotaSettings::QuotaFocusedQuotaSettings(std::optional<std::string> providerID,
                                                     QuotaFocusedQuotaScope scope, QuotaMetricMode metricMode,
                                                     bool showLiveActivity, bool showDynamicIsland)
    : providerID(std::move(providerID)),
      scope(scope),
      metricMode(metricMode),
      showLiveActivity(showLiveActivity),
      showDynamicIsland(showDynamicIsland) {}

void QuotaFocusedQuotaSettings::encode(platform::JSONEncodingContainer& container) const {
    // An absent providerID writes no key, which decodeIfPresent reads back as absent.
    container.encodeIfPresent("providerID", providerID);
    container.encode("scope", scope);
    container.encode("metricMode", metricMode);
    container.encode("showLiveActivity", showLiveActivity);
    container.encode("showDynamicIsland", showDynamicIsland);
}

QuotaFocusedQuotaSettings QuotaFocusedQuotaSettings::decode(const platform::JSONDecodingContainer& container) {
    auto providerID = container.decodeIfPresent<std::string>("providerID");
    const auto scope = container.decode<QuotaFocusedQuotaScope>("scope");
    const auto metricMode = container.decode<QuotaMetricMode>("metricMode");
    const bool showLiveActivity = container.decode<bool>("showLiveActivity");
    const bool showDynamicIsland = container.decode<bool>("showDynamicIsland");
    // providerID is moved into the constructor, which moves it again into the field.
    return QuotaFocusedQuotaSettings(std::move(providerID), scope, metricMode, showLiveActivity, showDynamicIsland);
}

} // namespace brinkvault
