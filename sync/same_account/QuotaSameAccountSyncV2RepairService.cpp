#include "sync/same_account/QuotaSameAccountSyncV2RepairService.h"

#include <optional>
#include <string>
#include <vector>

#include "core/SyncObservationRecorder.h"
#include "platform/Crypto.h"
#include "platform/UserDefaults.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"

namespace brinkvault {
namespace same_account_repair_service {
namespace {

std::optional<std::vector<std::string>> owedLabels(const QuotaSyncEpochMigration::Report& report) {
    if (report.failedStores.empty()) return std::nullopt;
    std::vector<std::string> labels;
    for (const auto& failure : report.failedStores) labels.push_back(failure.store);
    return labels;
}

// The cycle's steps after the mirror's, in the order it runs them.
std::vector<std::string> stepsAfterTheMirror() {
    return {QuotaSyncEpochMigration::pushOutboxStoreLabel, QuotaSyncEpochMigration::engineShadowStoreLabel,
            QuotaSyncEpochMigration::notifyBackfillStateStoreLabel, QuotaSyncEpochMigration::catalogWatermarksLabel,
            QuotaSyncEpochMigration::fileRegistryLabel};
}

} // namespace
} // namespace same_account_repair_service

QuotaSameAccountSyncV2RepairService::QuotaSameAccountSyncV2RepairService(
    QuotaSyncConfiguration configuration_, std::shared_ptr<QuotaKeyValueStore> cloudStore_,
    std::optional<QuotaSameAccountSyncV2MirrorStore> mirrorStore_,
    std::shared_ptr<QuotaSameAccountSyncV2ZoneEnsuring> zoneService_,
    std::optional<QuotaSyncEpochMigration> epochMigration_)
    : configuration(configuration_), cloudStore(std::move(cloudStore_)),
      mirrorStore(mirrorStore_ ? std::move(*mirrorStore_) : QuotaSameAccountSyncV2MirrorStore(configuration_)),
      zoneService(zoneService_ ? std::move(zoneService_)
                               : std::make_shared<QuotaSameAccountSyncV2CloudZoneService>(configuration_)),
      // The migration checks and writes the very mirror file this service works on.
      epochMigration(epochMigration_ ? std::move(*epochMigration_)
                                     : QuotaSyncEpochMigration(configuration_, std::nullopt, std::nullopt,
                                                               std::nullopt, std::nullopt, std::nullopt,
                                                               mirrorStore)) {}

QuotaSameAccountSyncV2RepairReport QuotaSameAccountSyncV2RepairService::repair(platform::Date now,
                                                                             const std::string& caller) {
    using Status = QuotaSameAccountSyncV2RepairStatus;

    // 1. The mirror as stored. A read that fails ends the repair before anything is
    //    written: taken for "no mirror", it would hide an epoch change and replace the
    //    owed cleanups with a fresh mirror.
    const auto storedMirror = mirrorStore.loadForUpdate();
    const std::optional<std::string> localEpochBefore = storedMirror ? storedMirror->syncEpoch : std::nullopt;

    // 2. One epoch for both copies; a refused suite leaves resolution to the cloud copy.
    const std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::suite(configuration.appGroupID);
    const std::string resolvedEpoch =
        QuotaSameAccountSyncV2::ensureBootstrapped(defaults.get(), cloudStore.get(), now, platform::randomUUID())
            .epoch;

    // 3. A failure here leaves the mirror as it was and records nothing.
    const QuotaSameAccountSyncV2ZoneEnsureResult zone = zoneService->ensureZone(caller);

    // 4.
    const bool resets = localEpochBefore.has_value() && *localEpochBefore != resolvedEpoch;
    std::optional<QuotaSyncEpochMigration::Report> purge;
    QuotaSameAccountSyncV2MirrorMetadata mirror;
    if (!resets) {
        // 4a. A mirror read without an epoch keeps it absent.
        if (storedMirror) {
            mirror = *storedMirror;
        } else {
            mirror = QuotaSameAccountSyncV2MirrorMetadata::empty(now);
            mirror.syncEpoch = resolvedEpoch;
        }
        mirror.lastRepairAt = now;
        mirror.repairStatus = Status::ready;
        mirror.updatedAt = now;
        // An empty owed list is nothing owed and is written back as it is.
        if (mirror.pendingEpochCleanupStores && !mirror.pendingEpochCleanupStores->empty()) {
            // A mirror that owes cleanup but names no epoch (a hand edit or a foreign
            // writer) is bound to the settled epoch and written first: the cycle's mirror
            // step checks the stored epoch, and without this it would fail on every
            // repair and purge the current epoch's state before each pull.
            if (!mirror.syncEpoch) {
                mirror.syncEpoch = resolvedEpoch;
                mirrorStore.save(mirror);
            }
            purge = epochMigration.runPurgeCycle(resolvedEpoch, resolvedEpoch,
                                                 QuotaSyncEpochMigration::Trigger::repairServiceReset, true,
                                                 caller + ".epoch_migration_retry");
            mirror.pendingEpochCleanupStores = same_account_repair_service::owedLabels(*purge);
        }
        mirrorStore.save(mirror);
    } else {
        // 4b. The reset is written before the purge, so the cycle's mirror step only
        // confirms it. It is written owing every step that clears the old epoch's state:
        // a process that ends in the cycle, or a second write that fails, then leaves the
        // cleanup owed to the next repair instead of a mirror of the new epoch that owes
        // nothing. The mirror's own step is not owed: this write is what it checks.
        mirror = QuotaSameAccountSyncV2MirrorMetadata::resetForEpoch(resolvedEpoch, now);
        mirror.pendingEpochCleanupStores = same_account_repair_service::stepsAfterTheMirror();
        mirrorStore.save(mirror);
        purge = epochMigration.runPurgeCycle(*localEpochBefore, resolvedEpoch,
                                             QuotaSyncEpochMigration::Trigger::cloudEpochAdoption, true,
                                             caller + ".epoch_migration");
        // The cycle's outcome settles the list: its failures, or no key at all.
        mirror.pendingEpochCleanupStores = same_account_repair_service::owedLabels(*purge);
        mirrorStore.save(mirror);
    }

    // 5.
    SyncObservationDetails details{{"sync_epoch", resolvedEpoch},
                                   {"local_epoch_before", localEpochBefore.value_or("-")},
                                   {"private_zone", zone.zoneName},
                                   {"zone_created", zone.didCreateZone ? "true" : "false"},
                                   {"status", std::string(toString(mirror.repairStatus))}};
    if (purge) {
        details["migration_cleared"] = std::to_string(purge->clearedStores.size());
        details["migration_failed"] = std::to_string(purge->failedStores.size());
        details["migration_elapsed_ms"] = std::to_string(purge->elapsedMillis);
    }
    if (mirror.pendingEpochCleanupStores && !mirror.pendingEpochCleanupStores->empty()) {
        details["pending_cleanup"] = QuotaSyncEpochMigration::joinedLabels(*mirror.pendingEpochCleanupStores);
    }
    QuotaSameAccountSyncV2::recordObservation(configuration, resets ? "repair_reset_for_epoch" : "repair_ready",
                                              caller, details);

    // 6.
    return QuotaSameAccountSyncV2RepairReport{localEpochBefore, resolvedEpoch, resolvedEpoch, resets,
                                              zone.didCreateZone, mirror.repairStatus};
}

} // namespace brinkvault
