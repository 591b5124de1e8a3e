/*
 * Maps each change mode to its case name and reads a name back by trying every case in turn.
 */
#include "sync/lan/QuotaLANSyncChangeMode.h"

namespace brinkvault {

std::string_view toString(QuotaLANSyncChangeMode mode) {
    switch (mode) {
    case QuotaLANSyncChangeMode::upToDate: return "upToDate";
    case QuotaLANSyncChangeMode::fullPayload: return "fullPayload";
    case QuotaLANSyncChangeMode::records: return "records";
    }
    // Reached only for a value outside the three named cases.
    return "records";
}

bool fromString(std::string_view text, QuotaLANSyncChangeMode& mode) {
    // Going through toString keeps both directions in step; on no match mode is left as it was.
    for (const auto candidate : {QuotaLANSyncChangeMode::upToDate, QuotaLANSyncChangeMode::fullPayload,
                                 QuotaLANSyncChangeMode::records}) {
        if (toString(candidate) == text) {
            mode = candidate;
            return true;
        }
    }
    return false;
}

} // namespace brinkvault
