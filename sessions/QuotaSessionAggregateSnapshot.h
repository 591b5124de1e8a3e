#pragma once
// The usage of one source and provider in one time bucket.
// Holds only what the usage and pricing code uses so far; the session model fills in
// the rest of the record.

#include <vector>

#include "sessions/QuotaSessionModelUsageSummary.h"
#include "sessions/QuotaSessionTokenUsage.h"

namespace brinkvault {

struct QuotaSessionAggregateSnapshot {
    QuotaSessionTokenUsage tokenUsage;
    std::vector<QuotaSessionModelUsageSummary> modelUsage;
};

} // namespace brinkvault
