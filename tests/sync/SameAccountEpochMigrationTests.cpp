/*
 * Runs the epoch purge cycle of QuotaSyncEpochMigration against an `EpochScopedStores` set kept
 * under the fixture's home. Each test builds a fresh migration from those stores and runs
 * `runPurgeCycle` from one epoch to another. It then checks the returned report, what each store
 * still holds, and the observations logged under the migration's component. All stores share one
 * failing file manager, the push outbox has its own, and the catalog and registry are broken by
 * pointing them at a regular file, so any one step or every step can be made to fail. A manual
 * clock fixes time, and one test swaps in a file manager that moves that clock during the mirror
 * write.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/Clock.h"
#include "SameAccountEpochMigrationTestSupport.h"
#include "SameAccountSyncTestSupport.h"
#include "sync/same_account/QuotaSyncEpochMigration.h"

namespace brinkvault {
namespace same_account_epoch_migration_tests {

using testsupport::instant;
using Migration = QuotaSyncEpochMigration;
using Trigger = QuotaSyncEpochMigration::Trigger;

// The order the report and the logs are expected to list the six steps in. The mirror comes first,
// which the skip test relies on when it drops `allLabels.begin()` and the failure test relies on
// when it matches failures by position.
const std::vector<std::string> allLabels{"mirror_store",         "push_outbox_store",           "engine_shadow_store",
                                         "notify_backfill_state_store", "catalog_watermarks", "file_registry"};
const std::string oldEpoch = "v2-1700000000000-aaaa";
const std::string newEpoch = "v2-1760000000000-bbbb";

class SameAccountEpochMigrationTests : public testsupport::SameAccountSyncTest {
protected:
    // Blocker files for the broken catalog and registry go to a scratch folder under the same test
    // home, so they are removed along with it.
    SameAccountEpochMigrationTests() : stores("group.test.migration", home.path() / "scratch") {}

    // Reads the raw bytes of the mirror's metadata file, so a test can tell whether a cycle
    // rewrote the file rather than only whether the parsed value changed.
    std::string mirrorFileText() {
        return platform::stringFromData(platform::FileSystem::readFile(stores.mirrorStore().metadataURL()));
    }

    // Only the migration's own observations, in the order they were logged across all cycles run
    // so far in the test.
    std::vector<testsupport::SameAccountObservation> migrationObservations() {
        return observationsOf(Migration::observationComponent);
    }

    // The clock never moves unless a test moves it, which is why the unmodified cycles report an
    // elapsed time of 0.
    platform::ScopedManualClock clock{instant("2026-03-01T09:00:00Z")};
    testsupport::EpochScopedStores stores;
};

TEST_F(SameAccountEpochMigrationTests, ResetCycleBindsTheMirrorAndClearsEveryStore) {
    // A device moving on, a repair retry (one epoch twice) and a device with no state yet.
    struct Case {
        std::string oldEpoch;
        bool seeded;
    };
    // The second case runs from `newEpoch` to `newEpoch`, and the third runs with nothing seeded.
    // Both must still produce the full report: clearing a store that is already empty counts as
    // cleared.
    for (const auto& [from, seeded] : {Case{oldEpoch, true}, Case{newEpoch, true}, Case{oldEpoch, false}}) {
        SCOPED_TRACE(from + (seeded ? " seeded" : " empty"));
        std::filesystem::remove_all(home.path() / "GroupContainers");
        if (seeded) stores.seed(from, clock.now());

        // `false` means the mirror is reset, not skipped. "t" is the caller name that appears in
        // the begin observation.
        const auto report = stores.migration().runPurgeCycle(from, newEpoch, Trigger::cloudEpochAdoption, false, "t");

        // The report echoes `from`, the target epoch and the trigger. It lists all six labels as
        // cleared, has no failures, and shows an elapsed time of 0 because the manual clock does
        // not move.
        EXPECT_EQ(report, (Migration::Report{from, newEpoch, Trigger::cloudEpochAdoption, allLabels, {}, 0}));
        EXPECT_TRUE(report.allSucceeded());
        // The mirror is rebound to the new epoch at the current time even when it already was on
        // that epoch.
        EXPECT_EQ(stores.mirrorStore().load(),
                  QuotaSameAccountSyncV2MirrorMetadata::resetForEpoch(newEpoch, clock.now()));
        stores.expectFiveStoresCleared();
    }
    const auto logged = migrationObservations();
    // Two observations per cycle (begin and complete) times three cases gives six. Only the first
    // pair is checked, and it belongs to the `oldEpoch` case.
    ASSERT_EQ(logged.size(), 6u);
    EXPECT_EQ(logged[0].action, "epoch_migration_begin");
    EXPECT_EQ(logged[0].caller, "t");
    EXPECT_EQ(logged[0].details, (std::map<std::string, std::string>{{"old_epoch", oldEpoch},
                                                                     {"new_epoch", newEpoch},
                                                                     {"trigger", "cloud_epoch_adoption"},
                                                                     {"skip_mirror_reset", "false"}}));
    EXPECT_EQ(logged[1].action, "epoch_migration_complete");
    EXPECT_EQ(logged[1].details,
              (std::map<std::string, std::string>{
                  {"old_epoch", oldEpoch},
                  {"new_epoch", newEpoch},
                  {"trigger", "cloud_epoch_adoption"},
                  {"cleared_count", "6"},
                  {"failed_count", "0"},
                  {"cleared_stores", "mirror_store,push_outbox_store,engine_shadow_store,notify_backfill_state_store,"
                                     "catalog_watermarks,file_registry"},
                  {"elapsed_ms", "0"}}));
}

TEST_F(SameAccountEpochMigrationTests, SkippingTheResetOnlyChecksTheMirrorEpoch) {
    struct Case {
        const char* name;
        std::optional<std::string> mirrorEpoch; // none: no mirror file
        std::optional<std::string> expectedError;
    };
    const std::vector<Case> cases{
        {"on the new epoch", newEpoch, std::nullopt},
        {"no mirror file", std::nullopt, "skipMirrorReset but mirror epoch is nil not " + newEpoch},
        {"on another epoch", oldEpoch, "skipMirrorReset but mirror epoch is " + oldEpoch + " not " + newEpoch},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::filesystem::remove_all(home.path() / "GroupContainers");
        stores.seed(oldEpoch, clock.now());
        std::optional<std::string> before;
        // The mirror is placed on its epoch at an earlier date than the clock's. If the cycle
        // rewrote it, the reset time would change to March 1 and the byte comparison below would
        // catch it.
        if (testCase.mirrorEpoch) {
            stores.mirrorStore().resetForEpoch(*testCase.mirrorEpoch, instant("2026-02-01T00:00:00Z"));
            before = mirrorFileText();
        }

        // `true` asks the cycle to leave the mirror alone and only check that it is already on
        // `newEpoch`.
        const auto report =
            stores.migration().runPurgeCycle(oldEpoch, newEpoch, Trigger::repairServiceReset, true, "t.retry");

        // The file is neither written nor created.
        if (before) {
            EXPECT_EQ(mirrorFileText(), *before);
        } else {
            EXPECT_FALSE(std::filesystem::exists(stores.mirrorStore().metadataURL()));
        }
        // The other five steps run regardless.
        stores.expectFiveStoresCleared();
        if (!testCase.expectedError) {
            EXPECT_EQ(report.clearedStores, allLabels);
            EXPECT_TRUE(report.failedStores.empty());
            continue;
        }
        // Only the mirror step fails here. Because it is first in `allLabels`, the cleared list is
        // the remaining five labels in order.
        EXPECT_EQ(report.clearedStores, std::vector<std::string>(allLabels.begin() + 1, allLabels.end()));
        ASSERT_EQ(report.failedStores.size(), 1u);
        EXPECT_EQ(report.failedStores[0].store, "mirror_store");
        // The report's error text wraps the description in a domain-and-code form, with the
        // description quoted.
        EXPECT_EQ(report.failedStores[0].error,
                  "Error Domain=QuotaSyncEpochMigration Code=1 \"" + *testCase.expectedError + "\"");
        // A missing mirror epoch is spelled "nil" in the description, and the epoch it was
        // compared with follows "not".
        EXPECT_EQ(QuotaSyncEpochMigrationError(testCase.mirrorEpoch, newEpoch).description(), *testCase.expectedError);
    }
}

TEST_F(SameAccountEpochMigrationTests, EveryStepFailingIsReportedAndLoggedWithoutStoppingTheCycle) {
    // With no container, every step that goes through a file manager fails, including the mirror.
    // The two blocker files make the catalog and registry steps fail too.
    stores.fileManager->setHasNoContainer();
    stores.pushOutboxFileManager->setHasNoContainer();
    stores.breakCatalog();
    stores.breakFileRegistry();

    const auto report = stores.migration().runPurgeCycle(oldEpoch, newEpoch, Trigger::manual, false, "t");

    EXPECT_TRUE(report.clearedStores.empty());
    EXPECT_FALSE(report.allSucceeded());
    ASSERT_EQ(report.failedStores.size(), 6u);
    for (std::size_t index = 0; index < allLabels.size(); ++index) {
        EXPECT_EQ(report.failedStores[index].store, allLabels[index]);
        EXPECT_FALSE(report.failedStores[index].error.empty()) << allLabels[index];
    }
    const auto logged = migrationObservations();
    // One begin observation, six store failures in label order, and one complete observation make
    // eight.
    ASSERT_EQ(logged.size(), 8u);
    for (std::size_t index = 0; index < allLabels.size(); ++index) {
        // Each failure is logged with the same error text the report carries for that store.
        EXPECT_EQ(logged[index + 1].action, "epoch_migration_store_failed");
        EXPECT_EQ(logged[index + 1].details,
                  (std::map<std::string, std::string>{{"store", allLabels[index]},
                                                      {"error", report.failedStores[index].error}}));
    }
    EXPECT_EQ(logged[7].action, "epoch_migration_complete");
    EXPECT_EQ(logged[7].details.at("cleared_stores"), "");
    EXPECT_EQ(logged[7].details.at("failed_count"), "6");
    EXPECT_EQ(logged[7].details.at("trigger"), "manual");
    const auto lines = testsupport::readObservationLog(*writer_);
    EXPECT_EQ(lines.back().json.at("units"), 0);

    // The shadow lock was released although the clear failed: another thread can take it.
    auto taken = std::async(std::launch::async, [] {
        // The attempt runs on its own thread and uses `try_to_lock`, so a lock still held after
        // the cycle makes `owns_lock` false instead of hanging the test.
        std::unique_lock guard(QuotaSameAccountSyncV2EngineShadowStore::lock(), std::try_to_lock);
        return guard.owns_lock();
    });
    EXPECT_TRUE(taken.get());
}

TEST_F(SameAccountEpochMigrationTests, OneFailingStepLeavesTheOthersCleared) {
    stores.seed(oldEpoch, clock.now());
    // Only removal fails. The mirror step writes rather than removes, so it still succeeds.
    stores.fileManager->fail(platform::FileManagerOperation::removeItem);
    stores.pushOutboxFileManager->fail(platform::FileManagerOperation::removeItem);

    const auto report = stores.migration().runPurgeCycle(oldEpoch, newEpoch, Trigger::cloudEpochAdoption, false, "t");

    // The three file stores remove through the file manager; the databases do not.
    std::vector<std::string> failed;
    for (const auto& failure : report.failedStores) failed.push_back(failure.store);
    EXPECT_EQ(failed, (std::vector<std::string>{"push_outbox_store", "engine_shadow_store",
                                                "notify_backfill_state_store"}));
    EXPECT_EQ(report.clearedStores, (std::vector<std::string>{"mirror_store", "catalog_watermarks", "file_registry"}));
    // The outbox file survives because its removal failed, while the other steps went on and
    // cleared the database-backed stores.
    EXPECT_TRUE(stores.pushOutboxFileExists());
    EXPECT_FALSE(stores.hasWatermark());
    EXPECT_FALSE(stores.hasRegistryRows());
}

// Moves the manual clock by `jump` whenever a file is written: the cycle's one write (the
// mirror reset) then falls between its start and its end, whatever else reads the clock.
class ClockMovingFileManager final : public platform::FileManager {
public:
    ClockMovingFileManager(platform::ManualClock& clock, double jump) : clock_(clock), jump_(jump) {}
    // The clock is advanced before the real write, so the write lands at the later time.
    void writeAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         unsigned mode) override {
        clock_.advance(jump_);
        platform::FileManager::writeAtomically(path, bytes, mode);
    }

private:
    platform::ManualClock& clock_;
    double jump_;
};

TEST_F(SameAccountEpochMigrationTests, ElapsedTimeIsTruncatedTowardZeroAndMayBeNegative) {
    // Each jump in seconds becomes milliseconds, cut toward zero. For example, 1.2349 s is 1234.9
    // ms, which gives 1234, and -2.5009 s is -2500.9 ms, which gives -2500 rather than -2501.
    const std::vector<std::pair<double, std::int64_t>> cases{{1.2349, 1234}, {0.0004, 0}, {-2.5009, -2500}};
    for (const auto& [jump, millis] : cases) {
        // The fixture's manager is replaced for each case, so the next `migration()` picks up the
        // clock-moving one. The jumps add up on the clock, but each report only measures its own
        // cycle's change.
        stores.fileManager = std::make_shared<platform::FailingFileManager>(
            std::make_shared<ClockMovingFileManager>(clock.clock(), jump));
        const auto report = stores.migration().runPurgeCycle(oldEpoch, newEpoch, Trigger::manual, false, "t");
        EXPECT_EQ(report.elapsedMillis, millis) << jump;
        EXPECT_EQ(migrationObservations().back().details.at("elapsed_ms"), std::to_string(millis));
    }
}

TEST(SameAccountEpochMigrationTriggerTests, RawValuesAreExactAndCaseSensitive) {
    const std::vector<std::pair<Trigger, std::string>> triggers{{Trigger::destructiveReset, "destructive_reset"},
                                                                {Trigger::repairServiceReset, "repair_service_reset"},
                                                                {Trigger::cloudEpochAdoption, "cloud_epoch_adoption"},
                                                                {Trigger::manual, "manual"}};
    for (const auto& [trigger, text] : triggers) {
        // Each trigger must map to its text and back again.
        EXPECT_EQ(Migration::rawValue(trigger), text);
        EXPECT_EQ(Migration::triggerFromRawValue(text), trigger);
    }
    // Parsing is exact: a different case, an empty string, hyphens instead of underscores, or a
    // leading space all give no trigger.
    for (const char* unknown : {"Manual", "", "cloud-epoch-adoption", " manual"}) {
        EXPECT_EQ(Migration::triggerFromRawValue(unknown), std::nullopt) << unknown;
    }
    // The observation filter in the fixture depends on this component name.
    EXPECT_EQ(Migration::observationComponent, "sync_epoch_migration");
}

} // namespace same_account_epoch_migration_tests
} // namespace brinkvault
