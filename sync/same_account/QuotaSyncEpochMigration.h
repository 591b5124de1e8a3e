#pragma once
// Purges the local sync state of an old epoch when the device moves to another one: binds
// the mirror to the new epoch (or only checks that it is), then clears the push outbox,
// the engine-shadow ledger, the notify backfill state, the catalog's sync watermarks and
// the session file registry, in that order. A failing step never stops the cycle: the
// report names each step as cleared or failed, and the log gets the begin, each failure
// and the end under the component "sync_epoch_migration".
// Threading: runs on the caller's thread; the engine-shadow step holds the process-wide
// shadow lock for exactly its clear. Two cycles at once are not kept apart.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Error.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sessions/QuotaSessionFileRegistry.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2MirrorStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyBackfillStateStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushOutboxStore.h"

namespace brinkvault {

// The mirror check of a cycle told not to reset the mirror found it missing or on
// another epoch: domain "QuotaSyncEpochMigration", code 1, "skipMirrorReset but mirror
// epoch is <epoch or nil> not <new epoch>".
class QuotaSyncEpochMigrationError : public Error {
public:
    static constexpr const char* errorDomain = "QuotaSyncEpochMigration";
    QuotaSyncEpochMigrationError(const std::optional<std::string>& mirrorEpoch, const std::string& newEpoch);
    std::string domain() const { return errorDomain; }
    int code() const { return 1; }
    std::string textualDescription() const override;
};

class QuotaSyncEpochMigration {
public:
    static constexpr std::string_view observationComponent = "sync_epoch_migration";

    // Why a cycle runs; compared and hashed by its text.
    enum class Trigger { destructiveReset, repairServiceReset, cloudEpochAdoption, manual };
    // "destructive_reset", "repair_service_reset", "cloud_epoch_adoption", "manual".
    static std::string_view rawValue(Trigger trigger);
    // Exactly those four texts, case-sensitive; none for any other.
    static std::optional<Trigger> triggerFromRawValue(std::string_view rawValue);

    // The step labels, in the order the cycle runs them.
    static constexpr const char* mirrorStoreLabel = "mirror_store";
    static constexpr const char* pushOutboxStoreLabel = "push_outbox_store";
    static constexpr const char* engineShadowStoreLabel = "engine_shadow_store";
    static constexpr const char* notifyBackfillStateStoreLabel = "notify_backfill_state_store";
    static constexpr const char* catalogWatermarksLabel = "catalog_watermarks";
    static constexpr const char* fileRegistryLabel = "file_registry";

    // Step labels as the log and the mirror's owed list show them: joined by ",", no
    // spaces; the empty text for none.
    static std::string joinedLabels(const std::vector<std::string>& labels);

    struct FailedStore {
        std::string store;
        // The error's default textual description.
        std::string error;

        bool operator==(const FailedStore&) const = default;
    };

    // One cycle's outcome. Every label stands in exactly one of the two lists.
    struct Report {
        std::string oldEpoch;
        std::string newEpoch;
        Trigger trigger = Trigger::manual;
        std::vector<std::string> clearedStores;
        std::vector<FailedStore> failedStores;
        // Negative when the clock was set back during the cycle.
        std::int64_t elapsedMillis = 0;

        bool allSucceeded() const { return failedStores.empty(); }
        bool operator==(const Report&) const = default;
    };

    // Absent stores are built for `configuration`: the catalog and the file registry
    // (its default file name) with fresh connections, the four files with the default
    // file manager in the app-group container. Opens nothing.
    explicit QuotaSyncEpochMigration(QuotaSyncConfiguration configuration,
                                     std::optional<QuotaSessionCatalogStore> catalogStore = std::nullopt,
                                     std::optional<QuotaSessionFileRegistry> fileRegistry = std::nullopt,
                                     std::optional<QuotaSameAccountSyncV2PushOutboxStore> pushOutboxStore = std::nullopt,
                                     std::optional<QuotaSameAccountSyncV2EngineShadowStore> engineShadowStore =
                                         std::nullopt,
                                     std::optional<QuotaSameAccountSyncV2NotifyBackfillStateStore>
                                         notifyBackfillStateStore = std::nullopt,
                                     std::optional<QuotaSameAccountSyncV2MirrorStore> mirrorStore = std::nullopt);

    // Runs all six steps and never throws. With `skipMirrorReset` the mirror is only read
    // and the step succeeds when it is bound to `newEpoch`. `oldEpoch` is only reported:
    // every step clears its store whole, whatever epoch the content carries.
    Report runPurgeCycle(const std::string& oldEpoch, const std::string& newEpoch, Trigger trigger,
                         bool skipMirrorReset, const std::string& caller);

    QuotaSyncConfiguration configuration;
    QuotaSessionCatalogStore catalogStore;
    QuotaSessionFileRegistry fileRegistry;
    QuotaSameAccountSyncV2PushOutboxStore pushOutboxStore;
    QuotaSameAccountSyncV2EngineShadowStore engineShadowStore;
    QuotaSameAccountSyncV2NotifyBackfillStateStore notifyBackfillStateStore;
    QuotaSameAccountSyncV2MirrorStore mirrorStore;

private:
    void checkMirrorEpoch(const std::string& newEpoch) const;
};

} // namespace brinkvault
