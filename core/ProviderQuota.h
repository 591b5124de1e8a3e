#pragma once
// One provider's figures inside a snapshot. A plain value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaTokenUsageSummary.h"
#include "core/QuotaWindow.h"
#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

// How a provider reports its quota; stored as the case name.
enum class QuotaProviderStrategy {
    multiWindow,
    multiCategory,
    multiModel,
    singleWindow,
    creditsOnly,
    unknown,
};

std::string_view toString(QuotaProviderStrategy strategy);
// Exact, case-sensitive match of a case name; anything else leaves `strategy` alone and gives false.
bool fromString(std::string_view text, QuotaProviderStrategy& strategy);

struct ProviderQuota {
    std::string id;
    std::string displayName;
    std::optional<std::string> modelID;
    std::optional<std::string> modelDisplayName;
    std::optional<platform::Date> updatedAt;
    std::optional<double> creditsRemaining;
    std::vector<QuotaWindow> windows;
    QuotaProviderStrategy quotaStrategy = QuotaProviderStrategy::unknown;
    std::optional<QuotaTokenUsageSummary> tokenUsage;
    std::optional<std::vector<QuotaDailyTokenEntry>> dailyTokenUsage;

    // Stores the values and sorts `windows` by importance (stable). Assigning `windows`
    // later stores the list as given.
    ProviderQuota(std::string id, std::string displayName, std::optional<std::string> modelID,
                  std::optional<std::string> modelDisplayName, std::optional<platform::Date> updatedAt,
                  std::optional<double> creditsRemaining, std::vector<QuotaWindow> windows,
                  QuotaProviderStrategy quotaStrategy, std::optional<QuotaTokenUsageSummary> tokenUsage,
                  std::optional<std::vector<QuotaDailyTokenEntry>> dailyTokenUsage);

    bool hasQuotaWindows() const { return !windows.empty(); }

    // The first window in priority order (importance, then usage descending); none without windows.
    std::optional<QuotaWindow> topWindow() const;

    void encode(platform::JSONEncodingContainer& container) const;
    // Keeps the stored window order.
    static ProviderQuota decode(const platform::JSONDecodingContainer& container);

private:
    struct Unsorted {};
    ProviderQuota(Unsorted) {}
};

} // namespace brinkvault
