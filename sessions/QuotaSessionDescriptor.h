#pragma once
// One recorded assistant session.
// Holds only what the usage and pricing code uses so far; the session model fills in
// the rest of the record.

#include <vector>

#include "sessions/QuotaSessionModelUsageSummary.h"
#include "sessions/QuotaSessionProviderIdentity.h"
#include "sessions/QuotaSessionTokenUsage.h"

namespace brinkvault {

struct QuotaSessionDescriptor {
    QuotaSessionProviderIdentity provider;
    // The session's totals.
    QuotaSessionTokenUsage tokenUsage;
    // The per-model breakdown.
    std::vector<QuotaSessionModelUsageSummary> topModels;
};

} // namespace brinkvault
