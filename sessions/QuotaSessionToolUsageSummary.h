#pragma once
// The use of one tool within a transcript, a day or a bucket.
// A plain value identified by `id`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/JSON.h"

namespace brinkvault {

struct QuotaSessionToolUsageSummary {
    std::string id;
    std::string displayName;
    std::int64_t callCount = 0;
    std::int64_t errorCount = 0; // calls that ended in an error

    bool operator==(const QuotaSessionToolUsageSummary&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionToolUsageSummary decode(const platform::JSONDecodingContainer& container);
};

// Stable sort by call count, largest first; ties keep their order.
void sortByCallCountDescending(std::vector<QuotaSessionToolUsageSummary>& summaries);

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionToolUsageSummary> {
    std::size_t operator()(const brinkvault::QuotaSessionToolUsageSummary& summary) const noexcept;
};
