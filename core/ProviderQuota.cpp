/*
 * Implements a provider's quota record: text conversions for the strategy from one table of case
 * names, a constructor that sorts windows by importance, a query for the top window, and JSON
 * encoding and decoding. Optional fields are written only when present and read back the same way.
 * Decoding goes through a private constructor that does no sorting, so decoded windows keep their
 * stored order.
 */
#include "core/ProviderQuota.h"

#include <array>
#include <utility>

namespace brinkvault {

namespace {

// One table serves toString and fromString, so the name a strategy is written as is the name it is
// read back from.
constexpr std::array<std::pair<QuotaProviderStrategy, std::string_view>, 6> strategyNames{{
    {QuotaProviderStrategy::multiWindow, "multiWindow"},
    {QuotaProviderStrategy::multiCategory, "multiCategory"},
    {QuotaProviderStrategy::multiModel, "multiModel"},
    {QuotaProviderStrategy::singleWindow, "singleWindow"},
    {QuotaProviderStrategy::creditsOnly, "creditsOnly"},
    {QuotaProviderStrategy::unknown, "unknown"},
}};

} // namespace

std::string_view toString(QuotaProviderStrategy strategy) {
    for (const auto& [candidate, name] : strategyNames) {
        if (candidate == strategy) return name;
    }
    // A value matching none of the six cases, such as an integer cast into the enum, reads as
    // "unknown".
    return "unknown";
}

bool fromString(std::string_view text, QuotaProviderStrategy& strategy) {
    for (const auto& [candidate, name] : strategyNames) {
        if (name == text) {
            strategy = candidate;
            return true;
        }
    }
    return false;
}

ProviderQuota::ProviderQuota(std::string id, std::string displayName, std::optional<std::string> modelID,
                             std::optional<std::string> modelDisplayName, std::optional<platform::Date> updatedAt,
                             std::optional<double> creditsRemaining, std::vector<QuotaWindow> windows,
                             QuotaProviderStrategy quotaStrategy, std::optional<QuotaTokenUsageSummary> tokenUsage,
                             std::optional<std::vector<QuotaDailyTokenEntry>> dailyTokenUsage)
    : id(std::move(id)), displayName(std::move(displayName)), modelID(std::move(modelID)),
      modelDisplayName(std::move(modelDisplayName)), updatedAt(updatedAt), creditsRemaining(creditsRemaining),
      windows(std::move(windows)), quotaStrategy(quotaStrategy), tokenUsage(std::move(tokenUsage)),
      dailyTokenUsage(std::move(dailyTokenUsage)) {
    // `this->` is needed because the parameter `windows` shadows the member and has already been
    // moved from.
    sortWindowsByImportance(this->windows);
}

std::optional<QuotaWindow> ProviderQuota::topWindow() const {
    if (windows.empty()) return std::nullopt;
    // Sorts a copy, so the member keeps its importance order; usage only breaks ties in the copy.
    std::vector<QuotaWindow> prioritized = windows;
    sortWindowsByImportanceThenUsage(prioritized);
    // The list is non-empty here, so front() is valid.
    return prioritized.front();
}

void ProviderQuota::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encode("displayName", displayName);
    // An absent optional writes no key at all, which decodeIfPresent reads back as absent.
    container.encodeIfPresent("modelID", modelID);
    container.encodeIfPresent("modelDisplayName", modelDisplayName);
    container.encodeIfPresent("updatedAt", updatedAt);
    container.encodeIfPresent("creditsRemaining", creditsRemaining);
    container.encode("windows", windows);
    container.encode("quotaStrategy", quotaStrategy);
    container.encodeIfPresent("tokenUsage", tokenUsage);
    container.encodeIfPresent("dailyTokenUsage", dailyTokenUsage);
}

ProviderQuota ProviderQuota::decode(const platform::JSONDecodingContainer& container) {
    // The Unsorted constructor leaves every field at its default and sorts nothing; the fields are
    // then assigned one by one.
    ProviderQuota provider{Unsorted{}};
    provider.id = container.decode<std::string>("id");
    provider.displayName = container.decode<std::string>("displayName");
    provider.modelID = container.decodeIfPresent<std::string>("modelID");
    provider.modelDisplayName = container.decodeIfPresent<std::string>("modelDisplayName");
    provider.updatedAt = container.decodeIfPresent<platform::Date>("updatedAt");
    provider.creditsRemaining = container.decodeIfPresent<double>("creditsRemaining");
    provider.windows = container.decode<std::vector<QuotaWindow>>("windows");
    provider.quotaStrategy = container.decode<QuotaProviderStrategy>("quotaStrategy");
    provider.tokenUsage = container.decodeIfPresent<QuotaTokenUsageSummary>("tokenUsage");
    provider.dailyTokenUsage = container.decodeIfPresent<std::vector<QuotaDailyTokenEntry>>("dailyTokenUsage");
    return provider;
}

} // namespace brinkvault
