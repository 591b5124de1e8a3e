/*
 * Text names for the cost source, the JSON form of the cost metrics and their hash; the hash feeds
 * the same three fields that encode writes.
 */
#include "sessions/QuotaUsageCostMetrics.h"

#include "core/HashCombine.h"

namespace brinkvault {

std::string_view toString(QuotaUsageCostSource source) {
    switch (source) {
    case QuotaUsageCostSource::exact: return "exact";
    case QuotaUsageCostSource::estimated: return "estimated";
    case QuotaUsageCostSource::mixed: return "mixed";
    case QuotaUsageCostSource::unavailable: return "unavailable";
    }
    // Reached only for a value outside the four enumerators, which is then named unavailable.
    return "unavailable";
}

// Matches through toString, so the stored names live in one place; when nothing matches, `source`
// is left as it was.
bool fromString(std::string_view text, QuotaUsageCostSource& source) {
    for (const auto candidate : {QuotaUsageCostSource::exact, QuotaUsageCostSource::estimated,
                                 QuotaUsageCostSource::mixed, QuotaUsageCostSource::unavailable}) {
        if (toString(candidate) == text) {
            source = candidate;
            return true;
        }
    }
    return false;
}

void QuotaUsageCostMetrics::encode(platform::JSONEncodingContainer& container) const {
    container.encode("baselineCostWithoutCacheUSD", baselineCostWithoutCacheUSD);
    container.encode("estimatedSavingsUSD", estimatedSavingsUSD);
    container.encode("costSource", costSource);
}

// All three keys are read with decode rather than decodeIfPresent, so the field defaults never
// fill in a missing key.
QuotaUsageCostMetrics QuotaUsageCostMetrics::decode(const platform::JSONDecodingContainer& container) {
    QuotaUsageCostMetrics metrics;
    metrics.baselineCostWithoutCacheUSD = container.decode<double>("baselineCostWithoutCacheUSD");
    metrics.estimatedSavingsUSD = container.decode<double>("estimatedSavingsUSD");
    metrics.costSource = container.decode<QuotaUsageCostSource>("costSource");
    return metrics;
}

} // namespace brinkvault

std::size_t std::hash<brinkvault::QuotaUsageCostMetrics>::operator()(
    const brinkvault::QuotaUsageCostMetrics& metrics) const noexcept {
    using brinkvault::hashing::feed;
    std::size_t seed = 0;
    feed(seed, metrics.baselineCostWithoutCacheUSD);
    feed(seed, metrics.estimatedSavingsUSD);
    // The enum is fed by its underlying value, so reordering the enumerators changes hash values
    // but not the JSON form, which uses the names.
    feed(seed, static_cast<int>(metrics.costSource));
    return seed;
}
