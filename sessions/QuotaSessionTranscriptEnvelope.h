#pragma once
// A versioned list of transcript bundles, newest export first when built here.
// JSON only: envelopes are not compared.

#include <cstdint>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionTranscriptBundle.h"

namespace brinkvault {

struct QuotaSessionTranscriptEnvelope {
    std::int64_t version = 1;
    platform::Date updatedAt;
    std::vector<QuotaSessionTranscriptBundle> bundles;

    QuotaSessionTranscriptEnvelope() = default;
    // Orders the bundles by exportedAt, newest first (a stable sort).
    QuotaSessionTranscriptEnvelope(std::int64_t version, platform::Date updatedAt,
                                   std::vector<QuotaSessionTranscriptBundle> bundles);

    // Version 1, no bundles, updated at the first use in this process; made once, also
    // when threads race for it.
    static const QuotaSessionTranscriptEnvelope& empty();

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionTranscriptEnvelope decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
