#pragma once
// The usage of one model within a session, a transcript, a day or a bucket.
// A plain value identified by `id`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/JSON.h"
#include "sessions/QuotaSessionTokenUsage.h"

namespace brinkvault {

struct QuotaSessionModelUsageSummary {
    std::string id;
    std::string displayName;
    std::int64_t sessionCount = 0;
    std::int64_t messageCount = 0;
    QuotaSessionTokenUsage tokenUsage;

    bool operator==(const QuotaSessionModelUsageSummary&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionModelUsageSummary decode(const platform::JSONDecodingContainer& container);
};

// Stable sort by the total tokens of each entry, largest first; ties keep their order.
void sortByTotalTokensDescending(std::vector<QuotaSessionModelUsageSummary>& summaries);

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionModelUsageSummary> {
    std::size_t operator()(const brinkvault::QuotaSessionModelUsageSummary& summary) const noexcept;
};
