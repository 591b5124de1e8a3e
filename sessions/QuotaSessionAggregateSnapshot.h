#pragma once
// One activity bucket of one source and one provider: sessions, prompts, messages,
// tokens and models counted over a day, a week or a month.
// A plain value identified by `id`; copies may cross threads freely.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionGranularity.h"
#include "sessions/QuotaSessionModelUsageSummary.h"
#include "sessions/QuotaSessionProviderIdentity.h"
#include "sessions/QuotaSessionTokenUsage.h"
#include "sessions/QuotaSessionToolUsageSummary.h"

namespace brinkvault {

struct QuotaSessionAggregateSnapshot {
    std::string id;
    std::string sourceID;
    std::string sourceName;
    QuotaSessionProviderIdentity provider;
    platform::Date bucketStart;
    QuotaSessionGranularity granularity = QuotaSessionGranularity::day;
    std::int64_t sessionCount = 0;
    std::int64_t promptCount = 0;
    std::int64_t messageCount = 0;
    QuotaSessionTokenUsage tokenUsage;
    std::vector<QuotaSessionModelUsageSummary> modelUsage;
    std::vector<QuotaSessionToolUsageSummary> toolUsage;

    QuotaSessionAggregateSnapshot() = default;
    // Orders modelUsage by total tokens and toolUsage by call count, largest first,
    // with stable sorts. Decoding keeps the stored order.
    QuotaSessionAggregateSnapshot(std::string id, std::string sourceID, std::string sourceName,
                                  QuotaSessionProviderIdentity provider, platform::Date bucketStart,
                                  QuotaSessionGranularity granularity, std::int64_t sessionCount,
                                  std::int64_t promptCount, std::int64_t messageCount,
                                  QuotaSessionTokenUsage tokenUsage,
                                  std::vector<QuotaSessionModelUsageSummary> modelUsage,
                                  std::vector<QuotaSessionToolUsageSummary> toolUsage);

    bool operator==(const QuotaSessionAggregateSnapshot&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionAggregateSnapshot decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionAggregateSnapshot> {
    std::size_t operator()(const brinkvault::QuotaSessionAggregateSnapshot& aggregate) const noexcept;
};
