#pragma once
// Reads the local data behind a list of pending changes from the five stores it holds:
// source snapshots, the session catalog, the session store's transcripts and the push
// and notify outboxes. It narrows by the changes' source IDs and transcript record
// names, and never matches a change to a row: that is the record provider's work.
// A plain value. It caches and writes nothing; each call reads every store again, and
// the five reads are not one snapshot (a writer may change a store between two of them).
// Takes no lock of its own: each store guards its own file or database.

#include <optional>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "persistence/QuotaSourceSnapshotStore.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sessions/QuotaSessionStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyOutboxStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushOutboxStore.h"

namespace brinkvault {

class QuotaSameAccountSyncV2CKSyncEngineStoreRecordAuthorityLoader final
    : public QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading {
public:
    // Every store left out is built for the configuration with its own defaults (no
    // container override, the default file manager); the configuration is not kept.
    explicit QuotaSameAccountSyncV2CKSyncEngineStoreRecordAuthorityLoader(
        const QuotaSyncConfiguration& configuration,
        std::optional<QuotaSourceSnapshotStore> sourceSnapshotStore = std::nullopt,
        std::optional<QuotaSessionCatalogStore> sessionCatalogStore = std::nullopt,
        std::optional<QuotaSessionStore> sessionStore = std::nullopt,
        std::optional<QuotaSameAccountSyncV2PushOutboxStore> pushOutboxStore = std::nullopt,
        std::optional<QuotaSameAccountSyncV2NotifyOutboxStore> notifyOutboxStore = std::nullopt);

    // Never throws: a store that cannot be read contributes nothing.
    QuotaSameAccountSyncV2CKSyncEngineRecordAuthority loadAuthority(
        const std::vector<QuotaSameAccountSyncV2EnginePendingChange>& pendingChanges) const override;

    const QuotaSourceSnapshotStore& sourceSnapshotStore() const { return sourceSnapshotStore_; }
    const QuotaSessionCatalogStore& sessionCatalogStore() const { return sessionCatalogStore_; }
    const QuotaSessionStore& sessionStore() const { return sessionStore_; }
    const QuotaSameAccountSyncV2PushOutboxStore& pushOutboxStore() const { return pushOutboxStore_; }
    const QuotaSameAccountSyncV2NotifyOutboxStore& notifyOutboxStore() const { return notifyOutboxStore_; }

private:
    QuotaSourceSnapshotStore sourceSnapshotStore_;
    QuotaSessionCatalogStore sessionCatalogStore_;
    QuotaSessionStore sessionStore_;
    QuotaSameAccountSyncV2PushOutboxStore pushOutboxStore_;
    QuotaSameAccountSyncV2NotifyOutboxStore notifyOutboxStore_;
};

} // namespace brinkvault
