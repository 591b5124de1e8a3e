#pragma once
// What one notify backfill run did: inbox entries examined, pushed, skipped because they
// were already pushed, failed, its last error and how long it took. A plain value.

#include <cstdint>
#include <optional>
#include <string>

namespace brinkvault {

struct QuotaSameAccountSyncV2NotifyBackfillRunReport {
    std::int64_t examinedEntryCount = 0;
    std::int64_t pushedEntryCount = 0;
    std::int64_t skippedAlreadyPushedCount = 0;
    std::int64_t failedEntryCount = 0;
    std::optional<std::string> lastError;
    double elapsedSeconds = 0;

    bool operator==(const QuotaSameAccountSyncV2NotifyBackfillRunReport&) const = default;
};

} // namespace brinkvault
