#pragma once
// The figures of one calendar day of a transcript: counted prompts and messages, the
// tokens attributed to the day, and usage per model and per tool.
// A plain value identified by a derived `id` that is never written.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionModelUsageSummary.h"
#include "sessions/QuotaSessionTokenUsage.h"
#include "sessions/QuotaSessionToolUsageSummary.h"

namespace brinkvault {

// Decimal whole seconds from 1970-01-01T00:00:00Z to `date`, cut toward zero (−0.5 s
// gives "0"); saturates at the ends of the 64-bit range, and a non-finite date gives "0".
std::string wholeSecondsSince1970Text(platform::Date date);

struct QuotaSessionDayBreakdown {
    platform::Date bucketStart; // first instant of the day
    std::int64_t promptCount = 0;
    std::int64_t messageCount = 0;
    QuotaSessionTokenUsage tokenUsage;
    std::vector<QuotaSessionModelUsageSummary> modelUsage;
    std::vector<QuotaSessionToolUsageSummary> toolUsage;

    QuotaSessionDayBreakdown() = default;
    // Orders modelUsage by total tokens and toolUsage by call count, largest first,
    // with stable sorts.
    QuotaSessionDayBreakdown(platform::Date bucketStart, std::int64_t promptCount, std::int64_t messageCount,
                             QuotaSessionTokenUsage tokenUsage, std::vector<QuotaSessionModelUsageSummary> modelUsage,
                             std::vector<QuotaSessionToolUsageSummary> toolUsage);

    // wholeSecondsSince1970Text of bucketStart.
    std::string id() const { return wholeSecondsSince1970Text(bucketStart); }

    bool operator==(const QuotaSessionDayBreakdown&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionDayBreakdown decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionDayBreakdown> {
    std::size_t operator()(const brinkvault::QuotaSessionDayBreakdown& breakdown) const noexcept;
};
