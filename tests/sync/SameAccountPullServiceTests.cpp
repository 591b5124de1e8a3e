/*
 * Tests the pull service's control flow around the import. These cover the choice between fetching
 * since the stored change token and falling back to a full pull, repair before the fetch, and how
 * fetch errors are classified, stamped on the mirror and rethrown. They also cover how a mirror
 * that is unreadable as an entry, or whose reads fail, is treated. Most tests script the fixture's
 * fetcher: each fetch takes the next queued answer and records its token and caller. Others fill a
 * CloudKit BlockingDatabase and run real stores end to end, as a second device or in a separate
 * home. Tokens here are real archived server change tokens, so the CloudKit fetcher can read them
 * back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cloudkit/CloudKitTestSupport.h"

#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/FileError.h"
#include "platform/FileManager.h"
#include "platform/FileQuarantine.h"
#include "platform/FileSystem.h"
#include "platform/KeyValueStore.h"
#include "platform/UserDefaults.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/FaultInjector.h"
#include "platform/cloudkit/ServerChangeTokenArchive.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sessions/QuotaSessionStore.h"
#include "SameAccountEpochMigrationTestSupport.h"
#include "SameAccountPullTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneChangeFetcher.h"
#include "sync/same_account/QuotaSameAccountSyncV2PullError.h"
#include "sync/same_account/QuotaSameAccountSyncV2RepairService.h"

namespace brinkvault {
namespace same_account_pull_service_tests {

namespace ck = platform::cloudkit;
using Codec = QuotaSameAccountSyncV2RecordCodec;
using PullService = QuotaSameAccountSyncV2PullService;
using testsupport::instant;
using testsupport::recordEpoch;

// Archives a server change token whose second value is the seed, so different seeds give different
// tokens that unarchive.
platform::Data token(std::uint8_t seed) {
    return ck::archivedServerChangeToken(ck::ServerChangeToken(1, static_cast<std::int64_t>(seed)));
}

ck::Record descriptorRecord(const std::string& sessionID, const std::string& epoch = recordEpoch) {
    QuotaSessionDescriptor descriptor = testsupport::recordDescriptor();
    descriptor.id = sessionID;
    return Codec::makeSessionDescriptorRecord(descriptor, epoch, false);
}

class SameAccountPullServiceTests : public testsupport::SameAccountPullTest {
protected:
    SameAccountPullServiceTests() {
        configuration.cloudKitContainerID = "iCloud.org.brinkvault.pullservice";
        // Both copies of the epoch agree, so repair keeps the mirror.
        cloud->setData(platform::dataFromString(recordEpoch), QuotaSameAccountSyncV2::Key::cloudSyncEpoch);
    }

    // The repair service shares the fixture's cloud key-value store and mirror store with the pull
    // service built from it.
    std::shared_ptr<QuotaSameAccountSyncV2RepairService> repairService() {
        return std::make_shared<QuotaSameAccountSyncV2RepairService>(configuration, cloud, mirrorStore());
    }
    QuotaSameAccountSyncV2PullService pullService() { return service(repairService()); }
    void storeMirrorToken(std::optional<platform::Data> tokenData) {
        auto mirror = QuotaSameAccountSyncV2MirrorMetadata::empty(now);
        mirror.syncEpoch = recordEpoch;
        mirror.zoneChangeTokenData = std::move(tokenData);
        mirrorStore().save(mirror);
    }
    // Keeps the observations whose action contains "pull", which drops the repair and migration
    // entries logged between them.
    std::vector<testsupport::SameAccountObservation> pullObservations() {
        std::vector<testsupport::SameAccountObservation> result;
        for (auto& observation : observations()) {
            if (observation.action.find("pull") != std::string::npos) result.push_back(std::move(observation));
        }
        return result;
    }
    // The scripted fetcher's answer: these records and a fresh token.
    void answer(std::vector<ck::Record> records, std::uint8_t tokenSeed) {
        fetcher->answers.push_back([records, tokenSeed] { return testsupport::fetchedChanges(records, token(tokenSeed)); });
    }
    // The thrower is expected to throw, so the empty return value only satisfies the fetch
    // signature.
    void answerError(std::function<void()> thrower) {
        fetcher->answers.push_back([thrower]() -> QuotaSameAccountSyncV2FetchedZoneChanges {
            thrower();
            return {};
        });
    }

    // Fault injections configured through this member end when the fixture is destroyed.
    ck::ScopedFaultInjection faults;
    std::shared_ptr<platform::InMemoryKeyValueStore> cloud = std::make_shared<platform::InMemoryKeyValueStore>();
};

// A missing mirror and a zero-byte token both fall back with reason missing_token. The fetch
// caller gets ".full_fallback.full_pull" appended and the import observation ".full_fallback".
TEST_F(SameAccountPullServiceTests, IncrementalPullWithoutAUsableTokenFallsBackToAFullPull) {
    const struct {
        const char* name;
        std::optional<platform::Data> stored;
    } cases[] = {{"no mirror", std::nullopt}, {"zero-byte token", platform::Data{}}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Removing the file makes the "no mirror" case start clean, whatever the previous case
        // stored.
        std::filesystem::remove(mirrorStore().metadataURL());
        if (testCase.stored) storeMirrorToken(testCase.stored);
        fetcher->requests.clear();
        // Observations from earlier cases are counted here and erased below, so each case checks
        // only its own two.
        const auto earlier = static_cast<std::ptrdiff_t>(pullObservations().size());
        answer({descriptorRecord("s1")}, 1);

        const auto report = pullService().incrementalPull(now, "app");
        EXPECT_TRUE(report.isFullPull);
        EXPECT_EQ(report.importedSessionDescriptorCount, 1);
        ASSERT_EQ(fetcher->requests.size(), 1u);
        EXPECT_EQ(fetcher->requests[0].token, std::nullopt);
        EXPECT_EQ(fetcher->requests[0].caller, "app.full_fallback.full_pull");
        auto logged = pullObservations();
        logged.erase(logged.begin(), logged.begin() + earlier);
        ASSERT_EQ(logged.size(), 2u);
        EXPECT_EQ(logged[0].action, "incremental_pull_fallback_full");
        EXPECT_EQ(logged[0].caller, "app");
        EXPECT_EQ(logged[0].details,
                  (std::map<std::string, std::string>{{"sync_epoch", recordEpoch}, {"reason", "missing_token"}}));
        EXPECT_EQ(logged[1].action, "full_pull_import");
        EXPECT_EQ(logged[1].caller, "app.full_fallback");
        EXPECT_EQ(mirrorStore().load()->zoneChangeTokenData, token(1));
    }
}

// A stored token is sent as is, under the caller "app.incremental_pull", and the import replaces
// it with the answer's token.
TEST_F(SameAccountPullServiceTests, IncrementalPullWithATokenFetchesSinceIt) {
    storeMirrorToken(token(5));
    answer({descriptorRecord("s1")}, 6);
    const auto report = pullService().incrementalPull(now, "app");
    EXPECT_FALSE(report.isFullPull);
    EXPECT_FALSE(report.didResetMirror);
    ASSERT_EQ(fetcher->requests.size(), 1u);
    EXPECT_EQ(fetcher->requests[0].token, token(5));
    EXPECT_EQ(fetcher->requests[0].caller, "app.incremental_pull");
    const auto mirror = mirrorStore().load().value();
    EXPECT_EQ(mirror.zoneChangeTokenData, token(6));
    EXPECT_EQ(mirror.lastIncrementalPullAt, now);
    EXPECT_EQ(pullObservations().back().action, "incremental_pull_import");
    EXPECT_EQ(pullObservations().back().caller, "app");
}

// The order is checked: the mirror is stamped with the error and its token cleared before the
// fallback fetch starts, and the fallback import then stores token 7 and clears the stamps.
TEST_F(SameAccountPullServiceTests, ExpiredTokenIsStampedClearedAndFallsBackToAFullPull) {
    storeMirrorToken(token(5));
    answerError([] { throw ck::CloudKitError(ck::ErrorCode::changeTokenExpired, "token expired"); });
    // What the fallback's fetch finds in the mirror: the stamps, and no token.
    std::optional<QuotaSameAccountSyncV2MirrorMetadata> seenByFallback;
    // Captures by reference; the second answer runs during the fallback fetch and records what the
    // mirror held at that moment.
    fetcher->answers.push_back([&] {
        seenByFallback = mirrorStore().load();
        return testsupport::fetchedChanges({descriptorRecord("s1")}, token(7));
    });
    const auto report = pullService().incrementalPull(now, "app");

    ASSERT_TRUE(seenByFallback);
    EXPECT_EQ(seenByFallback->zoneChangeTokenData, std::nullopt);
    EXPECT_EQ(seenByFallback->lastPullErrorAt, now);
    EXPECT_EQ(seenByFallback->lastPullErrorMessage, "token expired");
    EXPECT_TRUE(report.isFullPull);
    EXPECT_FALSE(report.didResetMirror);
    ASSERT_EQ(fetcher->requests.size(), 2u);
    EXPECT_EQ(fetcher->requests[1].token, std::nullopt);
    EXPECT_EQ(fetcher->requests[1].caller, "app.full_fallback.full_pull");
    const auto logged = pullObservations();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].action, "incremental_pull_bad_token_fallback_full");
    // The observation carries the error's textual description, not the stamped message.
    EXPECT_EQ(logged[0].details.at("error"), ck::CloudKitError(ck::ErrorCode::changeTokenExpired, "token expired").textualDescription());
    EXPECT_EQ(logged[1].caller, "app.full_fallback");
    // The import replaced the token and cleared the stamps.
    const auto mirror = mirrorStore().load().value();
    EXPECT_EQ(mirror.zoneChangeTokenData, token(7));
    EXPECT_EQ(mirror.lastPullErrorMessage, std::nullopt);
}

// Stored token data that never reads back as a token is rejected like an expired one,
// through the CloudKit fetcher itself.
TEST_F(SameAccountPullServiceTests, UnreadableStoredTokensAreClearedAndFallBack) {
    // Each case stores token data that cannot be read as a token.
    const platform::Data emptyFrame = {'B', 'V', 'C', 'K', 'T', 'K', 'A', 'R', 1, 0, 0, 0, 0};
    const struct {
        const char* name;
        platform::Data stored;
    } cases[] = {{"not an archive", platform::Data{'x', 'y'}}, {"an archive without a token", emptyFrame}};
    // The zone holds one descriptor, so the fallback full pull imports exactly one record.
    const ck::BlockingDatabase database(ck::Container(configuration.cloudKitContainerID).privateCloudDatabase());
    (void)database.saveZone(Codec::zoneID());
    (void)database.save(descriptorRecord("s1"));
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        storeMirrorToken(testCase.stored);
        // No fetcher is passed, so the fetch reaches the database filled above and the rejection
        // comes from reading the stored token.
        const QuotaSameAccountSyncV2PullService cloudService(configuration, mirrorStore(), repairService(),
                                                             nullptr, snapshots, catalog, transcripts, notify);
        const auto report = cloudService.incrementalPull(now, "app");
        EXPECT_TRUE(report.isFullPull);
        EXPECT_EQ(report.importedSessionDescriptorCount, 1);
        EXPECT_EQ(pullObservations().back().caller, "app.full_fallback");
        const auto mirror = mirrorStore().load().value();
        ASSERT_TRUE(mirror.zoneChangeTokenData);
        // After the fallback the stored token is a real archive from the database, which
        // unarchives.
        EXPECT_TRUE(ck::unarchivedServerChangeToken(*mirror.zoneChangeTokenData));
    }
    const auto actions = observedActions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "incremental_pull_bad_token_fallback_full"), 2);
}

// Any other failure stamps the mirror, logs a failure action, rethrows and keeps token 5. The
// message is trimmed, falls back to the textual description when the description is blank, and
// uses a default sentence when both are blank.
TEST_F(SameAccountPullServiceTests, OtherFetchFailuresAreStampedRecordedAndThrownWithTheTokenKept) {
    const struct {
        const char* name;
        bool incremental;
        std::function<void()> thrower;
        const char* action;
        const char* message;
    } cases[] = {
        {"network, incremental", true, [] { throw ck::CloudKitError(ck::ErrorCode::networkFailure, " offline \n"); },
         "incremental_pull_failed", "offline"},
        {"network, full", false, [] { throw ck::CloudKitError(ck::ErrorCode::networkFailure, "offline"); },
         "full_pull_failed", "offline"},
        {"no account", true, [] { throw QuotaSameAccountSyncV2PullError::iCloudUnavailable(); },
         "incremental_pull_failed", "iCloud account is unavailable for same-account sync v2 pull."},
        // A partial failure is not looked into.
        {"partial failure", true,
         [] {
             ck::CloudKitError error(ck::ErrorCode::partialFailure, "some zones failed");
             error.setZonePartialErrors({{Codec::zoneID(), ck::CloudKitError(ck::ErrorCode::changeTokenExpired)}});
             throw error;
         },
         "incremental_pull_failed", "some zones failed"},
        {"blank description", true, [] { throw testsupport::TwoTextError("  ", " textual "); }, "incremental_pull_failed",
         "textual"},
        {"nothing to say", true, [] { throw testsupport::TwoTextError("", "\n"); }, "incremental_pull_failed",
         "Unknown same-account sync v2 pull error"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        storeMirrorToken(token(5));
        answerError(testCase.thrower);
        const auto service = pullService();
        EXPECT_ANY_THROW(testCase.incremental ? (void)service.incrementalPull(now, "app")
                                              : (void)service.fullPull(now, "app"));
        const auto mirror = mirrorStore().load().value();
        EXPECT_EQ(mirror.zoneChangeTokenData, token(5));
        EXPECT_EQ(mirror.lastPullErrorAt, now);
        EXPECT_EQ(mirror.lastPullErrorMessage, testCase.message);
        const auto logged = pullObservations();
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back().action, testCase.action);
        EXPECT_EQ(logged.back().caller, "app");
    }
}

// Only an expired token, invalid token data or an unreadable archive counts as a bad token. A
// partial failure is not, even when its zone error is changeTokenExpired.
TEST_F(SameAccountPullServiceTests, RejectedTokenTest) {
    ck::CloudKitError partial(ck::ErrorCode::partialFailure);
    partial.setZonePartialErrors({{Codec::zoneID(), ck::CloudKitError(ck::ErrorCode::changeTokenExpired)}});
    const struct {
        const char* name;
        std::exception_ptr error;
        bool rejected;
    } cases[] = {
        {"expired", std::make_exception_ptr(ck::CloudKitError(ck::ErrorCode::changeTokenExpired)), true},
        {"no object", std::make_exception_ptr(QuotaSameAccountSyncV2PullError::invalidServerChangeTokenData()), true},
        {"unreadable archive", std::make_exception_ptr(ck::ServerChangeTokenArchiveError("cut")), true},
        {"network", std::make_exception_ptr(ck::CloudKitError(ck::ErrorCode::networkFailure)), false},
        {"partial failure", std::make_exception_ptr(partial), false},
        {"container", std::make_exception_ptr(QuotaSameAccountSyncV2PullError::invalidContainerIdentifier("x")), false},
        {"no account", std::make_exception_ptr(QuotaSameAccountSyncV2PullError::iCloudUnavailable()), false},
    };
    // Rethrowing lets each stored error reach isBadServerChangeToken as a std::exception
    // reference.
    for (const auto& testCase : cases) {
        try {
            std::rethrow_exception(testCase.error);
        } catch (const std::exception& error) {
            EXPECT_EQ(PullService::isBadServerChangeToken(error), testCase.rejected) << testCase.name;
        }
    }
}

// Every zone fetch fails, so the pull throws before any change fetch: no request, no pull
// observation, and the mirror file keeps its exact bytes.
TEST_F(SameAccountPullServiceTests, FailingRepairEndsThePullWithoutAWrite) {
    ck::OperationMatch zoneFetch;
    zoneFetch.kind = ck::OperationKind::fetchZone;
    faults->failOperations(ck::CloudKitError(ck::ErrorCode::serviceUnavailable), zoneFetch);
    storeMirrorToken(token(5));
    const std::string before = platform::stringFromData(platform::FileSystem::readFile(mirrorStore().metadataURL()));
    EXPECT_THROW((void)pullService().incrementalPull(now, "app"), ck::CloudKitError);
    EXPECT_TRUE(fetcher->requests.empty());
    EXPECT_TRUE(pullObservations().empty());
    EXPECT_EQ(platform::stringFromData(platform::FileSystem::readFile(mirrorStore().metadataURL())), before);
}

// The mirror was saved under localEpoch while the cloud key-value store holds recordEpoch. Repair
// adopts the cloud epoch and resets the mirror, and the pull becomes a full pull with no token.
// The record still tagged localEpoch is skipped as wrong epoch.
TEST_F(SameAccountPullServiceTests, AdoptingTheCloudEpochResetsTheMirrorAndPullsInFull) {
    // This device pulled under its own epoch L; the cloud has moved on to K.
    const std::string localEpoch = "v2-1700000000000-local";
    storeMirrorToken(token(5));
    auto mirror = mirrorStore().load().value();
    mirror.syncEpoch = localEpoch;
    mirrorStore().save(mirror);
    answer({descriptorRecord("s1"), descriptorRecord("old", localEpoch)}, 8);

    const auto report = pullService().incrementalPull(now, "app");
    EXPECT_TRUE(report.didResetMirror);
    EXPECT_TRUE(report.isFullPull);
    EXPECT_EQ(report.syncEpoch, recordEpoch);
    EXPECT_EQ(report.importedSessionDescriptorCount, 1);
    EXPECT_EQ(report.skippedWrongEpochCount, 1);
    ASSERT_EQ(fetcher->requests.size(), 1u);
    EXPECT_EQ(fetcher->requests[0].token, std::nullopt);
    const auto logged = observations();
    const auto migration = std::find_if(logged.begin(), logged.end(), [](const auto& observation) {
        return observation.component == "sync_epoch_migration";
    });
    ASSERT_NE(migration, logged.end());
    EXPECT_EQ(migration->details.at("trigger"), "cloud_epoch_adoption");
    const auto fallback = std::find_if(logged.begin(), logged.end(), [](const auto& observation) {
        return observation.action == "incremental_pull_fallback_full";
    });
    ASSERT_NE(fallback, logged.end());
    EXPECT_EQ(fallback->details.at("reason"), "mirror_reset");
    EXPECT_EQ(mirrorStore().load()->syncEpoch, recordEpoch);
    EXPECT_EQ(mirrorStore().load()->zoneChangeTokenData, token(8));
}

// Without a repair service each pull builds the default one, which keeps its own mirror at
// the default location; the token and the failures go to the service's own mirror store.
TEST_F(SameAccountPullServiceTests, DefaultRepairUsesTheDefaultMirrorWhileThePullUsesItsOwn) {
    // ownFolder keeps the service's mirror apart from the default location that mirrorStore()
    // reads.
    const std::filesystem::path ownFolder = home.path() / "own-mirror";
    const QuotaSameAccountSyncV2MirrorStore ownMirror(configuration, platform::FileManager::defaultManager(), ownFolder);
    const QuotaSameAccountSyncV2PullService withoutRepair(configuration, ownMirror, nullptr, fetcher, snapshots, catalog,
                                                          transcripts, notify);
    answer({}, 3);
    // One answer is queued, so the repair step itself never takes a fetcher answer.
    const auto report = withoutRepair.fullPull(now, "app");
    EXPECT_TRUE(report.isFullPull);
    EXPECT_EQ(ownMirror.load().value().zoneChangeTokenData, token(3));
    EXPECT_EQ(ownMirror.load().value().lastRepairAt, std::nullopt);
    const auto defaultMirror = mirrorStore().load();
    ASSERT_TRUE(defaultMirror);
    // Only the default mirror shows the repair date, and only the service's own mirror gets the
    // token.
    EXPECT_EQ(defaultMirror->lastRepairAt, now);
    EXPECT_EQ(defaultMirror->zoneChangeTokenData, std::nullopt);
}

// Device A's records, made by the codec, sit in the zone; device B has never pulled.
TEST_F(SameAccountPullServiceTests, SecondDevicePullsWhatTheFirstPushed) {
    // The zone gets one record of each of four kinds, all from device A under recordEpoch.
    const ck::BlockingDatabase database(ck::Container(configuration.cloudKitContainerID).privateCloudDatabase());
    (void)database.saveZone(Codec::zoneID());
    const auto deviceA = testsupport::snapshotRecord(std::string("device-a"), "Device A", std::string("a.local"));
    (void)database.save(Codec::makeSourceDeviceRecord(deviceA, recordEpoch, std::string("1.0"), "mac", false));
    (void)database.save(Codec::makeHotSnapshotRecord(deviceA, recordEpoch));
    QuotaSessionDescriptor descriptor = testsupport::recordDescriptor();
    descriptor.sourceID = "device-a";
    (void)database.save(Codec::makeSessionDescriptorRecord(descriptor, recordEpoch, false));
    QuotaSessionTranscriptBundle bundle = testsupport::recordBundle();
    bundle.sourceID = "device-a";
    (void)database.save(Codec::makeTranscriptBundleRecord(bundle, recordEpoch, false));

    // B: every store real, in its own home.
    const QuotaSameAccountSyncV2PullService deviceB(configuration, mirrorStore(), repairService());
    const auto first = deviceB.incrementalPull(now, "b");
    EXPECT_TRUE(first.isFullPull);
    EXPECT_EQ(first.fetchedRecordCount, 4);
    EXPECT_EQ(first.importedSourceDeviceCount, 1);
    EXPECT_EQ(first.importedHotSnapshotCount, 1);
    EXPECT_EQ(first.importedSessionDescriptorCount, 1);
    EXPECT_EQ(first.importedTranscriptBundleCount, 1);
    EXPECT_EQ(first.latestSnapshotSourceID, "device-a");

    // The imported snapshot lands in the real source store on the kvs channel with no pairing
    // token.
    const auto sources = QuotaSourceSnapshotStore(configuration).load().entries;
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].channel, QuotaSourceSyncChannel::kvs);
    EXPECT_EQ(sources[0].pairingToken, std::nullopt);
    ASSERT_TRUE(sources[0].snapshot.source);
    EXPECT_EQ(sources[0].snapshot.source->sourceID, "device-a");
    EXPECT_EQ(QuotaSessionCatalogStore(configuration).loadAllDescriptors(std::string("device-a")).size(), 1u);
    const auto transcript = QuotaSessionStore(configuration).loadTranscript("device-a", bundle.id);
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->messages.size(), bundle.messages.size());
    auto mirror = mirrorStore().load().value();
    EXPECT_TRUE(mirror.zoneChangeTokenData);
    // Four record types were fetched, one record each.
    EXPECT_EQ(mirror.lastFullCloudRecordCounts.size(), 4u);
    EXPECT_EQ(mirror.repairStatus, QuotaSameAccountSyncV2RepairStatus::ready);
    EXPECT_EQ(mirror.schemaHealthStatus, QuotaSameAccountSyncV2SchemaHealthStatus::healthy);
    const auto logged = pullObservations();
    EXPECT_EQ(logged.front().details.at("reason"), "missing_token");
    EXPECT_EQ(logged.back().action, "full_pull_import");
    EXPECT_EQ(logged.back().details.at("latest_snapshot_source"), "device-a");

    // A pushes one more session; B's next pull fetches only that.
    descriptor.id = "session-8";
    (void)database.save(Codec::makeSessionDescriptorRecord(descriptor, recordEpoch, false));
    // The stored token now makes the pull incremental, and only the record saved since then is
    // fetched.
    const auto second = deviceB.incrementalPull(now.addingTimeInterval(60), "b");
    EXPECT_FALSE(second.isFullPull);
    EXPECT_EQ(second.fetchedRecordCount, 1);
    EXPECT_EQ(second.importedSessionDescriptorCount, 1);
    EXPECT_EQ(QuotaSessionCatalogStore(configuration).loadAllDescriptors(std::string("device-a")).size(), 2u);
    mirror = mirrorStore().load().value();
    EXPECT_EQ(mirror.lastIncrementalFetchedRecordCounts,
              (std::map<std::string, std::int64_t>{{"BVSessionDescriptor", 1}}));
}

// Ways a mirror entry can be present and yet never readable.
struct UnreadableMirror {
    // Short label used in the trace of each case.
    const char* what;
    // Creates the unreadable entry at the mirror's metadata path.
    std::function<void(const std::filesystem::path&)> plant;
};

// Three kinds of entry: a file one byte over the ledger file cap, a FIFO and a directory with
// content inside.
std::vector<UnreadableMirror> unreadableMirrors() {
    namespace fs = std::filesystem;
    return {
        {"a file over the 64 MiB cap",
         [](const fs::path& url) {
             std::ofstream(url) << "{}";
             fs::resize_file(url, QuotaSameAccountSyncV2LedgerFile::maximumFileBytes + 1);
         }},
        {"a FIFO", [](const fs::path& url) { ASSERT_EQ(::mkfifo(url.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& url) { fs::create_directories(url / "inside"); }},
    };
}

// The mirror is a cache: whatever kind of entry makes it unreadable, repair sets it aside
// and writes a fresh one, the pull falls back to a full pull, and the next pull is
// incremental again. (A read error is not a kind of entry: see the test below.)
TEST_F(SameAccountPullServiceTests, UnreadableMirrorIsSetAsideAndPullsGoOn) {
    // Builds mirror, repair and pull by hand so each case's mirror path is the one planted below.
    const QuotaSameAccountSyncV2MirrorStore mirror(configuration);
    const auto repair = std::make_shared<QuotaSameAccountSyncV2RepairService>(configuration, cloud, mirror);
    const PullService pull(configuration, mirror, repair, fetcher, snapshots, catalog, transcripts, notify);
    // Each case takes two seeds: 11 and 12 for the first, then 13 and 14, then 15 and 16.
    std::uint8_t seed = 10;
    for (const auto& kind : unreadableMirrors()) {
        SCOPED_TRACE(kind.what);
        // After clearing, the parent folder is made again because the planters write at the path
        // itself.
        mirror.clear();
        std::filesystem::create_directories(mirror.metadataURL().parent_path());
        kind.plant(mirror.metadataURL());
        const std::uint8_t fullToken = ++seed;
        answer({descriptorRecord("s-" + std::to_string(fullToken))}, fullToken);

        QuotaSameAccountSyncV2PullReport first;
        ASSERT_NO_THROW(first = pull.incrementalPull(now, "app"));
        EXPECT_TRUE(first.isFullPull);
        EXPECT_EQ(first.importedSessionDescriptorCount, 1);
        const auto fallbacks = pullObservations();
        const auto fallback = std::find_if(fallbacks.rbegin(), fallbacks.rend(), [](const auto& observation) {
            return observation.action == "incremental_pull_fallback_full";
        });
        ASSERT_NE(fallback, fallbacks.rend());
        EXPECT_EQ(fallback->details.at("reason"), "missing_token");
        // The planted entry is kept as a quarantined copy next to the mirror path.
        EXPECT_FALSE(platform::FileQuarantine::copiesOf(mirror.metadataURL()).empty());

        const auto written = mirror.load();
        ASSERT_TRUE(written);
        EXPECT_EQ(written->syncEpoch, recordEpoch);
        EXPECT_EQ(written->zoneChangeTokenData, token(fullToken));

        answer({}, ++seed);
        const auto second = pull.incrementalPull(now.addingTimeInterval(60), "app");
        EXPECT_FALSE(second.isFullPull);
        // The second pull is incremental and asks since the token the fallback stored.
        EXPECT_EQ(fetcher->requests.back().token, token(fullToken));
        EXPECT_EQ(mirror.load()->zoneChangeTokenData, token(seed));
    }
    // Every queued answer was used, one per pull.
    EXPECT_TRUE(fetcher->answers.empty());
}

// The mirror's reads fail (an I/O error) from the step named on: the step reports the
// failure, the stored mirror stays byte for byte and is not set aside, and a later import,
// once the file reads again, keeps the dates, counts and owed cleanups it held.
TEST_F(SameAccountPullServiceTests, MirrorThatCannotBeReadIsNotWrittenOver) {
    // Reads of file contents through this manager can be switched to fail.
    const auto fileManager = std::make_shared<platform::FailingFileManager>();
    const QuotaSameAccountSyncV2MirrorStore mirror(configuration, fileManager);
    const auto repair = std::make_shared<QuotaSameAccountSyncV2RepairService>(configuration, cloud, mirror);
    const PullService pull(configuration, mirror, repair, fetcher, snapshots, catalog, transcripts, notify);
    const auto fileText = [&] {
        return platform::stringFromData(platform::FileSystem::readFile(mirror.metadataURL()));
    };
    std::string storedText;
    // Notes the mirror as it is stored now, then fails every read of it.
    const auto failReadsFromHere = [&] {
        storedText = fileText();
        fileManager->fail(platform::FileManagerOperation::contents);
    };
    const struct {
        const char* step;
        std::function<void()> run;
        // Which error escapes depends on the step. The fetch case fails first inside the fetch, so
        // its CloudKitError escapes rather than the read error met when recording it.
        bool throwsTheReadError; // else the fetch error
    } cases[] = {
        {"importChanges",
         [&] {
             failReadsFromHere();
             (void)pull.importChanges(testsupport::fetchedChanges({descriptorRecord("s-import")}, token(30)),
                                      recordEpoch, false, false, true, true, now, "app");
         },
         true},
        {"recordPullFailure after a failed fetch",
         [&] {
             // Reads start failing inside the fetch, so only the later step that records the
             // failure meets the read error.
             answerError([&] {
                 failReadsFromHere();
                 throw ck::CloudKitError(ck::ErrorCode::networkFailure, "offline");
             });
             (void)pull.fullPull(now, "app");
         },
         false},
        {"clearZoneChangeToken after a rejected token",
         [&] {
             answerError([&] {
                 failReadsFromHere();
                 throw ck::CloudKitError(ck::ErrorCode::changeTokenExpired, "expired");
             });
             (void)pull.incrementalPull(now, "app");
         },
         true},
        {"repair",
         [&] {
             failReadsFromHere();
             (void)pull.incrementalPull(now, "app");
         },
         true},
    };
    // Each case's later import uses a new token: 41, 42, 43, then 44.
    std::uint8_t laterToken = 40;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.step);
        mirror.clear();
        auto seeded = QuotaSameAccountSyncV2MirrorMetadata::empty(now.addingTimeInterval(-3600));
        seeded.syncEpoch = recordEpoch;
        seeded.zoneChangeTokenData = token(20);
        seeded.repairStatus = QuotaSameAccountSyncV2RepairStatus::ready;
        seeded.lastFullPullAt = now.addingTimeInterval(-3600);
        seeded.lastRepairAt = now.addingTimeInterval(-3600);
        seeded.lastFullCloudRecordCounts = {{"BVSessionDescriptor", 12}, {"BVSnapshotHot", 3}};
        seeded.pendingEpochCleanupStores = std::vector<std::string>{"file_registry"};
        // The file each case reads and compares is seeded with a token, dates, counts and an owed
        // cleanup.
        mirrorStore().save(seeded);

        if (testCase.throwsTheReadError) {
            EXPECT_THROW(testCase.run(), platform::FileError);
        } else {
            EXPECT_THROW(testCase.run(), ck::CloudKitError);
        }
        // Passing false turns failing reads off again, so the file can be compared and the later
        // import can read it.
        fileManager->fail(platform::FileManagerOperation::contents, false);
        ASSERT_FALSE(storedText.empty());
        EXPECT_EQ(fileText(), storedText);
        // A read error does not set the mirror aside: no quarantined copy exists, unlike the
        // unreadable entries above.
        EXPECT_TRUE(platform::FileQuarantine::copiesOf(mirror.metadataURL()).empty());

        // A later write starts from the stored mirror.
        const auto stored = makeSameAccountLedgerDecoder().decode<QuotaSameAccountSyncV2MirrorMetadata>(
            platform::dataFromString(storedText));
        const platform::Date later = now.addingTimeInterval(60);
        (void)pull.importChanges(testsupport::fetchedChanges({}, token(++laterToken)), recordEpoch, false, false, false,
                                 true, later, "app");
        const auto written = mirror.load();
        ASSERT_TRUE(written);
        EXPECT_EQ(written->lastIncrementalPullAt, later);
        EXPECT_EQ(written->zoneChangeTokenData, token(laterToken));
        EXPECT_EQ(written->lastFullPullAt, stored.lastFullPullAt);
        EXPECT_EQ(written->lastRepairAt, stored.lastRepairAt);
        EXPECT_EQ(written->lastFullCloudRecordCounts, stored.lastFullCloudRecordCounts);
        EXPECT_EQ(written->pendingEpochCleanupStores, stored.pendingEpochCleanupStores);
    }
    EXPECT_TRUE(fetcher->answers.empty());
}

// Two device homes on one account: A's records are in the zone; B's mirror is a FIFO.
// B's incremental pull sets the FIFO aside in B's home and completes with A's records.
TEST_F(SameAccountPullServiceTests, ADeviceWhoseMirrorIsAFIFOCompletesItsPull) {
    // Device A's single descriptor is put in the zone before device B's home exists.
    const ck::BlockingDatabase database(ck::Container(configuration.cloudKitContainerID).privateCloudDatabase());
    (void)database.saveZone(Codec::zoneID());
    QuotaSessionDescriptor descriptor = testsupport::recordDescriptor();
    descriptor.sourceID = "device-a";
    (void)database.save(Codec::makeSessionDescriptorRecord(descriptor, recordEpoch, false));

    const std::filesystem::path homeOfB = home.path() / "device-b";
    std::filesystem::path mirrorOfB;
    {
        // Within this block BRINKVAULT_HOME points at B's home, so mirrorStore() and the real
        // stores resolve under it.
        cloudkittest::ScopedEnvironmentVariable deviceHome("BRINKVAULT_HOME", homeOfB.string());
        mirrorOfB = mirrorStore().metadataURL();
        std::filesystem::create_directories(mirrorOfB.parent_path());
        ASSERT_EQ(::mkfifo(mirrorOfB.c_str(), 0600), 0);

        const QuotaSameAccountSyncV2PullService deviceB(configuration, mirrorStore(), repairService());
        QuotaSameAccountSyncV2PullReport report;
        // The FIFO is set aside and treated as a missing mirror, so this first pull falls back to
        // full.
        ASSERT_NO_THROW(report = deviceB.incrementalPull(now, "b"));
        EXPECT_TRUE(report.isFullPull);
        EXPECT_EQ(report.fetchedRecordCount, 1);
        EXPECT_EQ(report.importedSessionDescriptorCount, 1);
        EXPECT_EQ(QuotaSessionCatalogStore(configuration).loadAllDescriptors(std::string("device-a")).size(), 1u);
        const auto mirror = mirrorStore().load();
        ASSERT_TRUE(mirror);
        EXPECT_TRUE(mirror->zoneChangeTokenData);

        // And the next one is incremental.
        descriptor.id = "session-9";
        (void)database.save(Codec::makeSessionDescriptorRecord(descriptor, recordEpoch, false));
        const auto next = deviceB.incrementalPull(now.addingTimeInterval(60), "b");
        EXPECT_FALSE(next.isFullPull);
        EXPECT_EQ(next.fetchedRecordCount, 1);
    }
    // The path taken inside the block lies under B's home.
    EXPECT_EQ(mirrorOfB.string().rfind(homeOfB.string(), 0), 0u);
    // Exactly one copy was set aside, and it is still the FIFO.
    const auto copies = platform::FileQuarantine::copiesOf(mirrorOfB);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_fifo(copies[0]));
    // Outside the block the fixture's home is back, and no mirror was written there.
    EXPECT_FALSE(std::filesystem::exists(mirrorStore().metadataURL())) << "device A's home has no mirror";
}

// A mirror that owes cleanup but names no epoch is bound to the settled epoch before the
// retry: the purge runs once, and the current epoch's outbox, ledger and watermarks
// survive the next two pulls.
TEST_F(SameAccountPullServiceTests, OwedCleanupWithoutAnEpochRunsOnceAndThenStops) {
    // These stores live under a scratch folder of the fixture's home and share its configuration.
    testsupport::EpochScopedStores stores(configuration.appGroupID.c_str(), home.path() / "scratch");
    stores.configuration = configuration;
    // empty gives a mirror with no epoch, here owing cleanup of the catalog watermarks; token 5
    // keeps the pulls incremental.
    auto mirror = QuotaSameAccountSyncV2MirrorMetadata::empty(now);
    mirror.zoneChangeTokenData = token(5);
    mirror.pendingEpochCleanupStores = std::vector<std::string>{"catalog_watermarks"};
    stores.mirrorStore().save(mirror);
    stores.seed(recordEpoch, now);

    const auto repair = std::make_shared<QuotaSameAccountSyncV2RepairService>(configuration, cloud, stores.mirrorStore(),
                                                                              nullptr, stores.migration());
    const PullService pull(configuration, stores.mirrorStore(), repair, fetcher, snapshots, catalog, transcripts, notify);
    // Counts how often the migration began, which is how often the purge ran.
    const auto purgeRuns = [&] {
        std::size_t runs = 0;
        for (const auto& observation : observations()) {
            if (observation.component == "sync_epoch_migration" && observation.action == "epoch_migration_begin") ++runs;
        }
        return runs;
    };

    // The first pull: the owed cleanup runs once, with nothing failing, and is settled.
    answer({}, 6);
    EXPECT_FALSE(pull.incrementalPull(now, "app").isFullPull);
    EXPECT_EQ(purgeRuns(), 1u);
    // Although the mirror named one store, the check covers all five stores seeded above.
    stores.expectFiveStoresCleared();
    const auto bound = stores.mirrorStore().load().value();
    EXPECT_EQ(bound.syncEpoch, recordEpoch);
    EXPECT_EQ(bound.pendingEpochCleanupStores, std::nullopt);

    // State of the current epoch, then two more pulls: nothing is purged again.
    stores.seed(recordEpoch, now);
    const auto outboxBefore = stores.pushOutboxStore().load();
    const auto ledgerBefore = stores.engineShadowStore().load();
    // Seeds 7 and 8 give pulls at now plus 420 and 480 seconds, each with its own token.
    for (std::uint8_t seed : {7, 8}) {
        SCOPED_TRACE(int(seed));
        answer({}, seed);
        EXPECT_FALSE(pull.incrementalPull(now.addingTimeInterval(seed * 60), "app").isFullPull);
        EXPECT_EQ(purgeRuns(), 1u);
        EXPECT_EQ(stores.pushOutboxStore().load(), outboxBefore);
        EXPECT_EQ(stores.engineShadowStore().load(), ledgerBefore);
        EXPECT_TRUE(stores.hasWatermark());
        EXPECT_TRUE(stores.notifyBackfillFileExists());
        EXPECT_TRUE(stores.hasRegistryRows());
    }
}

} // namespace same_account_pull_service_tests
} // namespace brinkvault
