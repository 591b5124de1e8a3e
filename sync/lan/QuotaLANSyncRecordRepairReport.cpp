/*
 * Judges a repair report complete and words its status. The checks run in a fixed order: the
 * failure first, then the missing names, then the import counts.
 */
#include "sync/lan/QuotaLANSyncRecordRepairReport.h"

namespace brinkvault {

bool QuotaLANSyncRecordRepairReport::isComplete() const {
    // A held but empty failure message still blocks completeness. Example: requested 5, imported
    // 5, nothing missing and no message gives true; imported 4 gives false.
    return !failedErrorMessage && missingRecordNames.empty() && importedRecordCount >= requestedRecordCount;
}

std::string QuotaLANSyncRecordRepairReport::statusMessage() const {
    if (failedErrorMessage && !failedErrorMessage->empty()) {
        return "LAN record repair failed: " + *failedErrorMessage;
    }
    if (!missingRecordNames.empty()) {
        // One plural for every count, one included.
        return "LAN record repair incomplete: " + std::to_string(missingRecordNames.size()) + " missing records";
    }
    // Reached also when the report is complete, giving for example "imported 5/5".
    return "LAN record repair incomplete: imported " + std::to_string(importedRecordCount) + "/" +
           std::to_string(requestedRecordCount) + " records";
}

} // namespace brinkvault
