/*
 * Carries out the purge cycle the header describes. `runPurgeCycle` records a begin observation,
 * then passes each of the six store operations through a local `runStep` wrapper. The wrapper
 * catches anything the operation throws, files the label under cleared or failed, and logs each
 * failure before the next operation starts. The mirror operation either resets the mirror to the
 * new epoch or, when told to skip the reset, only loads it through `checkMirrorEpoch`, whose
 * `QuotaSyncEpochMigrationError` becomes an ordinary step failure. The cycle ends by measuring the
 * elapsed time through `truncatedMillis` and recording a completion observation built from the
 * finished report. `rawValue` and `triggerFromRawValue` share one table of trigger texts, so they
 * always round-trip.
 */
#include "sync/same_account/QuotaSyncEpochMigration.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>

#include "core/SyncObservationRecorder.h"
#include "platform/Clock.h"
#include "sync/same_account/QuotaSameAccountSyncV2ErrorText.h"
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"

namespace brinkvault {
namespace sync_epoch_migration {
namespace {

// Seconds to whole milliseconds, truncated toward zero; saturated, since a clock set
// far back or forward must not make the conversion undefined.
std::int64_t truncatedMillis(double seconds) {
    // Scales to milliseconds and drops the fraction toward zero: 1.2345 s gives 1234.5 and then
    // 1234, and -0.0015 s gives -1.5 and then -1.
    const double millis = std::trunc(seconds * 1000.0);
    // Casting NaN to an integer is undefined behaviour, so a NaN interval reports 0 ms.
    if (std::isnan(millis)) return 0;
    // The bound 9.2e18 lies just below 2^63 (about 9.223e18). Any value that passes both bounds
    // therefore converts in range, and anything beyond is clamped to the int64 limit.
    if (millis >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (millis <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(millis);
}

} // namespace
} // namespace sync_epoch_migration

// An absent mirror epoch is spelled "nil". For example, a missing mirror with new epoch "e2"
// yields "skipMirrorReset but mirror epoch is nil not e2".
QuotaSyncEpochMigrationError::QuotaSyncEpochMigrationError(const std::optional<std::string>& mirrorEpoch,
                                                           const std::string& newEpoch)
    : Error("skipMirrorReset but mirror epoch is " + mirrorEpoch.value_or("nil") + " not " + newEpoch) {}

// Builds the text from the class's domain constant, the fixed code 1, and the message passed
// through `quotedErrorArgument`.
std::string QuotaSyncEpochMigrationError::textualDescription() const {
    return std::string("Error Domain=") + errorDomain + " Code=1 " + quotedErrorArgument(description());
}

// A comma goes in only once something has been written. So {"a","b"} gives "a,b", {} gives "", and
// an empty first label adds no comma: {"", "b"} gives "b".
std::string QuotaSyncEpochMigration::joinedLabels(const std::vector<std::string>& labels) {
    std::string joined;
    for (const auto& label : labels) {
        if (!joined.empty()) joined += ',';
        joined += label;
    }
    return joined;
}

// The switch names all four enumerators. The trailing return is reached only for a value outside
// them, such as a cast integer, and that value reports as "manual".
std::string_view QuotaSyncEpochMigration::rawValue(Trigger trigger) {
    switch (trigger) {
    case Trigger::destructiveReset: return "destructive_reset";
    case Trigger::repairServiceReset: return "repair_service_reset";
    case Trigger::cloudEpochAdoption: return "cloud_epoch_adoption";
    case Trigger::manual: return "manual";
    }
    return "manual";
}

// Searches by calling `rawValue` on each enumerator, so the parser accepts exactly the texts
// `rawValue` produces. The match is byte for byte.
std::optional<QuotaSyncEpochMigration::Trigger> QuotaSyncEpochMigration::triggerFromRawValue(std::string_view text) {
    for (const auto trigger :
         {Trigger::destructiveReset, Trigger::repairServiceReset, Trigger::cloudEpochAdoption, Trigger::manual}) {
        if (rawValue(trigger) == text) return trigger;
    }
    return std::nullopt;
}

// Each store given is moved in. Each absent one is built from the `configuration_` argument, so
// the defaults do not depend on member initialisation order.
QuotaSyncEpochMigration::QuotaSyncEpochMigration(
    QuotaSyncConfiguration configuration_, std::optional<QuotaSessionCatalogStore> catalogStore_,
    std::optional<QuotaSessionFileRegistry> fileRegistry_,
    std::optional<QuotaSameAccountSyncV2PushOutboxStore> pushOutboxStore_,
    std::optional<QuotaSameAccountSyncV2EngineShadowStore> engineShadowStore_,
    std::optional<QuotaSameAccountSyncV2NotifyBackfillStateStore> notifyBackfillStateStore_,
    std::optional<QuotaSameAccountSyncV2MirrorStore> mirrorStore_)
    : configuration(configuration_),
      catalogStore(catalogStore_ ? std::move(*catalogStore_) : QuotaSessionCatalogStore(configuration_)),
      fileRegistry(fileRegistry_ ? std::move(*fileRegistry_) : QuotaSessionFileRegistry(configuration_)),
      pushOutboxStore(pushOutboxStore_ ? std::move(*pushOutboxStore_)
                                       : QuotaSameAccountSyncV2PushOutboxStore(configuration_)),
      engineShadowStore(engineShadowStore_ ? std::move(*engineShadowStore_)
                                           : QuotaSameAccountSyncV2EngineShadowStore(configuration_)),
      notifyBackfillStateStore(notifyBackfillStateStore_
                                   ? std::move(*notifyBackfillStateStore_)
                                   : QuotaSameAccountSyncV2NotifyBackfillStateStore(configuration_)),
      mirrorStore(mirrorStore_ ? std::move(*mirrorStore_) : QuotaSameAccountSyncV2MirrorStore(configuration_)) {}

// A missing mirror gives an absent epoch, which never equals `newEpoch`. So the check throws both
// for a missing mirror and for a mirror bound to another epoch.
void QuotaSyncEpochMigration::checkMirrorEpoch(const std::string& newEpoch) const {
    const auto mirror = mirrorStore.load();
    const std::optional<std::string> mirrorEpoch = mirror ? mirror->syncEpoch : std::nullopt;
    if (mirrorEpoch != newEpoch) throw QuotaSyncEpochMigrationError(mirrorEpoch, newEpoch);
}

QuotaSyncEpochMigration::Report QuotaSyncEpochMigration::runPurgeCycle(const std::string& oldEpoch,
                                                                       const std::string& newEpoch, Trigger trigger,
                                                                       bool skipMirrorReset,
                                                                       const std::string& caller) {
    // The component name is converted once here, and every `record` call below reuses it.
    const std::string component(observationComponent);
    const std::string triggerText(rawValue(trigger));
    // Each observation gets its own timestamp at the moment it is written, not the cycle's start
    // time.
    const auto record = [&](const char* action, std::optional<std::int64_t> units,
                            const SyncObservationDetails& details) {
        recordSyncObservation(configuration, component, action, caller, std::nullopt, units, platform::Clock::now(),
                              std::nullopt, std::nullopt, details);
    };

    // 1.–3.
    const platform::Date startedAt = platform::Clock::now();
    record("epoch_migration_begin", std::nullopt,
           {{"old_epoch", oldEpoch},
            {"new_epoch", newEpoch},
            {"trigger", triggerText},
            {"skip_mirror_reset", skipMirrorReset ? "true" : "false"}});
    // The report starts with both lists empty and 0 ms. The steps below are what fill the lists.
    Report report{oldEpoch, newEpoch, trigger, {}, {}, 0};

    // 10. Each outcome is settled before the next step starts.
    const auto runStep = [&](const char* label, const std::function<void()>& step) {
        // The catch-all means no step can end the cycle, and `runPurgeCycle` itself never throws
        // from a step.
        try {
            step();
            // The label is appended only after the step returns normally. A throwing step
            // therefore appears only in `failedStores`, which keeps each label in exactly one
            // list.
            report.clearedStores.emplace_back(label);
        } catch (...) {
            // The error text is taken while still inside the handler, where the caught exception
            // is still current.
            const std::string error = QuotaSameAccountSyncV2::currentErrorText();
            report.failedStores.push_back({label, error});
            record("epoch_migration_store_failed", std::nullopt, {{"store", label}, {"error", error}});
        }
    };

    // 4.–9.
    runStep(mirrorStoreLabel, [&] {
        // With `skipMirrorReset`, the mirror is only read. A mismatch throws, and `runStep`
        // records that as a failed "mirror_store", while the remaining steps still run.
        if (skipMirrorReset) {
            checkMirrorEpoch(newEpoch);
        } else {
            mirrorStore.resetForEpoch(newEpoch, platform::Clock::now());
        }
    });
    // The steps run strictly one after another in the order the label constants list them. A
    // failure in one does not skip the others.
    runStep(pushOutboxStoreLabel, [&] { pushOutboxStore.clear(); });
    runStep(engineShadowStoreLabel, [&] {
        // Held for the clear alone, so it cannot interleave with a ledger
        // read-modify-write of the push or notify services; released on both outcomes.
        const std::lock_guard guard(QuotaSameAccountSyncV2EngineShadowStore::lock());
        engineShadowStore.clearUnlocked();
    });
    runStep(notifyBackfillStateStoreLabel, [&] { notifyBackfillStateStore.clear(); });
    runStep(catalogWatermarksLabel, [&] { catalogStore.clearAllWatermarks(); });
    runStep(fileRegistryLabel, [&] { fileRegistry.removeAll(); });

    // 11.–13.
    report.elapsedMillis = sync_epoch_migration::truncatedMillis(platform::Clock::now().timeIntervalSince(startedAt));
    // The observation's units are the number of cleared steps. For example, five cleared and one
    // failed gives units 5, cleared_count "5", failed_count "1", and cleared_stores holding the
    // five labels joined by commas.
    record("epoch_migration_complete", static_cast<std::int64_t>(report.clearedStores.size()),
           {{"old_epoch", oldEpoch},
            {"new_epoch", newEpoch},
            {"trigger", triggerText},
            {"cleared_count", std::to_string(report.clearedStores.size())},
            {"failed_count", std::to_string(report.failedStores.size())},
            {"cleared_stores", joinedLabels(report.clearedStores)},
            {"elapsed_ms", std::to_string(report.elapsedMillis)}});
    return report;
}

} // namespace brinkvault
