/*
 * Runs the same-account repair service against an in-memory key-value store holding the cloud
 * epoch, a user-defaults suite holding the local epoch, epoch-scoped stores on disk and a scripted
 * zone service. Each test seeds some mix of cloud epoch, local epoch, pulled mirror and store
 * contents, then runs repair through the fixture. It then checks the report, the saved mirror
 * file, both epochs, and the observations logged by the repair service and the epoch migration.
 * The order pinned down is: resolve the epoch, ensure the zone, reset the mirror and purge the old
 * epoch's stores when the epoch changed, retry owed cleanup, save the mirror, then log one repair
 * line. Faults from the file manager, a write-step hook or the zone service show what stays behind
 * when a step throws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileQuarantine.h"
#include "platform/FileSystem.h"
#include "platform/KeyValueStore.h"
#include "platform/UserDefaults.h"
#include "SameAccountEpochMigrationTestSupport.h"
#include "SameAccountSyncTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2RepairService.h"

namespace brinkvault {
namespace same_account_repair_tests {

using testsupport::instant;
using Details = std::map<std::string, std::string>;
using Mirror = QuotaSameAccountSyncV2MirrorMetadata;
using Status = QuotaSameAccountSyncV2RepairStatus;
namespace V2 = QuotaSameAccountSyncV2;

// Distinct epoch strings for the cloud and local sides; the tests tell them apart only by
// equality.
const std::string cloudEpoch = "v2-1760000000000-c10d";
const std::string localEpoch = "v2-1700000000000-10ca1";

// Answers every ensure with the zone, or throws the error it was given; remembers callers.
class ScriptedZoneService final : public QuotaSameAccountSyncV2ZoneEnsuring {
public:
    // The caller is recorded before any throw, so callers shows the attempt even when the ensure
    // fails. The error is built from the bare failure text and a prefixed one, and the
    // zone-failure case expects description() to equal the bare text.
    QuotaSameAccountSyncV2ZoneEnsureResult ensureZone(const std::string& caller) override {
        callers.push_back(caller);
        if (failure) throw testsupport::TwoTextError(*failure, "zone failure: " + *failure);
        // Returns the fixed private zone name and whatever didCreateZone holds; the repair logs
        // that value as zone_created.
        return {std::string(V2::privateZoneName), didCreateZone};
    }

    std::vector<std::string> callers;
    // Set by a test to make the ensure report a new zone, which must reach both the report and the
    // log.
    bool didCreateZone = false;
    // While set, every ensure throws with this text; tests reset it so later repairs succeed.
    std::optional<std::string> failure;
};

class SameAccountRepairTests : public testsupport::SameAccountSyncTest {
protected:
    // The stores use the same suite name as defaults below and live under the fixture's scratch
    // directory.
    SameAccountRepairTests() : stores("group.test.repair", home.path() / "scratch") {}

    // Built anew for each repair, so that stores mended or broken in between count.
    QuotaSameAccountSyncV2RepairReport repair(const std::string& caller = "pull.repair") {
        // The service gets the cloud store, mirror store, zone service and migration from the same
        // fixture objects the tests inspect afterwards.
        QuotaSameAccountSyncV2RepairService service(stores.configuration, cloud, stores.mirrorStore(), zone,
                                                    stores.migration());
        // Every repair runs at the fixed now, so expected mirrors carry now as lastRepairAt and
        // updatedAt. The manual clock is a separate, earlier instant.
        return service.repair(now, caller);
    }

    void storeLocalEpoch(const std::string& epoch) {
        // Writes the three keys this fixture uses for a stored local epoch: the epoch, schema
        // version 2 and a reset time. currentEpoch reads them back.
        defaults->set(platform::PropertyListValue(epoch), V2::Key::localSyncEpoch);
        defaults->set(platform::PropertyListValue(std::int64_t{2}), V2::Key::localSchemaVersion);
        defaults->set(platform::PropertyListValue(std::string("2025-01-01T00:00:00Z")), V2::Key::localResetAt);
    }
    void storeCloudEpoch(const std::string& epoch) {
        // The cloud epoch is stored as the epoch's raw bytes under its key.
        cloud->setData(platform::dataFromString(epoch), V2::Key::cloudSyncEpoch);
    }
    std::optional<std::string> localEpochText() {
        // nullopt when currentEpoch finds no local epoch in defaults.
        const auto state = V2::currentEpoch(*defaults);
        return state ? std::optional(state->epoch) : std::nullopt;
    }

    // A mirror as a pull of `epoch` leaves it.
    void storePulledMirror(const std::optional<std::string>& epoch,
                           std::optional<std::vector<std::string>> pending = std::nullopt) {
        // An absent epoch resets for the empty string, and syncEpoch is then set back to nullopt,
        // giving a mirror with no epoch. The token, counts and ready status make it differ from a
        // bare reset mirror, so a later reset is visible.
        auto mirror = Mirror::resetForEpoch(epoch.value_or(""), instant("2026-02-01T00:00:00Z"));
        mirror.syncEpoch = epoch;
        mirror.repairStatus = Status::ready;
        mirror.zoneChangeTokenData = platform::dataFromString("token");
        mirror.lastFullCloudRecordCounts = {{"BVSnapshotHot", 3}};
        // nullopt writes no owed list; an empty vector is a separate case, tested on its own.
        mirror.pendingEpochCleanupStores = std::move(pending);
        stores.mirrorStore().save(mirror);
    }
    std::string mirrorFileText() {
        // Raw file text, so tests can see whether a key was written at all and compare bytes
        // before and after a failed repair.
        return platform::stringFromData(platform::FileSystem::readFile(stores.mirrorStore().metadataURL()));
    }

    std::vector<testsupport::SameAccountObservation> repairObservations() {
        // Observations logged by the repair service itself, one per successful repair.
        return observationsOf("same_account_sync_v2");
    }
    std::vector<testsupport::SameAccountObservation> migrationObservations() {
        // Observations from the epoch migration's purge and retry cycles.
        return observationsOf("sync_epoch_migration");
    }

    // A manual clock set earlier than now; repairs do not run at this instant.
    platform::ScopedManualClock clock{instant("2026-03-01T09:00:00Z")};
    const platform::Date now = instant("2026-03-01T12:00:00Z");
    testsupport::EpochScopedStores stores;
    std::shared_ptr<platform::InMemoryKeyValueStore> cloud = std::make_shared<platform::InMemoryKeyValueStore>();
    std::shared_ptr<ScriptedZoneService> zone = std::make_shared<ScriptedZoneService>();
    // Opens the same suite the stores were built with, so keys written here are the ones repair
    // reads.
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::suite("group.test.repair");
};

TEST_F(SameAccountRepairTests, FreshDeviceMakesTheFirstEpochAndAReadyMirror) {
    const auto report = repair();

    // value() throws if no epoch was resolved, which fails the test at this line.
    const std::string epoch = report.resolvedEpoch.value();
    // Only the prefix of the new epoch is fixed: 'v2-', that number and a dash. rfind from
    // position 0 returns 0 exactly when the string begins with it.
    EXPECT_EQ(epoch.rfind("v2-" + std::to_string(1772366400000) + "-", 0), 0u) << epoch;
    // Nothing before, the new epoch twice, both flags false and status ready.
    EXPECT_EQ(report, (QuotaSameAccountSyncV2RepairReport{std::nullopt, epoch, epoch, false, false, Status::ready}));
    EXPECT_EQ(localEpochText(), epoch);
    EXPECT_EQ(V2::cloudEpoch(*cloud), epoch);
    // The zone is ensured exactly once, under the caller given to repair.
    EXPECT_EQ(zone->callers, std::vector<std::string>{"pull.repair"});

    // A fresh device gets an empty mirror stamped with the epoch and the repair time, not a reset
    // mirror.
    auto expected = Mirror::empty(now);
    expected.syncEpoch = epoch;
    expected.lastRepairAt = now;
    expected.repairStatus = Status::ready;
    EXPECT_EQ(stores.mirrorStore().load(), expected);

    const auto logged = repairObservations();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].action, "repair_ready");
    EXPECT_EQ(logged[0].caller, "pull.repair");
    // '-' stands for an absent local epoch in the log.
    EXPECT_EQ(logged[0].details, (Details{{"sync_epoch", epoch},
                                          {"local_epoch_before", "-"},
                                          {"private_zone", "BrinkvaultSameAccountV2"},
                                          {"zone_created", "false"},
                                          {"status", "ready"}}));
    // No old epoch means nothing to purge, so the migration logs nothing.
    EXPECT_TRUE(migrationObservations().empty());
}

TEST_F(SameAccountRepairTests, AdoptingTheCloudEpochResetsTheMirrorAndPurgesTheOldOne) {
    // Cloud and local disagree, the mirror was pulled under the local epoch, and the stores hold
    // local-epoch data.
    storeCloudEpoch(cloudEpoch);
    storeLocalEpoch(localEpoch);
    storePulledMirror(localEpoch);
    stores.seed(localEpoch, now);
    // Makes the zone report a new zone, so zone_created must read true.
    zone->didCreateZone = true;

    const auto report = repair();

    // The cloud epoch wins over the local one, and both the reset and zone-created flags are true.
    EXPECT_EQ(report, (QuotaSameAccountSyncV2RepairReport{localEpoch, cloudEpoch, cloudEpoch, true, true,
                                                          Status::resetForEpoch}));
    EXPECT_EQ(localEpochText(), cloudEpoch);
    // The saved mirror is exactly the reset one; the pulled token and record counts are gone.
    EXPECT_EQ(stores.mirrorStore().load(), Mirror::resetForEpoch(cloudEpoch, now));
    stores.expectFiveStoresCleared();

    const auto purge = migrationObservations();
    // Two migration lines: the purge's start, under the caller plus '.epoch_migration', then its
    // result. skip_mirror_reset is true, and the mirror seen afterwards is the repair's own reset.
    ASSERT_EQ(purge.size(), 2u);
    EXPECT_EQ(purge[0].caller, "pull.repair.epoch_migration");
    EXPECT_EQ(purge[0].details, (Details{{"old_epoch", localEpoch},
                                         {"new_epoch", cloudEpoch},
                                         {"trigger", "cloud_epoch_adoption"},
                                         {"skip_mirror_reset", "true"}}));
    EXPECT_EQ(purge[1].details.at("cleared_count"), "6");

    const auto logged = repairObservations();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].action, "repair_reset_for_epoch");
    // The reset line adds the migration's cleared and failed counts and its elapsed milliseconds
    // to the keys of a ready line.
    EXPECT_EQ(logged[0].details, (Details{{"sync_epoch", cloudEpoch},
                                          {"local_epoch_before", localEpoch},
                                          {"private_zone", "BrinkvaultSameAccountV2"},
                                          {"zone_created", "true"},
                                          {"status", "resetForEpoch"},
                                          {"migration_cleared", "6"},
                                          {"migration_failed", "0"},
                                          {"migration_elapsed_ms", "0"}}));
}

TEST_F(SameAccountRepairTests, FailedPurgeStepsAreOwedAndRetriedUntilACycleSucceeds) {
    // No local epoch is stored; the mirror's epoch alone differs from the cloud's, and that is
    // enough to cause a reset.
    storeCloudEpoch(cloudEpoch);
    storePulledMirror(localEpoch);
    stores.seed(localEpoch, now);
    // Two purge steps will fail: the outbox file's removal and the whole file registry.
    stores.pushOutboxFileManager->fail(platform::FileManagerOperation::removeItem);
    stores.breakFileRegistry();

    // The reset: the mirror is written a second time, with what is owed.
    EXPECT_TRUE(repair().didResetMirror);
    auto expected = Mirror::resetForEpoch(cloudEpoch, now);
    // The two failed steps, named by their store labels, in this order.
    expected.pendingEpochCleanupStores = std::vector<std::string>{"push_outbox_store", "file_registry"};
    EXPECT_EQ(stores.mirrorStore().load(), expected);
    auto logged = repairObservations();
    EXPECT_EQ(logged.back().details.at("migration_failed"), "2");
    // pending_cleanup joins the owed labels with commas.
    EXPECT_EQ(logged.back().details.at("pending_cleanup"), "push_outbox_store,file_registry");

    // A retry that still fails in one step owes that step alone.
    stores.pushOutboxFileManager->fail(platform::FileManagerOperation::removeItem, false);
    // The epoch no longer changes, so there is no reset, but the owed list still makes repair run
    // a retry cycle.
    const auto retry = repair("later");
    EXPECT_FALSE(retry.didResetMirror);
    EXPECT_EQ(retry.status, Status::ready);
    // The step that now succeeds leaves the owed list; the one still failing stays.
    EXPECT_EQ(stores.mirrorStore().load()->pendingEpochCleanupStores, std::vector<std::string>{"file_registry"});
    EXPECT_FALSE(stores.pushOutboxFileExists());
    // The reset's cycle logged a begin, two failures and its end; the retry begins next.
    auto purge = migrationObservations();
    ASSERT_GE(purge.size(), 5u);
    // Index 4 follows the reset cycle's four lines. In a retry, old and new epoch are both the
    // current one.
    EXPECT_EQ(purge[4].caller, "later.epoch_migration_retry");
    EXPECT_EQ(purge[4].details, (Details{{"old_epoch", cloudEpoch},
                                         {"new_epoch", cloudEpoch},
                                         {"trigger", "repair_service_reset"},
                                         {"skip_mirror_reset", "true"}}));
    EXPECT_EQ(repairObservations().back().details.at("pending_cleanup"), "file_registry");

    // Once a cycle has no failure the key leaves the file.
    stores.mendFileRegistry();
    repair("last");
    EXPECT_EQ(mirrorFileText().find("pendingEpochCleanupStores"), std::string::npos);
    // The registry's old rows are gone as well.
    EXPECT_FALSE(stores.hasRegistryRows());
    logged = repairObservations();
    EXPECT_EQ(logged.back().action, "repair_ready");
    EXPECT_EQ(logged.back().details.at("migration_failed"), "0");
    // pending_cleanup appears in the log only while something is owed.
    EXPECT_EQ(logged.back().details.count("pending_cleanup"), 0u);
}

TEST_F(SameAccountRepairTests, KeptMirrorsAreWrittenBackReadyWithoutAPurge) {
    struct Case {
        const char* name;
        std::optional<std::string> mirrorEpoch;
        std::optional<std::vector<std::string>> pending;
    };
    // None of these mirrors causes a reset. A mirror without an epoch counts as no conflict, and
    // its missing epoch is written back as it was.
    const std::vector<Case> cases{
        {"same epoch, nothing owed", cloudEpoch, std::nullopt},
        {"same epoch, an empty owed list", cloudEpoch, std::vector<std::string>{}},
        {"a mirror without an epoch", std::nullopt, std::nullopt},
    };
    storeCloudEpoch(cloudEpoch);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        storePulledMirror(testCase.mirrorEpoch, testCase.pending);
        // The expected mirror is the stored one, read back before repair.
        auto expected = stores.mirrorStore().load().value();

        const auto report = repair();

        // Only the two timestamps move; the token, counts, status, owed list and even a missing
        // epoch are written back unchanged.
        expected.lastRepairAt = now;
        expected.updatedAt = now;
        EXPECT_EQ(stores.mirrorStore().load(), expected);
        // The mirror's epoch is reported as the epoch before, so an epoch-less mirror reports
        // nullopt and logs '-'.
        EXPECT_EQ(report, (QuotaSameAccountSyncV2RepairReport{testCase.mirrorEpoch, cloudEpoch, cloudEpoch, false,
                                                              false, Status::ready}));
        EXPECT_EQ(repairObservations().back().details.at("local_epoch_before"), testCase.mirrorEpoch.value_or("-"));
    }
    // The migration stays silent across all three cases, so an empty owed list runs no retry
    // cycle.
    EXPECT_TRUE(migrationObservations().empty());
}

TEST_F(SameAccountRepairTests, FailuresBeforeThePurgeLeaveTheMirrorWholeAndRecordNothing) {
    struct Case {
        const char* name;
        bool zoneFails;
        std::string expectedError;
    };
    // Two failures before the purge: the zone ensure throws, or the zone succeeds and the first
    // mirror write fails.
    for (const auto& testCase : {Case{"zone service", true, "no zone for you"},
                                 Case{"reset write", false, ""}}) {
        SCOPED_TRACE(testCase.name);
        storeCloudEpoch(cloudEpoch);
        storePulledMirror(localEpoch);
        stores.seed(localEpoch, now);
        const std::string before = mirrorFileText();
        if (testCase.zoneFails) zone->failure = testCase.expectedError;
        // The write fault is armed only in the second case; !zoneFails switches it on or off.
        stores.fileManager->fail(platform::FileManagerOperation::writeAtomically, !testCase.zoneFails);

        if (testCase.zoneFails) {
            try {
                repair();
                // Reached only if repair returned instead of throwing.
                ADD_FAILURE() << "no error";
            } catch (const testsupport::TwoTextError& error) {
                // The zone service's own error, unchanged.
                EXPECT_EQ(error.description(), testCase.expectedError);
            }
        } else {
            // The failed write surfaces as the code's Error type.
            EXPECT_THROW(repair(), Error);
        }

        // The mirror file is byte for byte what it was before.
        EXPECT_EQ(mirrorFileText(), before);
        EXPECT_TRUE(stores.pushOutboxFileExists()) << "no purge ran";
        EXPECT_TRUE(repairObservations().empty());
        EXPECT_TRUE(migrationObservations().empty());
        // The epoch resolution before the zone stays done.
        EXPECT_EQ(localEpochText(), cloudEpoch);
        // Both faults are cleared so the next case starts without them.
        zone->failure.reset();
        stores.fileManager->fail(platform::FileManagerOperation::writeAtomically, false);
    }
}

TEST_F(SameAccountRepairTests, FailedFinalSaveComesAfterTheRetryAndRecordsNoRepair) {
    storeCloudEpoch(cloudEpoch);
    // The mirror already has the cloud epoch, so no reset happens, but the owed catalog_watermarks
    // step makes repair run a retry first.
    storePulledMirror(cloudEpoch, std::vector<std::string>{"catalog_watermarks"});
    const std::string before = mirrorFileText();
    // Every atomic write fails, the final mirror save included.
    stores.fileManager->fail(platform::FileManagerOperation::writeAtomically);

    EXPECT_THROW(repair(), Error);

    EXPECT_EQ(mirrorFileText(), before);
    // Two migration lines show the retry cycle ran before the save threw.
    EXPECT_EQ(migrationObservations().size(), 2u) << "the retry ran before the save";
    // The repair line is logged only after a successful save.
    EXPECT_TRUE(repairObservations().empty());
}

// The file system's write-step hook for one scope; lifted when it goes, whatever happened.
class ScopedWriteStepHook {
public:
    // Installs the hook for the whole file system layer; the destructor sets nullptr, which also
    // removes any hook set in between.
    explicit ScopedWriteStepHook(platform::FileSystem::WriteStepHook hook) {
        platform::FileSystem::setWriteStepHookForTesting(std::move(hook));
    }
    ~ScopedWriteStepHook() { platform::FileSystem::setWriteStepHookForTesting(nullptr); }
    // Copying is deleted so no copy's destructor can lift the hook early.
    ScopedWriteStepHook(const ScopedWriteStepHook&) = delete;
    ScopedWriteStepHook& operator=(const ScopedWriteStepHook&) = delete;
};

// A cycle whose outbox step fails, followed by a mirror write that fails too: what is owed
// must still be in the stored mirror, or no later repair clears the old ledger.
TEST_F(SameAccountRepairTests, CleanupStaysOwedWhenTheMirrorWriteAfterAFailedCycleFails) {
    struct Case {
        const char* name;
        std::string mirrorEpoch;
        std::optional<std::vector<std::string>> pending;
    };
    // Two ways to reach a cycle: a reset away from the old local epoch, or a retry of an owed
    // outbox step under the current epoch.
    const std::vector<Case> cases{
        {"the reset's cycle", localEpoch, std::nullopt},
        {"a retry of owed cleanup", cloudEpoch, std::vector<std::string>{"push_outbox_store"}},
    };
    storeCloudEpoch(cloudEpoch);
    // The hook matches on these paths; they are read once because they do not change between
    // cases.
    const auto outboxURL = stores.pushOutboxStore().stateURL();
    const auto mirrorURL = stores.mirrorStore().metadataURL();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        storePulledMirror(testCase.mirrorEpoch, testCase.pending);
        stores.seed(testCase.mirrorEpoch, now);
        // A quarantined copy of the outbox; settling the cleanup must remove it too, as checked
        // after the next repair.
        const auto copy = platform::FileQuarantine::keepCopy(outboxURL, platform::dataFromString("{}"), now);
        // The log size before this case, since every case adds to the same observation list.
        const std::size_t repairsBefore = repairObservations().size();

        bool outboxRemovalFailed = false;
        bool mirrorWriteFailed = false;
        {
            // The outbox's removal fails, and every write of the mirror after it.
            const ScopedWriteStepHook hook([&](platform::FileSystem::WriteStep step,
                                               const std::filesystem::path& path) {
                if (step == platform::FileSystem::WriteStep::removeItem && path == outboxURL) {
                    outboxRemovalFailed = true;
                    // EIO makes the outbox removal fail, and it arms the mirror fault below.
                    return EIO;
                }
                // Every step on the mirror path after that point fails, so the save that would
                // settle the cycle's result fails too.
                if (outboxRemovalFailed && path == mirrorURL) {
                    mirrorWriteFailed = true;
                    return EIO;
                }
                return 0;
            });
            // The refused mirror write surfaces as an Error from repair.
            EXPECT_THROW(repair(), Error);
        }
        // Both faults must have fired, or the case proves nothing.
        ASSERT_TRUE(outboxRemovalFailed);
        ASSERT_TRUE(mirrorWriteFailed);
        EXPECT_TRUE(stores.pushOutboxFileExists());
        const auto owing = stores.mirrorStore().load().value();
        EXPECT_EQ(owing.syncEpoch, cloudEpoch);
        const auto owed = owing.pendingEpochCleanupStores.value_or(std::vector<std::string>{});
        // Every mirror write after the failed removal was refused, so the owed outbox entry seen
        // here was saved before the removal ran.
        EXPECT_NE(std::find(owed.begin(), owed.end(), "push_outbox_store"), owed.end())
            << "owed: " << QuotaSyncEpochMigration::joinedLabels(owed);
        // A repair that throws logs no repair line.
        EXPECT_EQ(repairObservations().size(), repairsBefore);

        // The faults passed, the next repair settles what was owed.
        const auto report = repair("later");
        EXPECT_EQ(report.status, Status::ready);
        EXPECT_FALSE(stores.pushOutboxFileExists());
        // Settling the outbox step also removes its quarantined copy.
        EXPECT_FALSE(std::filesystem::exists(copy));
        EXPECT_EQ(mirrorFileText().find("pendingEpochCleanupStores"), std::string::npos);
        auto logged = repairObservations();
        ASSERT_EQ(logged.size(), repairsBefore + 1);
        EXPECT_EQ(logged.back().action, "repair_ready");
        // logged is a local copy, so operator[] can only add to that copy. A zero failure count
        // shows a cycle ran and nothing failed.
        EXPECT_EQ(logged.back().details["migration_failed"], "0") << "a cycle ran";
        EXPECT_EQ(logged.back().details.count("pending_cleanup"), 0u);
    }
}

TEST_F(SameAccountRepairTests, UndecodableMirrorCountsAsNoneAndIsReplaced) {
    storeCloudEpoch(cloudEpoch);
    const auto url = stores.mirrorStore().metadataURL();
    std::filesystem::create_directories(url.parent_path());
    // A mirror file with an unknown repairStatus value, which load cannot decode.
    std::ofstream(url) << "{\"syncEpoch\": \"" << localEpoch << "\", \"repairStatus\": \"broken\"}";

    const auto report = repair();

    // Nothing to compare with, so no reset and no purge.
    EXPECT_EQ(report, (QuotaSameAccountSyncV2RepairReport{std::nullopt, cloudEpoch, cloudEpoch, false, false,
                                                          Status::ready}));
    // The replacement mirror takes the cloud epoch.
    EXPECT_EQ(stores.mirrorStore().load()->syncEpoch, cloudEpoch);
    EXPECT_TRUE(migrationObservations().empty());
}

TEST_F(SameAccountRepairTests, RefusedDefaultsSuiteResolvesFromTheKeyValueStoreAlone) {
    // Defaults for the suite are refused, so repair can neither read nor store a local epoch.
    platform::UserDefaults::refuseSuiteForTesting("group.test.repair");
    storeCloudEpoch(cloudEpoch);
    const auto report = repair();
    // The epoch still resolves from the cloud key alone.
    EXPECT_EQ(report.resolvedEpoch, cloudEpoch);
    // Once the refusal is lifted, the local epoch is still absent, because repair could not store
    // it.
    platform::UserDefaults::refuseSuiteForTesting("group.test.repair", false);
    EXPECT_EQ(localEpochText(), std::nullopt);
}

} // namespace same_account_repair_tests
} // namespace brinkvault
