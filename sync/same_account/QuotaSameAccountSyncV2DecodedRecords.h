#pragma once
// What the record decoders give for the four payload-carrying record types: the record's
// sync epoch beside the value its payload carries. Plain values without equality.

#include <string>

#include "notify/QuotaNotifyEnvelope.h"
#include "persistence/QuotaSourceSnapshotRecord.h"
#include "sessions/QuotaSessionDescriptor.h"
#include "sessions/QuotaSessionTranscriptBundle.h"

namespace brinkvault {

struct QuotaSameAccountSyncV2DecodedHotSnapshot {
    std::string syncEpoch;
    QuotaSourceSnapshotRecord record;
};

struct QuotaSameAccountSyncV2DecodedSessionDescriptor {
    std::string syncEpoch;
    QuotaSessionDescriptor descriptor;
};

struct QuotaSameAccountSyncV2DecodedTranscriptBundle {
    std::string syncEpoch;
    QuotaSessionTranscriptBundle bundle;
};

struct QuotaSameAccountSyncV2DecodedNotifyEvent {
    std::string syncEpoch;
    QuotaNotifyEnvelope envelope;
};

} // namespace brinkvault
