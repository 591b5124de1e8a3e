/*
 * Builds the harness in a fixed order. The delegate is made first in the initializer list with its
 * own copy of the store, the engine then starts from the saved state serialization with that
 * delegate and automatic sync off, and the whole ledger is seeded last. The seed stamp is allowed
 * to fail.
 */
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineShadowHarness.h"

#include <exception>
#include <utility>

#include "platform/Clock.h"

namespace brinkvault {

QuotaSameAccountSyncV2CKSyncEngineShadowHarness::QuotaSameAccountSyncV2CKSyncEngineShadowHarness(
    platform::cloudkit::Database database, QuotaSameAccountSyncV2EngineShadowStore engineShadowStore,
    std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordProviding> recordProvider,
    std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting> fetchedChangesImporter)
    : delegate_(std::make_shared<QuotaSameAccountSyncV2CKSyncEngineShadowDelegate>(
          engineShadowStore, std::move(recordProvider), std::move(fetchedChangesImporter))) {
    // The engine holds the delegate and calls back into it, so the delegate must exist before the
    // engine is built.
    platform::cloudkit::SyncEngineConfiguration configuration(std::move(database),
                                                              engineShadowStore.loadStateSerialization(), delegate_);
    configuration.automaticallySync = false;
    syncEngine_ = std::make_unique<platform::cloudkit::SyncEngine>(std::move(configuration));

    // The whole ledger, whatever the restored state already lists.
    const auto pendingChanges = engineShadowStore.loadPendingRecordZoneChanges(std::nullopt);
    // An empty ledger means no add and no seed stamp.
    if (pendingChanges.empty()) return;
    // Every ledger entry is added, including those the restored state may already list.
    syncEngine_->state().add(pendingChanges);
    try {
        (void)engineShadowStore.recordEvent("cksyncengine.seed_pending_record_zone_changes", platform::Clock::now());
    } catch (const std::exception&) {
        // The seed is in the engine either way; the stamp is only a note.
    }
}

} // namespace brinkvault
