/*
 * Prices token usage in US dollars from catalog prices per model, a built-in table per family, or
 * exact costs already on the usage. pricedModel resolves a model through QuotaMetadataCatalog and
 * keeps it only when it carries a price. catalogCost and baselineCost then price one usage from
 * that model. The model-list operations walk the summaries and fall back to the totals' exact cost
 * when no summary contributes. costMetrics runs the resolved, baseline and source passes over the
 * same inputs and reports the saving. The only state is the static family table, built once on
 * first use.
 */
#include "sessions/QuotaModelCostEstimator.h"

#include <array>
#include <limits>

#include "platform/Text.h"
#include "preferences/QuotaMetadataCatalog.h"

namespace brinkvault::QuotaModelCostEstimator {
namespace {

constexpr double tokensPerMillion = 1'000'000.0;

// On overflow the sum is pinned to the bound on the side of `right`. For example, max plus 1 gives
// max, and min plus -1 gives min.
std::int64_t saturatingAdd(std::int64_t left, std::int64_t right) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(left, right, &sum)) return sum;
    return right > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t totalTokens(const QuotaSessionTokenUsage& usage) {
    return saturatingAdd(saturatingAdd(saturatingAdd(usage.inputTokens, usage.outputTokens), usage.cacheReadTokens),
                         usage.cacheWriteTokens);
}

// Divides before multiplying. For example, 2,000,000 tokens at 3.0 dollars per million gives 6.0.
double perMillion(std::int64_t tokens, double price) { return double(tokens) / tokensPerMillion * price; }

// The catalog model of a name pair when it carries at least one price.
std::optional<QuotaModelMetadata> pricedModel(std::optional<std::string_view> modelID,
                                              std::optional<std::string_view> displayName) {
    auto model = QuotaMetadataCatalog::resolvedModel(modelID, displayName);
    // A resolved model with no price at all counts the same as an unknown one, so callers see only
    // models they can price.
    if (!model || !model->hasAnyPrice()) return std::nullopt;
    return model;
}

// Algorithm of the catalog cost over a model known to carry at least one price.
double catalogCost(const QuotaSessionTokenUsage& usage, const QuotaModelMetadata& model) {
    // A price the model lacks adds nothing, so those tokens are left uncharged rather than priced
    // at another rate.
    double cost = 0.0;
    if (model.inputCostPerMillionUSD) cost += perMillion(usage.inputTokens, *model.inputCostPerMillionUSD);
    if (model.outputCostPerMillionUSD) cost += perMillion(usage.outputTokens, *model.outputCostPerMillionUSD);
    if (model.cacheReadCostPerMillionUSD) cost += perMillion(usage.cacheReadTokens, *model.cacheReadCostPerMillionUSD);
    if (model.cacheWriteCostPerMillionUSD) {
        cost += perMillion(usage.cacheWriteTokens, *model.cacheWriteCostPerMillionUSD);
    }
    return cost;
}

double baselineCost(const QuotaSessionTokenUsage& usage, const QuotaModelMetadata& model) {
    // Each rate walks its own chain of fallbacks and ends at 0. With input 3 and output 15, 1,000
    // input, 1,000 output and 10,000 cache-read tokens cost 0.003 + 0.015 + 0.03 = 0.048.
    const double inputRate = model.inputCostPerMillionUSD.value_or(model.outputCostPerMillionUSD.value_or(
        model.cacheReadCostPerMillionUSD.value_or(model.cacheWriteCostPerMillionUSD.value_or(0))));
    const double outputRate = model.outputCostPerMillionUSD.value_or(model.inputCostPerMillionUSD.value_or(
        model.cacheReadCostPerMillionUSD.value_or(model.cacheWriteCostPerMillionUSD.value_or(0))));
    // Cache reads and writes are pooled and billed at the input rate, as if no cache discount
    // applied.
    const std::int64_t cacheTokens = saturatingAdd(usage.cacheReadTokens, usage.cacheWriteTokens);
    return perMillion(usage.inputTokens, inputRate) + perMillion(usage.outputTokens, outputRate) +
           perMillion(cacheTokens, inputRate);
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> keywords) {
    for (const auto keyword : keywords) {
        if (text.find(keyword) != std::string_view::npos) return true;
    }
    return false;
}

} // namespace

const std::map<std::string, FamilyFallbackPricing>& familyFallbackPricing() {
    static const std::map<std::string, FamilyFallbackPricing> table{
        {"claude", {3.0, 15.0, 0.3, 3.75}},
        {"codex", {1.25, 10.0, 0.125, 1.25}},
        {"gemini", {1.25, 5.0, 0.3125, 1.25}},
    };
    return table;
}

std::string classifyFamily(std::optional<std::string_view> modelID, std::optional<std::string_view> displayName) {
    // The ID and display name are joined with a space only when both are present.
    std::string joined;
    if (modelID) joined = *modelID;
    if (displayName) {
        if (modelID) joined += ' ';
        joined += *displayName;
    }
    const std::string text = platform::lowercased(joined);
    // The checks run in order, so a name holding keywords of two families takes the earlier
    // family.
    if (containsAny(text, {"claude", "anthropic", "opus", "sonnet", "haiku"})) return "claude";
    if (containsAny(text, {"gpt", "codex", "openai", "o3", "o4"})) return "codex";
    if (containsAny(text, {"gemini", "google"})) return "gemini";
    return "other";
}

double familyFallbackCost(const QuotaSessionTokenUsage& tokenUsage, std::optional<std::string_view> modelID,
                          std::optional<std::string_view> modelDisplayName) {
    const auto& table = familyFallbackPricing();
    const auto found = table.find(classifyFamily(modelID, modelDisplayName));
    // The family "other" has no table entry and falls out here.
    if (found == table.end()) return 0;
    const FamilyFallbackPricing& pricing = found->second;

    const double cost = perMillion(tokenUsage.inputTokens, pricing.inputPer1M) +
                        perMillion(tokenUsage.outputTokens, pricing.outputPer1M) +
                        perMillion(tokenUsage.cacheReadTokens, pricing.cacheReadPer1M) +
                        perMillion(tokenUsage.cacheWriteTokens, pricing.cacheWritePer1M);
    if (cost != 0) return cost;
    const std::int64_t total = totalTokens(tokenUsage);
    // Totals of zero or below, including saturated negative sums, price to 0.
    if (total < 1) return 0;
    // Counts that price to exactly 0 yet total at least one token: split the total
    // 30 % input, 70 % output.
    return cost + double(total) * 0.3 / tokensPerMillion * pricing.inputPer1M +
           double(total) * 0.7 / tokensPerMillion * pricing.outputPer1M;
}

std::optional<double> estimatedCostUSD(const QuotaSessionTokenUsage& tokenUsage,
                                       std::optional<std::string_view> modelID,
                                       std::optional<std::string_view> modelDisplayName) {
    const auto model = pricedModel(modelID, modelDisplayName);
    if (!model) return std::nullopt;
    return catalogCost(tokenUsage, *model);
}

std::optional<double> estimatedBaselineCostWithoutCacheUSD(const QuotaSessionTokenUsage& tokenUsage,
                                                           std::optional<std::string_view> modelID,
                                                           std::optional<std::string_view> modelDisplayName) {
    const auto model = pricedModel(modelID, modelDisplayName);
    if (!model) return std::nullopt;
    return baselineCost(tokenUsage, *model);
}

double resolvedCostUSD(const std::vector<QuotaSessionModelUsageSummary>& summaries,
                       const QuotaSessionTokenUsage& fallback) {
    // A positive exact total wins outright, and any summaries are then ignored.
    if (fallback.exactCostUSD > 0) return fallback.exactCostUSD;
    if (summaries.empty()) return fallback.exactCostUSD;
    double sum = 0.0;
    bool added = false;
    // Each summary adds its own positive exact cost, or else its catalog estimate. Summaries with
    // neither are skipped. If none contributes, the totals' exact cost, which is at most 0 here,
    // is returned.
    for (const auto& summary : summaries) {
        if (summary.tokenUsage.exactCostUSD > 0) {
            sum += summary.tokenUsage.exactCostUSD;
            added = true;
        } else if (const auto model = pricedModel(summary.id, summary.displayName)) {
            sum += catalogCost(summary.tokenUsage, *model);
            added = true;
        }
    }
    return added ? sum : fallback.exactCostUSD;
}

double resolvedCostUSD(const QuotaSessionDescriptor& descriptor) {
    return resolvedCostUSD(descriptor.topModels, descriptor.tokenUsage);
}

double resolvedCostUSD(const QuotaSessionAggregateSnapshot& aggregate) {
    return resolvedCostUSD(aggregate.modelUsage, aggregate.tokenUsage);
}

double estimatedBaselineCostWithoutCacheUSD(const std::vector<QuotaSessionModelUsageSummary>& summaries,
                                            const QuotaSessionTokenUsage& fallback) {
    // Unlike the resolved cost, a positive total exact cost does not end this early.
    if (summaries.empty()) return fallback.exactCostUSD;
    double sum = 0.0;
    bool added = false;
    for (const auto& summary : summaries) {
        // The order is the reverse of resolvedCostUSD: the catalog baseline comes first, and a
        // summary's exact cost is used only when its model has no price.
        if (const auto model = pricedModel(summary.id, summary.displayName)) {
            sum += baselineCost(summary.tokenUsage, *model);
            added = true;
        } else if (summary.tokenUsage.exactCostUSD > 0) {
            sum += summary.tokenUsage.exactCostUSD;
            added = true;
        }
    }
    return added ? sum : fallback.exactCostUSD;
}

double estimatedBaselineCostWithoutCacheUSD(const QuotaSessionDescriptor& descriptor) {
    return estimatedBaselineCostWithoutCacheUSD(descriptor.topModels, descriptor.tokenUsage);
}

double estimatedBaselineCostWithoutCacheUSD(const QuotaSessionAggregateSnapshot& aggregate) {
    return estimatedBaselineCostWithoutCacheUSD(aggregate.modelUsage, aggregate.tokenUsage);
}

QuotaUsageCostSource costSource(const std::vector<QuotaSessionModelUsageSummary>& summaries,
                                const QuotaSessionTokenUsage& fallback) {
    // The decision order matches resolvedCostUSD, so the source describes where the resolved cost
    // came from.
    if (fallback.exactCostUSD > 0) return QuotaUsageCostSource::exact;
    if (summaries.empty()) return QuotaUsageCostSource::unavailable;
    bool exactSeen = false;
    bool estimatedSeen = false;
    bool unavailableSeen = false;
    for (const auto& summary : summaries) {
        if (summary.tokenUsage.exactCostUSD > 0) {
            exactSeen = true;
        } else if (pricedModel(summary.id, summary.displayName)) {
            estimatedSeen = true;
        } else if (totalTokens(summary.tokenUsage) >= 1) {
            unavailableSeen = true;
        }
    }
    if (exactSeen) {
        return estimatedSeen || unavailableSeen ? QuotaUsageCostSource::mixed : QuotaUsageCostSource::exact;
    }
    if (estimatedSeen) return unavailableSeen ? QuotaUsageCostSource::mixed : QuotaUsageCostSource::estimated;
    return QuotaUsageCostSource::unavailable;
}

QuotaUsageCostSource costSource(const QuotaSessionDescriptor& descriptor) {
    return costSource(descriptor.topModels, descriptor.tokenUsage);
}

QuotaUsageCostSource costSource(const QuotaSessionAggregateSnapshot& aggregate) {
    return costSource(aggregate.modelUsage, aggregate.tokenUsage);
}

QuotaUsageCostMetrics costMetrics(const std::vector<QuotaSessionModelUsageSummary>& summaries,
                                  const QuotaSessionTokenUsage& fallback) {
    const double resolved = resolvedCostUSD(summaries, fallback);
    const double baseline = estimatedBaselineCostWithoutCacheUSD(summaries, fallback);
    const QuotaUsageCostSource source = costSource(summaries, fallback);
    // Negative savings, where the resolved cost exceeds the baseline, are reported as 0. For
    // example, baseline 0.048 and resolved 0.05 give 0.
    const double difference = baseline - resolved;
    return QuotaUsageCostMetrics{baseline, difference >= 0 ? difference : 0, source};
}

QuotaUsageCostMetrics costMetrics(const QuotaSessionDescriptor& descriptor) {
    return costMetrics(descriptor.topModels, descriptor.tokenUsage);
}

QuotaUsageCostMetrics costMetrics(const QuotaSessionAggregateSnapshot& aggregate) {
    return costMetrics(aggregate.modelUsage, aggregate.tokenUsage);
}

double resolvedCostUSDWithFamilyFallback(const QuotaSessionDescriptor& descriptor) {
    const double resolved = resolvedCostUSD(descriptor);
    double modelFamilies = 0.0;
    for (const auto& summary : descriptor.topModels) {
        modelFamilies += familyFallbackCost(summary.tokenUsage, summary.id, summary.displayName);
    }
    // The totals are classified by the provider's display name alone, with no model ID.
    const double totalsFamily = familyFallbackCost(descriptor.tokenUsage, std::nullopt, descriptor.provider.displayName);

    double result = 0;
    // Only positive candidates compete, so the result is 0 when all three are 0 or below.
    for (const double candidate : {resolved, modelFamilies, totalsFamily}) {
        if (candidate > 0 && candidate > result) result = candidate;
    }
    return result;
}

bool isPlausibleExactCost(double cost, std::int64_t totalTokens) {
    // The negated comparison also rejects NaN.
    if (!(cost > 0)) return false;
    if (totalTokens <= 100'000) return true;
    // Above 100,000 tokens the implied price per million must reach the minimum. For example,
    // 0.005 dollars over 200,000 tokens gives 0.025, so the cost is not believed.
    return cost * tokensPerMillion / double(totalTokens) >= minimumPlausiblePerMillion;
}

double warpUSDPerCredit(std::optional<std::string_view> tierName, std::optional<std::int64_t> monthlyCreditLimit) {
    // An absent tier becomes the empty string, and tier names match by substring after trimming
    // and lowercasing.
    const std::string tier = platform::lowercased(platform::trimmed(tierName.value_or("")));
    if (tier.find("business") != std::string::npos) return 0.03;
    // "business" is checked first, so a tier containing both words takes 0.03. A limit of exactly
    // 18000 gives the 0.01 rate even without "max" in the name. Everything else, including no
    // tier, gets 0.012.
    if (tier.find("max") != std::string::npos || monthlyCreditLimit == std::int64_t{18000}) return 0.01;
    return 0.012;
}

} // namespace brinkvault::QuotaModelCostEstimator
