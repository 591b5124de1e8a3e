#pragma once
// The notify backfill's record on this device: the last run's counts, error and duration
// and the entries all runs together pushed. Bookkeeping only. A plain value; JSON keys are
// the field names, absent optionals are left out; decoding is all or nothing.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaSameAccountSyncV2NotifyBackfillState {
    std::int64_t schemaVersion = 2;
    std::optional<platform::Date> lastRunAt;
    std::int64_t lastExaminedEntryCount = 0;
    std::int64_t lastPushedEntryCount = 0;
    std::int64_t lastSkippedAlreadyPushedCount = 0;
    std::int64_t lastFailedEntryCount = 0;
    std::optional<std::string> lastError;
    std::optional<double> lastElapsedSeconds;
    std::int64_t totalLifetimePushedCount = 0;
    platform::Date updatedAt;

    // Schema 2, no run, all counts 0, updated at `now`.
    static QuotaSameAccountSyncV2NotifyBackfillState empty(platform::Date now);

    bool operator==(const QuotaSameAccountSyncV2NotifyBackfillState&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSameAccountSyncV2NotifyBackfillState decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
