#pragma once
// The sync-engine shadow's delegate: every event and every batch request of the engine
// ends as a stamp in the engine-shadow file; fetched record changes go to the importer,
// records sent successfully leave the ledger. It keeps no state of its own.
// Threading: the engine calls it from its own thread while other services write the
// same file; each stamp is one read-modify-write under the store's process-wide lock,
// and the importer and the record provider run without that lock.

#include <memory>
#include <optional>
#include <vector>

#include "platform/cloudkit/SyncEngine.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineRecordProviding.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2FetchedZoneChanges.h"

namespace brinkvault {

class QuotaSameAccountSyncV2CKSyncEngineShadowDelegate final : public platform::cloudkit::SyncEngineDelegate {
public:
    // Preconditions: both collaborators are given.
    QuotaSameAccountSyncV2CKSyncEngineShadowDelegate(
        QuotaSameAccountSyncV2EngineShadowStore engineShadowStore,
        std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordProviding> recordProvider,
        std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting> fetchedChangesImporter);

    // Never throws: a step that fails ends in a persist-failure stamp, and a failure of
    // that stamp leaves no trace.
    void handleEvent(const platform::cloudkit::SyncEngineEvent& event,
                     platform::cloudkit::SyncEngine& syncEngine) override;
    std::optional<platform::cloudkit::RecordZoneChangeBatch> nextRecordZoneChangeBatch(
        const platform::cloudkit::SendChangesContext& context, platform::cloudkit::SyncEngine& syncEngine) override;

    // The changes in scope, in order, as one batch; none when none is in scope or the
    // provider supplies nothing. Stamp failures are dropped.
    std::optional<platform::cloudkit::RecordZoneChangeBatch> makeRecordZoneChangeBatch(
        const std::vector<platform::cloudkit::PendingRecordZoneChange>& pendingChanges,
        const platform::cloudkit::SendChangesOptions::Scope& scope);

    static QuotaSameAccountSyncV2FetchedZoneChanges fetchedZoneChanges(
        const platform::cloudkit::SyncEngineEvent::FetchedRecordZoneChanges& event);

    const QuotaSameAccountSyncV2EngineShadowStore& engineShadowStore() const { return engineShadowStore_; }
    const std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordProviding>& recordProvider() const {
        return recordProvider_;
    }
    const std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting>&
    fetchedChangesImporter() const {
        return fetchedChangesImporter_;
    }

private:
    // One step of handling an event; throws what failed.
    void persist(const platform::cloudkit::SyncEngineEvent& event);
    void stampIgnoringFailure(const char* reason);

    QuotaSameAccountSyncV2EngineShadowStore engineShadowStore_;
    std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordProviding> recordProvider_;
    std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting> fetchedChangesImporter_;
};

} // namespace brinkvault
