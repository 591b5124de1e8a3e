#pragma once
// Prices token usage in US dollars: per-model catalog prices where the catalog knows the
// model, built-in per-family prices as a fallback, the cost without prompt caching and
// what caching saved, and whether a cost is exact, estimated, mixed or unavailable.
// Pure functions; every one may run on any thread. Token counts are added with
// saturation, so no sum of counts overflows.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/QuotaSessionAggregateSnapshot.h"
#include "sessions/QuotaSessionDescriptor.h"
#include "sessions/QuotaSessionModelUsageSummary.h"
#include "sessions/QuotaSessionTokenUsage.h"
#include "sessions/QuotaUsageCostMetrics.h"
#include "sessions/QuotaUsageCostSource.h"

namespace brinkvault::QuotaModelCostEstimator {

// US dollars per 1,000,000 tokens.
struct FamilyFallbackPricing {
    double inputPer1M = 0;
    double outputPer1M = 0;
    double cacheReadPer1M = 0;
    double cacheWritePer1M = 0;
};

// "claude", "codex" and "gemini"; the family "other" has no entry.
const std::map<std::string, FamilyFallbackPricing>& familyFallbackPricing();

// Below this many US dollars per 1,000,000 tokens an exact cost is not believed.
inline constexpr double minimumPlausiblePerMillion = 0.05;

// "claude", "codex", "gemini" or "other", by keywords anywhere in the joined names.
std::string classifyFamily(std::optional<std::string_view> modelID, std::optional<std::string_view> displayName);

// The family's built-in price of the usage; 0 for the family "other".
double familyFallbackCost(const QuotaSessionTokenUsage& tokenUsage, std::optional<std::string_view> modelID,
                          std::optional<std::string_view> modelDisplayName);

// The catalog price of the usage; no value when the catalog has no price for the model.
std::optional<double> estimatedCostUSD(const QuotaSessionTokenUsage& tokenUsage,
                                       std::optional<std::string_view> modelID,
                                       std::optional<std::string_view> modelDisplayName);

// The catalog price with every cached token billed as input; no value without a price.
std::optional<double> estimatedBaselineCostWithoutCacheUSD(const QuotaSessionTokenUsage& tokenUsage,
                                                           std::optional<std::string_view> modelID,
                                                           std::optional<std::string_view> modelDisplayName);

// The model-list operations. `fallback` holds the totals; only its exact cost is read.
double resolvedCostUSD(const std::vector<QuotaSessionModelUsageSummary>& summaries,
                       const QuotaSessionTokenUsage& fallback);
double resolvedCostUSD(const QuotaSessionDescriptor& descriptor);
double resolvedCostUSD(const QuotaSessionAggregateSnapshot& aggregate);

double estimatedBaselineCostWithoutCacheUSD(const std::vector<QuotaSessionModelUsageSummary>& summaries,
                                            const QuotaSessionTokenUsage& fallback);
double estimatedBaselineCostWithoutCacheUSD(const QuotaSessionDescriptor& descriptor);
double estimatedBaselineCostWithoutCacheUSD(const QuotaSessionAggregateSnapshot& aggregate);

QuotaUsageCostSource costSource(const std::vector<QuotaSessionModelUsageSummary>& summaries,
                                const QuotaSessionTokenUsage& fallback);
QuotaUsageCostSource costSource(const QuotaSessionDescriptor& descriptor);
QuotaUsageCostSource costSource(const QuotaSessionAggregateSnapshot& aggregate);

QuotaUsageCostMetrics costMetrics(const std::vector<QuotaSessionModelUsageSummary>& summaries,
                                  const QuotaSessionTokenUsage& fallback);
QuotaUsageCostMetrics costMetrics(const QuotaSessionDescriptor& descriptor);
QuotaUsageCostMetrics costMetrics(const QuotaSessionAggregateSnapshot& aggregate);

// The largest of the resolved cost, the family estimate of the models and the family
// estimate of the totals that is above 0; never below the family estimate of the totals.
double resolvedCostUSDWithFamilyFallback(const QuotaSessionDescriptor& descriptor);

// False unless the cost is above 0; up to 100,000 tokens any positive cost is believed.
bool isPlausibleExactCost(double cost, std::int64_t totalTokens);

// US dollars per credit of the warp provider's plans.
double warpUSDPerCredit(std::optional<std::string_view> tierName, std::optional<std::int64_t> monthlyCreditLimit);

} // namespace brinkvault::QuotaModelCostEstimator
