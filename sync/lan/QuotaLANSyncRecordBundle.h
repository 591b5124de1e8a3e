#pragma once
// One record handed over by a LAN source: its reference, the cursor and time it was taken
// at, and its payload in any of five optional fields (the type does not tie payloads to
// the record type). A plain value without equality; identity is the record name.

#include <optional>
#include <string>

#include "core/QuotaSnapshot.h"
#include "notify/QuotaNotifyEnvelope.h"
#include "persistence/QuotaSourceSnapshotRecord.h"
#include "platform/Date.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionDescriptor.h"
#include "sessions/QuotaSessionTranscriptBundle.h"
#include "sync/lan/QuotaLANSyncRecordReference.h"

namespace brinkvault {

struct QuotaLANSyncRecordBundle {
    QuotaLANSyncRecordReference reference;
    std::string cursor;
    platform::Date generatedAt;
    std::optional<QuotaSourceSnapshotRecord> sourceDevice;
    std::optional<QuotaSnapshot> snapshotHot;
    std::optional<QuotaSessionDescriptor> sessionDescriptor;
    std::optional<QuotaSessionTranscriptBundle> transcriptBundle;
    std::optional<QuotaNotifyEnvelope> notifyEnvelope;

    const std::string& id() const { return reference.recordName; }

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaLANSyncRecordBundle decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
