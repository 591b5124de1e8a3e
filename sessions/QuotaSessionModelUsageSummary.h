#pragma once
// The usage of one model within a session or an aggregate.
// Holds only what the usage and pricing code uses so far; the session model fills in
// the rest of the record.

#include <cstdint>
#include <string>

#include "sessions/QuotaSessionTokenUsage.h"

namespace brinkvault {

struct QuotaSessionModelUsageSummary {
    std::string id;
    std::string displayName;
    std::int64_t sessionCount = 0;
    std::int64_t messageCount = 0;
    QuotaSessionTokenUsage tokenUsage;

    bool operator==(const QuotaSessionModelUsageSummary&) const = default;
};

} // namespace brinkvault
