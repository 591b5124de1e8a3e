#pragma once
// One record that a zone-change fetch reported as removed from the zone: its ID and the
// type CloudKit named for it. A plain value.

#include <string>

#include "platform/cloudkit/RecordID.h"

namespace brinkvault {

struct QuotaSameAccountSyncV2DeletedRecord {
    platform::cloudkit::RecordID recordID;
    std::string recordType;

    bool operator==(const QuotaSameAccountSyncV2DeletedRecord&) const = default;
};

} // namespace brinkvault
