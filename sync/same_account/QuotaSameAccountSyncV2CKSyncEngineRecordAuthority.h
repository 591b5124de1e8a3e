#pragma once
// The local data behind the pending saves of the engine-shadow ledger, from which the
// authority record provider rebuilds each record on demand: source snapshot records,
// session descriptors, transcripts and both outboxes' pending entries.
// A plain value of modifiable lists; it has no equality and no JSON form.

#include <vector>

#include "persistence/QuotaSourceSnapshotRecord.h"
#include "sessions/QuotaSessionDescriptor.h"
#include "sessions/QuotaSessionTranscriptBundle.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyOutboxEntry.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushOutboxEntry.h"

namespace brinkvault {

struct QuotaSameAccountSyncV2CKSyncEngineRecordAuthority {
    // Most recently received first, as the source snapshot store lists them.
    std::vector<QuotaSourceSnapshotRecord> sourceRecords;
    // De-duplicated within each source's list, not across sources.
    std::vector<QuotaSessionDescriptor> sessionDescriptors;
    std::vector<QuotaSessionTranscriptBundle> transcriptBundles;
    // Whole, in file order: every epoch, source and operation.
    std::vector<QuotaSameAccountSyncV2PushOutboxEntry> pushOutboxEntries;
    std::vector<QuotaSameAccountSyncV2NotifyOutboxEntry> notifyOutboxEntries;
};

} // namespace brinkvault
