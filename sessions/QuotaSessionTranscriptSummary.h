#pragma once
// The figures of a whole transcript (times, counts, tokens, models, tools, days), kept
// in a shard manifest so a large transcript is summarised without reading its shards.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionDayBreakdown.h"
#include "sessions/QuotaSessionModelUsageSummary.h"
#include "sessions/QuotaSessionTokenUsage.h"
#include "sessions/QuotaSessionToolUsageSummary.h"

namespace brinkvault {

struct QuotaSessionTranscriptSummary {
    std::optional<platform::Date> startedAt;
    std::optional<platform::Date> endedAt;
    std::int64_t messageCount = 0;
    std::int64_t promptCount = 0;
    QuotaSessionTokenUsage tokenUsage;
    std::vector<QuotaSessionModelUsageSummary> topModels;
    std::vector<QuotaSessionToolUsageSummary> toolUsage;
    std::vector<QuotaSessionDayBreakdown> dayBreakdowns;
    std::optional<std::string> lastModelID;

    QuotaSessionTranscriptSummary() = default;
    // Orders topModels by total tokens and toolUsage by call count, largest first, and
    // dayBreakdowns by bucketStart, earliest first; all stable sorts.
    QuotaSessionTranscriptSummary(std::optional<platform::Date> startedAt, std::optional<platform::Date> endedAt,
                                  std::int64_t messageCount, std::int64_t promptCount,
                                  QuotaSessionTokenUsage tokenUsage,
                                  std::vector<QuotaSessionModelUsageSummary> topModels,
                                  std::vector<QuotaSessionToolUsageSummary> toolUsage,
                                  std::vector<QuotaSessionDayBreakdown> dayBreakdowns,
                                  std::optional<std::string> lastModelID);

    bool operator==(const QuotaSessionTranscriptSummary&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionTranscriptSummary decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionTranscriptSummary> {
    std::size_t operator()(const brinkvault::QuotaSessionTranscriptSummary& summary) const noexcept;
};
