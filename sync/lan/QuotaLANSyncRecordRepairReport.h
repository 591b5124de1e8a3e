#pragma once
// Sums up one LAN record repair attempt: how many records were asked for and imported,
// which are still missing, and the failure, if the attempt failed. A plain value.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brinkvault {

struct QuotaLANSyncRecordRepairReport {
    std::int64_t requestedRecordCount = 0;
    std::int64_t importedRecordCount = 0;
    // In the order given.
    std::vector<std::string> missingRecordNames;
    std::optional<std::string> failedErrorMessage;

    // No failure (an empty message counts as one), nothing missing, and at least as many
    // records imported as requested.
    bool isComplete() const;

    // The failure when its text is not empty, else the missing count, else the import
    // counts; a complete report also gets the last text, completeness is told by
    // isComplete() alone.
    std::string statusMessage() const;

    bool operator==(const QuotaLANSyncRecordRepairReport&) const = default;
};

} // namespace brinkvault
