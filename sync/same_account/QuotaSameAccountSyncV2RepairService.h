#pragma once
// Brings this device's same-account sync state into line before every pull: resolves one
// sync epoch between the app group's user defaults and the key-value store, ensures the
// private zone, and keeps the mirror bound to that epoch. When the mirror belongs to
// another epoch it is reset and the epoch migration purges the old generation's local
// state; steps that fail are owed in the mirror and retried by every later repair until
// a cycle has no failure. Repair never touches the zone's records.
// Threading: runs on the caller's thread, blocking only in the zone service. No lock:
// two repairs at once (in one process or two) are not coordinated and the last mirror
// write wins.

#include <memory>
#include <optional>
#include <string>

#include "core/QuotaKeyValueStore.h"
#include "core/QuotaSyncConfiguration.h"
#include "platform/Date.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneService.h"
#include "sync/same_account/QuotaSameAccountSyncV2MirrorStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2RepairReport.h"
#include "sync/same_account/QuotaSyncEpochMigration.h"

namespace brinkvault {

class QuotaSameAccountSyncV2RepairService {
public:
    // Without a mirror store one is built for `configuration` (default file manager, the
    // app-group container); without a zone service, the CloudKit one of the configured
    // container; without an epoch migration, one with default stores that shares this
    // service's mirror store.
    QuotaSameAccountSyncV2RepairService(QuotaSyncConfiguration configuration,
                                        std::shared_ptr<QuotaKeyValueStore> cloudStore,
                                        std::optional<QuotaSameAccountSyncV2MirrorStore> mirrorStore = std::nullopt,
                                        std::shared_ptr<QuotaSameAccountSyncV2ZoneEnsuring> zoneService = nullptr,
                                        std::optional<QuotaSyncEpochMigration> epochMigration = std::nullopt);

    // Resolves the epoch (writing `now` where a new one is made), ensures the zone with
    // `caller`, keeps or resets the mirror, runs the purge cycle after a reset or while
    // cleanup is owed, and records "repair_ready" or "repair_reset_for_epoch".
    // Throws the mirror's read error first (nothing resolved, ensured or written), the
    // zone service's error unchanged (the mirror then untouched, nothing recorded) and
    // the mirror store's write errors (a failed reset before any purge; a failed write
    // after the purge records nothing and leaves the stored mirror owing what it owed
    // before: a reset is stored owing every step after the mirror's until the cycle's
    // outcome replaces the list).
    QuotaSameAccountSyncV2RepairReport repair(platform::Date now, const std::string& caller);

    QuotaSyncConfiguration configuration;
    std::shared_ptr<QuotaKeyValueStore> cloudStore;
    QuotaSameAccountSyncV2MirrorStore mirrorStore;
    std::shared_ptr<QuotaSameAccountSyncV2ZoneEnsuring> zoneService;
    QuotaSyncEpochMigration epochMigration;
};

} // namespace brinkvault
