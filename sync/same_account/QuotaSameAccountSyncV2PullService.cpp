/*
 * Runs the repair step, then a full or an incremental fetch of the sync zone, falling back from
 * incremental to full when no usable change token exists or the stored one is rejected. Both flows
 * end in importChanges with the epoch repair resolved and its reset and zone-creation flags. A
 * fetch failure is stamped into the mirror, best effort, and logged as an observation before it is
 * rethrown. A rejected token is cleared before the fallback. Collaborators left null get defaults
 * built from the configuration.
 */
#include "sync/same_account/QuotaSameAccountSyncV2PullService.h"

#include "core/QuotaSyncObservationAction.h"
#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/KeyValueStore.h"
#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/ServerChangeTokenArchive.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sessions/QuotaSessionStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneChangeFetcher.h"
#include "sync/same_account/QuotaSameAccountSyncV2ErrorText.h"
#include "sync/same_account/QuotaSameAccountSyncV2NoopNotifyEventImporter.h"
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"
#include "sync/same_account/QuotaSameAccountSyncV2PullError.h"
#include "sync/same_account/QuotaSameAccountSyncV2RepairService.h"

namespace brinkvault {

namespace pull_service_flows {
namespace {

// A repair that returns always resolved an epoch; an empty one would only skip records.
std::string resolvedEpoch(const QuotaSameAccountSyncV2RepairReport& repair) {
    return repair.resolvedEpoch.value_or(std::string());
}

} // namespace
} // namespace pull_service_flows

// configuration_ is declared first, so it is initialized before the defaults below read it; the
// parameter is already moved from.
QuotaSameAccountSyncV2PullService::QuotaSameAccountSyncV2PullService(
    QuotaSyncConfiguration configuration, std::optional<QuotaSameAccountSyncV2MirrorStore> mirrorStore,
    std::shared_ptr<QuotaSameAccountSyncV2RepairService> repairService,
    std::shared_ptr<const QuotaSameAccountSyncV2ZoneChangeFetching> changeFetcher,
    std::shared_ptr<const QuotaSameAccountSyncV2SourceSnapshotImporting> sourceSnapshotImporter,
    std::shared_ptr<const QuotaSameAccountSyncV2SessionCatalogImporting> sessionCatalogImporter,
    std::shared_ptr<const QuotaSameAccountSyncV2SessionTranscriptImporting> sessionTranscriptImporter,
    std::shared_ptr<QuotaSameAccountSyncV2NotifyEventImporting> notifyEventImporter)
    : configuration_(std::move(configuration)),
      mirrorStore_(mirrorStore ? std::move(*mirrorStore) : QuotaSameAccountSyncV2MirrorStore(configuration_)),
      repairService_(std::move(repairService)),
      changeFetcher_(changeFetcher ? std::move(changeFetcher)
                                   : std::make_shared<QuotaSameAccountSyncV2CloudZoneChangeFetcher>(configuration_)),
      sourceSnapshotImporter_(sourceSnapshotImporter ? std::move(sourceSnapshotImporter)
                                                     : std::make_shared<QuotaSourceSnapshotStore>(configuration_)),
      sessionCatalogImporter_(sessionCatalogImporter ? std::move(sessionCatalogImporter)
                                                     : std::make_shared<QuotaSessionCatalogStore>(configuration_)),
      sessionTranscriptImporter_(sessionTranscriptImporter ? std::move(sessionTranscriptImporter)
                                                           : std::make_shared<QuotaSessionStore>(configuration_)),
      notifyEventImporter_(notifyEventImporter ? std::move(notifyEventImporter)
                                               : std::make_shared<QuotaSameAccountSyncV2NoopNotifyEventImporter>()) {}

// Checks run from the most specific type down: a pull error counts only for its token-data kind,
// so iCloudUnavailable returns false without reaching the CloudKit check.
bool QuotaSameAccountSyncV2PullService::isBadServerChangeToken(const std::exception& error) {
    if (const auto* pullError = dynamic_cast<const QuotaSameAccountSyncV2PullError*>(&error)) {
        return pullError->kind() == QuotaSameAccountSyncV2PullError::Kind::invalidServerChangeTokenData;
    }
    // Token data that does not even read back as an archive can never become usable.
    if (dynamic_cast<const platform::cloudkit::ServerChangeTokenArchiveError*>(&error) != nullptr) return true;
    // Of CloudKit errors only changeTokenExpired counts; any other code returns false, so
    // incrementalPull rethrows it instead of falling back.
    if (const auto* cloudError = dynamic_cast<const platform::cloudkit::CloudKitError*>(&error)) {
        return cloudError->code() == platform::cloudkit::ErrorCode::changeTokenExpired;
    }
    return false;
}

std::string QuotaSameAccountSyncV2PullService::pullErrorMessage(const std::exception& error) {
    return pushFailureText(error, "Unknown same-account sync v2 pull error");
}

// Without an injected service a new one is built on every pull, so no in-memory state of a repair
// service carries from one pull to the next.
std::shared_ptr<QuotaSameAccountSyncV2RepairService> QuotaSameAccountSyncV2PullService::resolvedRepairService() const {
    if (repairService_) return repairService_;
    // Opens its own mirror at the default location, not this service's mirror store.
    return std::make_shared<QuotaSameAccountSyncV2RepairService>(configuration_, platform::AccountKeyValueStore::defaultStore());
}

// Repair runs under the caller label plus .repair, and its reset and zone-creation flags pass on
// to the import unchanged.
QuotaSameAccountSyncV2PullReport QuotaSameAccountSyncV2PullService::fullPull(platform::Date now,
                                                                             const std::string& caller) const {
    // 1. A repair error reaches the caller untouched.
    const auto repair = resolvedRepairService()->repair(now, caller + ".repair");
    // 2.
    return runFullPull(pull_service_flows::resolvedEpoch(repair), repair.didResetMirror, repair.didCreateZone, now,
                       caller);
}

// Shared by fullPull and both incremental fallbacks; the fetch label appends .full_pull to
// whatever label it is given.
QuotaSameAccountSyncV2PullReport QuotaSameAccountSyncV2PullService::runFullPull(const std::string& syncEpoch,
                                                                                bool didResetMirror,
                                                                                bool didCreateZone, platform::Date now,
                                                                                const std::string& caller) const {
    using Action = QuotaSyncObservationAction;
    // 1. The stored token is neither read nor cleared.
    QuotaSameAccountSyncV2FetchedZoneChanges changes;
    try {
        changes = changeFetcher_->fetchChanges(std::nullopt, caller + ".full_pull");
    } catch (const std::exception& error) {
        // 2.
        recordPullFailure(syncEpoch, now, error);
        // Stamp, then observation, then rethrow: a caller that catches the error finds
        // lastPullErrorAt already set, unless the best-effort stamp itself failed.
        QuotaSameAccountSyncV2::recordObservation(configuration_, toString(Action::fullPullFailed), caller,
                                                  {{"sync_epoch", syncEpoch},
                                                   {"error", QuotaSameAccountSyncV2::errorText(error)}});
        throw;
    }
    // 3.
    return importChanges(changes, syncEpoch, didResetMirror, didCreateZone, true, true, now, caller);
}

// The repair report fixes the epoch every later step uses and, through didResetMirror, whether the
// stored token may be used at all.
QuotaSameAccountSyncV2PullReport QuotaSameAccountSyncV2PullService::incrementalPull(platform::Date now,
                                                                                    const std::string& caller) const {
    using Action = QuotaSyncObservationAction;
    // 1.
    const auto repair = resolvedRepairService()->repair(now, caller + ".repair");
    const std::string syncEpoch = pull_service_flows::resolvedEpoch(repair);
    // 2. The mirror's epoch is not compared: repair has settled it.
    const auto mirror = mirrorStore_.load();
    // No mirror and a mirror without a token both give nullopt; an empty token is caught by the
    // test below.
    const std::optional<platform::Data> token = mirror ? mirror->zoneChangeTokenData : std::nullopt;
    // 4. No usable token: a full pull under the fallback's own label.
    if (repair.didResetMirror || !token || token->empty()) {
        QuotaSameAccountSyncV2::recordObservation(
            configuration_, toString(Action::incrementalPullFallbackFull), caller,
            {{"sync_epoch", syncEpoch}, {"reason", repair.didResetMirror ? "mirror_reset" : "missing_token"}});
        // The labels nest: caller "sync" gives the fetch label "sync.full_fallback.full_pull".
        return runFullPull(syncEpoch, repair.didResetMirror, repair.didCreateZone, now, caller + ".full_fallback");
    }
    // 3.
    QuotaSameAccountSyncV2FetchedZoneChanges changes;
    try {
        changes = changeFetcher_->fetchChanges(token, caller + ".incremental_pull");
    } catch (const std::exception& error) {
        // The stamp is written before the error is classified, so a bad-token error that then
        // falls back is still stamped into the mirror.
        recordPullFailure(syncEpoch, now, error);
        const std::string errorText = QuotaSameAccountSyncV2::errorText(error);
        if (!isBadServerChangeToken(error)) {
            QuotaSameAccountSyncV2::recordObservation(configuration_, toString(Action::incrementalPullFailed), caller,
                                                      {{"sync_epoch", syncEpoch}, {"error", errorText}});
            throw;
        }
        // A failed clear ends the flow with its own error.
        clearZoneChangeToken(syncEpoch, now);
        QuotaSameAccountSyncV2::recordObservation(configuration_,
                                                  toString(Action::incrementalPullBadTokenFallbackFull), caller,
                                                  {{"sync_epoch", syncEpoch}, {"error", errorText}});
        // didResetMirror is false here because a reset mirror already took the earlier fallback.
        return runFullPull(syncEpoch, false, repair.didCreateZone, now, caller + ".full_fallback");
    }
    return importChanges(changes, syncEpoch, false, repair.didCreateZone, false, true, now, caller);
}

void QuotaSameAccountSyncV2PullService::recordPullFailure(const std::string& syncEpoch, platform::Date now,
                                                          const std::exception& error) const {
    try {
        // A missing mirror is replaced by an empty one for now; only the epoch, error fields and
        // updatedAt change, so the stored token survives.
        auto mirror = mirrorStore_.loadForUpdate().value_or(QuotaSameAccountSyncV2MirrorMetadata::empty(now));
        mirror.syncEpoch = syncEpoch;
        mirror.lastPullErrorAt = now;
        mirror.lastPullErrorMessage = pullErrorMessage(error);
        mirror.updatedAt = now;
        mirrorStore_.save(mirror);
    } catch (const std::exception&) {
        // Best effort: the pull still reports the fetch error it met.
    }
}

// The same load, change and save as recordPullFailure but without a catch, so a read or save error
// escapes and replaces the fetch error.
void QuotaSameAccountSyncV2PullService::clearZoneChangeToken(const std::string& syncEpoch, platform::Date now) const {
    auto mirror = mirrorStore_.loadForUpdate().value_or(QuotaSameAccountSyncV2MirrorMetadata::empty(now));
    mirror.syncEpoch = syncEpoch;
    // The optional is reset rather than set to empty data; incrementalPull treats both as no
    // token.
    mirror.zoneChangeTokenData.reset();
    mirror.updatedAt = now;
    mirrorStore_.save(mirror);
}

} // namespace brinkvault
