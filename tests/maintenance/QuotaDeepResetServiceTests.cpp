#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/QuotaSnapshot.h"
#include "core/QuotaSnapshotStoreError.h"
#include "core/QuotaSourceSyncChannel.h"
#include "core/SyncObservationRecorder.h"
#include "maintenance/QuotaDeepResetService.h"
#include "maintenance/StateContainerFixture.h"
#include "persistence/QuotaPairedSourceStore.h"
#include "persistence/QuotaPairingTokenStore.h"
#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/KeyValueStore.h"
#include "platform/Locale.h"
#include "platform/MainQueue.h"
#include "platform/PropertyListValue.h"
#include "platform/UserDefaults.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/Container.h"
#include "platform/cloudkit/FaultInjector.h"
#include "support/FailingFileReads.h"
#include "support/FailingStatusChecks.h"
#include "support/FreshProcess.h"
#include "support/ObservationCapture.h"
#include "support/TemporaryHome.h"
#include "support/UnreadableFile.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneService.h"
#include "sync/same_account/QuotaSameAccountSyncV2MirrorStore.h"

namespace brinkvault {
namespace quota_deep_reset_service_tests {

using namespace maintenance_test_support;
namespace ck = platform::cloudkit;
namespace V2 = QuotaSameAccountSyncV2;

const platform::Date fixedNow = platform::Date::fromTimeIntervalSince1970(1773144000);

// The 25 files the reset deletes by name, with the defaults of the configured three.
const std::vector<std::string> stateFiles = {
    "quota-snapshot.json", "quota-history.sqlite", "quota-preferences.json", "quota-session-catalog.json",
    "quota-notify-archive.json", "quota-notify-inbox.sqlite", "quota-token-ledger.sqlite",
    "quota-paired-sources.json", "quota-lan-sync-status.json", "quota-lan-sync-acks.json",
    "quota-lan-sync-progress.json", "quota-source-snapshots.sqlite", "metadata-refresh-state.json",
    "provider_metadata_catalog.cached.json", "model_metadata_catalog.cached.json",
    "quota-session-import-checkpoints.json", "quota-session-file-registry.sqlite",
    "quota-same-account-sync-v2-mirror.json", "quota-same-account-sync-v2-engine-shadow.json",
    "quota-same-account-sync-v2-push-outbox.json", "quota-same-account-sync-v2-notify-outbox.json",
    "quota-same-account-sync-v2-notify-backfill.json", "quota-session-catalog.sqlite",
    "quota-session-catalog.sqlite-wal", "quota-session-catalog.sqlite-shm"};

std::string text(const platform::Data& bytes) { return std::string(bytes.begin(), bytes.end()); }

ck::OperationMatch only(ck::OperationKind kind) {
    ck::OperationMatch match;
    match.kind = kind;
    return match;
}

class DeepReset : public ::testing::Test {
protected:
    testsupport::TemporaryHome home;
    platform::ScopedLocaleOverride locale{"en_US", "UTC", {"en-US"}};
    platform::ScopedManualClock clock{fixedNow};
    ck::ScopedFaultInjection faults;
    QuotaSyncConfiguration configuration = [] {
        QuotaSyncConfiguration value;
        value.cloudKitContainerID = "iCloud.org.brinkvault.resettests";
        // A configured key outside the "quota" prefixes is still removed by name.
        value.ubiquitousStoreKey = "snapshot_store";
        return value;
    }();
    fs::path container = *platform::FileSystem::appGroupContainer(configuration.appGroupID);
    std::shared_ptr<platform::KeyValueStore> cloudStore = std::make_shared<platform::AccountKeyValueStore>();

    DeepReset() { platform::MainQueue::reset(); }
    ~DeepReset() override { platform::UserDefaults::resetTestingHooks(); }

    QuotaDeepResetService service(std::shared_ptr<platform::FileManager> manager =
                                      platform::FileManager::defaultManager()) const {
        return QuotaDeepResetService(configuration, std::move(manager), cloudStore);
    }

    std::shared_ptr<platform::UserDefaults> groupDefaults() const {
        return platform::UserDefaults::suite(configuration.appGroupID);
    }

    ck::BlockingDatabase publicDatabase() const {
        return ck::BlockingDatabase(ck::Container(configuration.cloudKitContainerID).publicCloudDatabase());
    }
    ck::BlockingDatabase privateDatabase() const {
        return ck::BlockingDatabase(ck::Container(configuration.cloudKitContainerID).privateCloudDatabase());
    }
    // The two records the pairing service keeps under a token, created by this account.
    void publishPairingRecords(const std::string& token) const {
        for (const auto& name : {token, token + ":hot"}) {
            try {
                (void)publicDatabase().save(ck::Record("QuotaPairingTest", ck::RecordID(name)));
            } catch (const ck::CloudKitError&) {
                // Still there from an earlier case.
            }
        }
    }
    bool recordExists(const std::string& name) const {
        try {
            (void)publicDatabase().fetch(ck::RecordID(name));
            return true;
        } catch (const ck::CloudKitError&) {
            return false;
        }
    }

    // Every kind of state the reset owns, and some it must leave alone.
    void populate() {
        for (const auto& name : stateFiles) writeSized(container / name, 10);
        for (const auto& database : {"quota-history.sqlite", "quota-notify-inbox.sqlite", "quota-token-ledger.sqlite",
                                     "quota-source-snapshots.sqlite", "quota-session-file-registry.sqlite"}) {
            for (const std::string suffix : {"-wal", "-shm", "-journal"}) {
                writeSized(container / (database + suffix), 3);
            }
        }
        writeSized(container / "quota-paired-sources.json.corrupt-20260301T000000Z", 3);
        writeSized(container / "quota-same-account-sync-v2-push-outbox.json.corrupt-20260301T000000Z", 3);
        writeSized(container / "quota-notify-delivery-state-a", 1);
        writeSized(container / "quota-notify-delivery-state-b", 1);
        writeSized(container / "quota-notify-cloud-event-cursor-a", 1);
        writeSized(container / "quota-session-transcripts/x/y.json", 1);
        writeSized(container / "quota-session-archive/z.bin", 1);
        writeSized(container / "xquota-notify-delivery-state-1", 1);
        writeSized(container / "brinkvault-calendar.json", 1);

        // Tokens: a disabled paired source, one shared by the list and a source snapshot,
        // and this device's own (stored with white space around it).
        fs::remove(container / "quota-paired-sources.json");
        fs::remove(container / "quota-source-snapshots.sqlite");
        for (const std::string suffix : {"-wal", "-shm", "-journal"}) {
            fs::remove(container / ("quota-source-snapshots.sqlite" + suffix));
        }
        const QuotaPairedSourceStore paired(configuration);
        paired.registerToken("token-c", "Studio");
        paired.registerToken("token-a", "Laptop");
        paired.setEnabled("token-a", false);
        QuotaSourceSnapshotStore(configuration)
            .upsert(QuotaSnapshot(1, fixedNow, std::nullopt, {}), std::string("token-c"),
                    QuotaSourceSyncChannel::pairing);
        QuotaSourceSnapshotStore(configuration)
            .upsert(QuotaSnapshot(1, fixedNow, std::nullopt, {}), std::string("token-b"),
                    QuotaSourceSyncChannel::pairing);
        platform::UserDefaults::standard()->set(platform::PropertyListValue(" token-d\n"), QuotaPairingTokenStore::tokenKey);

        for (const auto& key : {"snapshot_store", "quota_preferences_v1", "quota_session_catalog_v1",
                                "quota_session_transcripts_v1", "quota.some.value", "quota_paired_tokens_v1",
                                "quota_same_account_sync_v2_epoch", "other_key"}) {
            cloudStore->setData(platform::Data{'v'}, key);
        }
        const auto defaults = groupDefaults();
        for (const auto& key : {"quota_snapshot_generated_at", "quota.preferences.backup.data",
                                "quota.sync.observation.index", "quota.widget.page.small", "quota_other",
                                "quota.same_account_sync.v2.epoch", "brinkvault.calendar.month", "plain"}) {
            defaults->set(platform::PropertyListValue("old"), key);
        }
        (void)defaults->synchronize();
    }

    std::set<std::string> groupDefaultsKeys() const {
        std::set<std::string> keys;
        for (const auto& [key, value] : groupDefaults()->dictionaryRepresentation()) keys.insert(key);
        return keys;
    }

    // The keys a suite's file holds, as another process would read them: a change this
    // process keeps pending is not there.
    static std::set<std::string> keysOnDisk(const fs::path& file) {
        std::set<std::string> keys;
        if (!fs::exists(file)) return keys;
        const auto parsed = platform::PropertyList::parse(platform::FileSystem::readFile(file));
        if (!parsed || !parsed->asDictionary()) return {"<unreadable " + file.string() + ">"};
        for (const auto& [key, value] : *parsed->asDictionary()) keys.insert(key);
        return keys;
    }

    // What a reset must not leave when its lists are empty: prefixed keys in the suite
    // (but the epoch and the reset's own observation counters) and in the key-value store
    // (but the epoch), and this device's pairing token.
    std::vector<std::string> leftBehind() const {
        std::vector<std::string> left;
        const auto core = [](const std::string& key) { return key.starts_with("quota.") || key.starts_with("quota_"); };
        for (const auto& key : keysOnDisk(groupDefaults()->filePath())) {
            // The write probe's key is no observation entry: a probe that passed removed it.
            const bool kept = key == V2::Key::localSyncEpoch || key == V2::Key::localSchemaVersion ||
                              key == V2::Key::localResetAt ||
                              (key.starts_with(syncObservationCounterKeyPrefix) && !key.ends_with("__write_probe"));
            if (core(key) && !kept) left.push_back("suite: " + key);
        }
        for (const auto& key : cloudStore->allKeys()) {
            const bool kept = key == V2::Key::cloudSyncEpoch || key == V2::Key::cloudSchemaVersion ||
                              key == V2::Key::cloudResetAt;
            if ((core(key) || key == configuration.ubiquitousStoreKey) && !kept) left.push_back("key-value: " + key);
        }
        if (keysOnDisk(platform::UserDefaults::standard()->filePath()).contains(QuotaPairingTokenStore::tokenKey)) {
            left.push_back("pairing token");
        }
        return left;
    }
};

TEST_F(DeepReset, LeavesTheDocumentedAfterState) {
    populate();
    testsupport::ObservationCapture capture;
    const auto result = service().run(false);

    ASSERT_TRUE(result.sameAccountSyncV2Epoch);
    const std::string epoch = *result.sameAccountSyncV2Epoch;
    EXPECT_TRUE(epoch.starts_with("v2-1773144000000-")) << epoch;
    EXPECT_EQ(epoch, [&] {
        std::string lower = epoch;
        for (char& character : lower) character = static_cast<char>(std::tolower(character));
        return lower;
    }());

    // Files: only what is not the core's, and the mirror rewritten for the new epoch.
    // The paired-source list's lock file stays: unlinking a lock another process may hold
    // would let two writers in at once, and it holds no data.
    EXPECT_EQ(listing(container), (std::set<std::string>{"brinkvault-calendar.json", "quota-paired-sources.json.lock",
                                                         "quota-same-account-sync-v2-mirror.json",
                                                         "xquota-notify-delivery-state-1"}));
    const auto mirror = QuotaSameAccountSyncV2MirrorStore(configuration).load();
    ASSERT_TRUE(mirror);
    EXPECT_EQ(mirror->syncEpoch, epoch);

    // Key-value store: the three epoch keys and the key outside the prefixes.
    EXPECT_EQ(cloudStore->allKeys(),
              (std::vector<std::string>{"other_key", V2::Key::cloudSyncEpoch, V2::Key::cloudResetAt,
                                        V2::Key::cloudSchemaVersion}));
    EXPECT_EQ(text(*cloudStore->data(V2::Key::cloudSyncEpoch)), epoch);
    EXPECT_EQ(text(*cloudStore->data(V2::Key::cloudSchemaVersion)), "2");
    EXPECT_EQ(text(*cloudStore->data(V2::Key::cloudResetAt)), "2026-03-10T12:00:00Z");

    // App-group defaults: the epoch keys, the observation's own counters, and the rest.
    for (const auto& key : groupDefaultsKeys()) {
        const bool core = key.starts_with("quota.") || key.starts_with("quota_");
        if (!core) continue;
        const bool allowed = key == V2::Key::localSyncEpoch || key == V2::Key::localSchemaVersion ||
                             key == V2::Key::localResetAt || key.starts_with("quota.sync.observation.");
        EXPECT_TRUE(allowed) << key;
    }
    EXPECT_TRUE(groupDefaultsKeys().contains("brinkvault.calendar.month"));
    EXPECT_TRUE(groupDefaultsKeys().contains("plain"));
    EXPECT_EQ(V2::currentEpoch(*groupDefaults())->epoch, epoch);
    EXPECT_FALSE(QuotaPairingTokenStore{platform::UserDefaults::standard()}.storedToken());

    // One observation, last, with the same epoch.
    std::vector<testsupport::CapturedObservation> resets;
    for (const auto& observation : capture.observations()) {
        if (observation.action == "destructive_reset") resets.push_back(observation);
    }
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].component, "same_account_sync_v2");
    EXPECT_EQ(resets[0].caller, "run(clearCloudRecords:)");
    EXPECT_EQ(resets[0].detail("sync_epoch"), epoch);
    EXPECT_EQ(resets[0].detail("schema_version"), "2");
    EXPECT_EQ(resets[0].detail("private_zone"), "BrinkvaultSameAccountV2");
    EXPECT_EQ(resets[0].detail("local_defaults_synchronized"), "true");
    EXPECT_EQ(resets[0].detail("cloud_mirror_synchronized"), "true");

    // Stores whose files went read as empty.
    EXPECT_TRUE(QuotaPairedSourceStore(configuration).load().entries.empty());
    EXPECT_TRUE(QuotaSourceSnapshotStore(configuration).load().entries.empty());
}

// In another process, as a later run of an app would: the source ids of the source
// snapshot database at its path, joined by spaces.
int printSourceSnapshotsAtThePath(const std::vector<std::string>&) {
    std::string sources;
    for (const auto& record : QuotaSourceSnapshotStore(QuotaSyncConfiguration()).load().entries) {
        sources += (sources.empty() ? "" : " ") + record.sourceID.value_or("none");
    }
    std::cout << sources << std::endl;
    return 0;
}
const testsupport::FreshProcessRole sourceSnapshotsAtThePath("DeepReset.sourceSnapshotsAtThePath",
                                                             printSourceSnapshotsAtThePath);

// A store object of this process kept across the reset writes into the file made again at
// its path, not into the one the reset deleted.
TEST_F(DeepReset, AStoreKeptAcrossTheResetStoresItsNextWriteAtItsPath) {
    const QuotaSourceSnapshotStore store(configuration);
    const auto write = [&](const std::string& name) {
        store.upsert(QuotaSnapshot(1, fixedNow, QuotaSnapshotSource{name, "Studio", "studio", "macOS 14.5"}, {}),
                     std::nullopt, QuotaSourceSyncChannel::kvs);
    };
    write("w1");
    (void)service().run(false);
    write("w2");

    testsupport::FreshProcess reader(sourceSnapshotsAtThePath, {}, 60);
    EXPECT_EQ(reader.readLine(), "w2");
    EXPECT_EQ(reader.wait(), 0);
}

TEST_F(DeepReset, ModesDecideTheCloudStepsAndTheirReport) {
    struct Case {
        const char* name;
        bool clearCloudRecords;
        bool zoneFails;
        std::vector<std::string> tokenFailures;
        bool zoneReset;
        const char* privateZoneReset;
        const char* clearCloudRecordsText;
    };
    const std::vector<Case> cases = {
        {"local only", false, false, {}, false, "false", "false"},
        {"zone reset", true, false, {}, true, "true", "true"},
        {"zone fails", true, true, {"token-b"}, false, "false", "true"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        faults->reset();
        populate();
        for (const auto& token : {"token-a", "token-b", "token-c", "token-d"}) publishPairingRecords(token);
        (void)privateDatabase().saveZone(QuotaSameAccountSyncV2CloudZoneService::zoneID());
        faults->clearOperationLog();
        if (testCase.zoneFails) {
            faults->failRecord("token-b", ck::CloudKitError(ck::ErrorCode::networkFailure, "offline"));
            faults->failOperations(ck::CloudKitError(ck::ErrorCode::serviceUnavailable, "down"),
                                   only(ck::OperationKind::deleteZone));
        }
        testsupport::ObservationCapture capture;
        const auto result = service().run(testCase.clearCloudRecords);

        std::vector<std::string> expectedFailures = testCase.tokenFailures;
        if (testCase.zoneFails) {
            ASSERT_EQ(result.cloudFailures.size(), expectedFailures.size() + 1);
            EXPECT_TRUE(result.cloudFailures.back().starts_with("same-account-v2-zone: "));
            EXPECT_GT(result.cloudFailures.back().size(), std::string("same-account-v2-zone: ").size());
            expectedFailures.push_back(result.cloudFailures.back());
        }
        EXPECT_EQ(result.cloudFailures, expectedFailures);
        EXPECT_EQ(result.sameAccountSyncV2ZoneReset, testCase.zoneReset);
        EXPECT_EQ(result.sameAccountSyncV2CloudMirrored, std::optional<bool>(true));
        if (!testCase.clearCloudRecords) {
            EXPECT_TRUE(faults->operationLog().empty());
            EXPECT_TRUE(recordExists("token-a"));
        } else {
            // Every token once, ascending, disabled and own token included; a failure
            // never stops the loop.
            std::vector<std::string> deleted;
            for (const auto& operation : faults->operationLog()) {
                for (const auto& recordID : operation.deletedRecordIDs) deleted.push_back(recordID.recordName);
            }
            std::vector<std::string> expectedDeleted = {"token-a", "token-a:hot", "token-b", "token-b:hot",
                                                        "token-c", "token-c:hot", "token-d", "token-d:hot"};
            if (testCase.zoneFails) {
                // token-b's first deletion failed, so its second was never tried.
                expectedDeleted.erase(expectedDeleted.begin() + 3);
                EXPECT_TRUE(recordExists("token-b"));
            }
            EXPECT_EQ(deleted, expectedDeleted);
            EXPECT_FALSE(recordExists("token-a:hot"));
        }
        std::string privateZoneReset = "<none>";
        std::string clearCloudRecords = "<none>";
        for (const auto& observation : capture.observations()) {
            if (observation.action != "destructive_reset") continue;
            privateZoneReset = observation.detail("private_zone_reset");
            clearCloudRecords = observation.detail("clear_cloud_records");
        }
        EXPECT_EQ(privateZoneReset, testCase.privateZoneReset);
        EXPECT_EQ(clearCloudRecords, testCase.clearCloudRecordsText);
        // The local steps ran whatever the cloud said.
        EXPECT_FALSE(fs::exists(container / "quota-paired-sources.json"));
    }
}

TEST_F(DeepReset, NoTokensStillResetsTheZone) {
    const auto result = service().run(true);
    EXPECT_TRUE(result.cloudFailures.empty());
    EXPECT_TRUE(result.sameAccountSyncV2ZoneReset);
    for (const auto& operation : faults->operationLog()) EXPECT_TRUE(operation.deletedRecordIDs.empty());
}

TEST_F(DeepReset, ACallHungPastItsTimeoutIsThatTokensFailure) {
    populate();
    std::vector<double> waits;
    faults->setSleeper([&](double seconds) { waits.push_back(seconds); });
    faults->addLatency(3600, only(ck::OperationKind::modifyRecords), 1);
    const auto result = service().run(true);
    EXPECT_EQ(result.cloudFailures, std::vector<std::string>{"token-a"});
    EXPECT_TRUE(result.sameAccountSyncV2ZoneReset);
    ASSERT_FALSE(waits.empty());
    EXPECT_LT(waits.front(), 3600); // it gave up at its timeout, not at the end of the delay
}

TEST_F(DeepReset, WithoutAContainerNothingIsTouched) {
    populate();
    const auto before = listing(home.path());
    const auto keysBefore = cloudStore->allKeys();
    const auto defaultsBefore = groupDefaultsKeys();
    faults->clearOperationLog();
    auto manager = std::make_shared<platform::FailingFileManager>();
    manager->setHasNoContainer();
    try {
        (void)service(manager).run(true);
        ADD_FAILURE() << "ran without a container";
    } catch (const QuotaSnapshotStoreError& error) {
        EXPECT_EQ(error.kind(), QuotaSnapshotStoreError::Kind::missingAppGroupContainer);
        EXPECT_EQ(error.value(), configuration.appGroupID);
    }
    EXPECT_EQ(listing(home.path()), before);
    EXPECT_EQ(cloudStore->allKeys(), keysBefore);
    EXPECT_EQ(groupDefaultsKeys(), defaultsBefore);
    EXPECT_EQ(QuotaPairingTokenStore{platform::UserDefaults::standard()}.storedToken(), "token-d");
    EXPECT_TRUE(faults->operationLog().empty());
}

TEST_F(DeepReset, ARefusedSuiteStillGivesTheKeyValueStoreTheEpoch) {
    populate();
    platform::UserDefaults::refuseSuiteForTesting(configuration.appGroupID);
    testsupport::ObservationCapture capture;
    const auto result = service().run(false);
    ASSERT_TRUE(result.sameAccountSyncV2Epoch);
    EXPECT_EQ(V2::cloudEpoch(*cloudStore), result.sameAccountSyncV2Epoch);
    std::string localDefaults = "<none>";
    for (const auto& observation : capture.observations()) {
        if (observation.action == "destructive_reset") localDefaults = observation.detail("local_defaults_synchronized");
    }
    EXPECT_EQ(localDefaults, "unavailable");
}

// A key-value store whose keys cannot be listed for a write, as the account store's when
// its file cannot be read; its values are kept in memory.
class UnlistableStore final : public platform::KeyValueStore {
public:
    std::optional<platform::Data> data(const std::string& key) override { return values.data(key); }
    void setData(const platform::Data& value, const std::string& key) override { values.setData(value, key); }
    void removeObject(const std::string& key) override { values.removeObject(key); }
    std::vector<std::string> allKeys() override { return {}; }
    std::vector<std::string> allKeysForWrite() override {
        throw platform::KeyValueStoreReadError("", "the test's store cannot be read");
    }
    bool synchronize() override { return values.synchronize(); }

    platform::InMemoryKeyValueStore values;
};

// A suite or the key-value store that cannot be read during the run: the keys it could not
// list, or the records of the token it could not read, stay, and the result names what was
// not read, so the reset is known incomplete.
TEST_F(DeepReset, WhatCouldNotBeReadIsNamedInTheResult) {
    const fs::path groupFile = groupDefaults()->filePath();
    const fs::path standardFile = platform::UserDefaults::standard()->filePath();
    const auto unlistable = std::make_shared<UnlistableStore>();
    struct Case {
        const char* name;
        std::optional<fs::path> unreadableFile;
        std::shared_ptr<platform::KeyValueStore> store;
        std::string failure;
        // Whether what the unread sweep or token would have removed is still there.
        std::function<bool()> leftBehind;
    };
    const std::vector<Case> cases{
        {"app-group defaults", groupFile, cloudStore, "app-group-defaults: " + groupFile.string(),
         [&] { return groupDefaultsKeys().contains("quota.widget.page.small"); }},
        {"standard defaults", standardFile, cloudStore, "standard-defaults: " + standardFile.string(),
         [&] { return recordExists("token-d"); }},
        {"key-value store", std::nullopt, unlistable,
         "key-value-store: The key-value store could not be read: the test's store cannot be read",
         [&] { return unlistable->values.data("quota.some.value").has_value(); }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        cloudStore = testCase.store;
        populate();
        for (const auto& token : {"token-a", "token-b", "token-c", "token-d"}) publishPairingRecords(token);
        std::optional<QuotaDeepResetResult> result;
        {
            std::optional<testsupport::UnreadableFile> unreadable;
            if (testCase.unreadableFile) unreadable.emplace(*testCase.unreadableFile);
            result = service().run(true);
        }
        EXPECT_EQ(result->readFailures, std::vector<std::string>{testCase.failure});
        EXPECT_TRUE(result->cloudFailures.empty());
        EXPECT_TRUE(result->sameAccountSyncV2Epoch);
        EXPECT_TRUE(testCase.leftBehind());
    }
    // Everything read: nothing named.
    cloudStore = cases.front().store;
    populate();
    EXPECT_TRUE(service().run(false).readFailures.empty());
}

// Fails every write aimed at one file, as a full disk would for that file alone.
class FailingWritesTo {
public:
    explicit FailingWritesTo(fs::path target) {
        platform::FileSystem::setWriteStepHookForTesting(
            [target = std::move(target)](platform::FileSystem::WriteStep, const fs::path& path) {
                return path == target ? EIO : 0;
            });
    }
    ~FailingWritesTo() { platform::FileSystem::setWriteStepHookForTesting(nullptr); }
    FailingWritesTo(const FailingWritesTo&) = delete;
    FailingWritesTo& operator=(const FailingWritesTo&) = delete;
};

// Clearing this device's token takes the standard suite's lock, reads it and writes it;
// whichever fails, the token stays stored and the result says so, rather than the removal
// waiting in a process that may exit at once.
TEST_F(DeepReset, ATokenThatCouldNotBeClearedIsNamedInTheResult) {
    const fs::path standardFile = platform::UserDefaults::standard()->filePath();
    struct Case {
        const char* name;
        // Arms the fault for the run; the fault ends with what it returns.
        std::function<std::shared_ptr<void>()> fault;
    };
    const std::vector<Case> cases{
        {"lock", [&] { return std::make_shared<testsupport::UnreadableFile>(standardFile.string() + ".lock"); }},
        // The token is gathered by the first read; the second is the clearing's own.
        {"read", [&] { return std::make_shared<testsupport::FailingFileReads>(standardFile, 1, 1); }},
        {"write", [&] { return std::make_shared<FailingWritesTo>(standardFile); }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        populate();
        std::optional<QuotaDeepResetResult> result;
        {
            const auto fault = testCase.fault();
            result = service().run(false);
        }
        EXPECT_EQ(result->removalFailures, std::vector<std::string>{"standard-defaults: " + standardFile.string()});
        EXPECT_TRUE(result->readFailures.empty());
        EXPECT_TRUE(keysOnDisk(standardFile).contains(QuotaPairingTokenStore::tokenKey));
        EXPECT_TRUE(result->sameAccountSyncV2Epoch);
    }
    // Nothing failing: the token goes and nothing is named.
    populate();
    const auto result = service().run(false);
    EXPECT_TRUE(result.removalFailures.empty());
    EXPECT_TRUE(result.readFailures.empty());
    EXPECT_EQ(leftBehind(), std::vector<std::string>{});
}

// Each read of the app group's suite file failing in turn, the file's status included (a
// read looks at the file before it takes its bytes): a run that names nothing has left
// nothing behind. The observation's write probe failing on such a read once left its key
// after the purge.
TEST_F(DeepReset, EveryFailingReadOfTheSuiteFileIsNamedOrLeavesNothing) {
    const fs::path groupFile = groupDefaults()->filePath();
    for (int skipped = 0;; ++skipped) {
        SCOPED_TRACE("reads let through: " + std::to_string(skipped));
        populate();
        // A fresh process's probe: it runs within the reset.
        const testsupport::ObservationCapture capture;
        QuotaDeepResetResult result;
        bool used = false;
        {
            const testsupport::FailingFileReads reads(groupFile, skipped, 1);
            result = service().run(false);
            used = reads.pending() == 0;
        }
        if (result.readFailures.empty() && result.removalFailures.empty()) {
            EXPECT_EQ(leftBehind(), std::vector<std::string>{});
        }
        if (!used) break;
        ASSERT_LT(skipped, 200) << "the reset reads the suite without end";
    }
}

// A state file, a notify file and a session folder whose look fails: the removal is still
// tried, and the result names the look that failed.
TEST_F(DeepReset, AnItemWhoseLookFailsIsNamedAndStillRemoved) {
    for (const std::string name : {"quota-snapshot.json", "quota-notify-delivery-state-a", "quota-session-transcripts"}) {
        SCOPED_TRACE(name);
        populate();
        QuotaDeepResetResult result;
        {
            const testsupport::FailingStatusChecks looks(container / name, 0, 1);
            result = service().run(false);
            EXPECT_EQ(looks.pending(), 0);
        }
        EXPECT_EQ(result.readFailures, std::vector<std::string>{"container: " + name});
        EXPECT_TRUE(result.removalFailures.empty());
        EXPECT_FALSE(fs::exists(container / name));
    }
}

// A key-value store that cannot remove one key, as the account store when its file fails
// a write; its values are kept in memory.
class StubbornStore final : public platform::KeyValueStore {
public:
    std::optional<platform::Data> data(const std::string& key) override { return values.data(key); }
    void setData(const platform::Data& value, const std::string& key) override { values.setData(value, key); }
    void removeObject(const std::string& key) override {
        if (key != stuckKey) values.removeObject(key);
    }
    void removeObjectStrictly(const std::string& key) override {
        if (key == stuckKey) throw platform::KeyValueStoreWriteError(key, "the test's store refuses it");
        values.removeObject(key);
    }
    std::vector<std::string> allKeys() override { return values.allKeys(); }
    bool synchronize() override { return values.synchronize(); }

    platform::InMemoryKeyValueStore values;
    std::string stuckKey = "quota.some.value";
};

TEST_F(DeepReset, AKeyTheStoreCouldNotRemoveIsNamed) {
    const auto stubborn = std::make_shared<StubbornStore>();
    cloudStore = stubborn;
    populate();
    const auto result = service().run(false);
    EXPECT_EQ(result.removalFailures,
              std::vector<std::string>{
                  "key-value-store: quota.some.value: The key-value store could not be written: the test's "
                  "store refuses it"});
    EXPECT_TRUE(result.readFailures.empty());
    EXPECT_TRUE(stubborn->values.data("quota.some.value"));
    EXPECT_FALSE(stubborn->values.data("quota_paired_tokens_v1"));
}

TEST_F(DeepReset, SynchronizeResultsReachTheResultAndTheObservation) {
    struct Case {
        bool cloudSynchronizes;
        bool suiteSynchronizes;
    };
    for (const Case& testCase : std::vector<Case>{{false, true}, {true, false}, {false, false}}) {
        auto memoryStore = std::make_shared<platform::InMemoryKeyValueStore>();
        memoryStore->setSynchronizeResult(testCase.cloudSynchronizes);
        platform::UserDefaults::failSynchronizeForTesting(configuration.appGroupID, !testCase.suiteSynchronizes);
        testsupport::ObservationCapture capture;
        const auto result = QuotaDeepResetService(configuration, platform::FileManager::defaultManager(), memoryStore)
                                .run(false);
        EXPECT_EQ(result.sameAccountSyncV2CloudMirrored, std::optional<bool>(testCase.cloudSynchronizes));
        EXPECT_EQ(V2::cloudEpoch(*memoryStore), result.sameAccountSyncV2Epoch); // written either way
        std::string cloudText = "<none>";
        std::string localText = "<none>";
        for (const auto& observation : capture.observations()) {
            if (observation.action != "destructive_reset") continue;
            cloudText = observation.detail("cloud_mirror_synchronized");
            localText = observation.detail("local_defaults_synchronized");
        }
        EXPECT_EQ(cloudText, testCase.cloudSynchronizes ? "true" : "false");
        EXPECT_EQ(localText, testCase.suiteSynchronizes ? "true" : "false");
    }
}

TEST_F(DeepReset, FailedRemovalsAndListingsAreSkipped) {
    populate();
    auto manager = std::make_shared<platform::FailingFileManager>();
    manager->fail(platform::FileManagerOperation::removeItem);
    manager->fail(platform::FileManagerOperation::contentsOfDirectory);
    const auto result = service(manager).run(false);
    EXPECT_TRUE(result.sameAccountSyncV2Epoch);
    EXPECT_TRUE(fs::exists(container / "quota-snapshot.json"));
    EXPECT_EQ(V2::cloudEpoch(*cloudStore), result.sameAccountSyncV2Epoch);
    // Each item that stayed is named, in the order met, and so is the listing.
    EXPECT_EQ(result.readFailures, std::vector<std::string>{"container: " + container.string()});
    ASSERT_FALSE(result.removalFailures.empty());
    EXPECT_EQ(result.removalFailures.front(), "container: quota-snapshot.json");
    const std::set<std::string> named(result.removalFailures.begin(), result.removalFailures.end());
    for (const auto& name : {"quota-history.sqlite-wal", "quota-paired-sources.json.corrupt-20260301T000000Z",
                             "quota-session-catalog.sqlite-shm", "quota-session-transcripts", "quota-session-archive"}) {
        EXPECT_TRUE(named.contains(std::string("container: ") + name)) << name;
    }
}

// The container is a link to a folder outside the home: the reset writes through it
// (the new mirror) but deletes nothing there.
TEST_F(DeepReset, DeletesNothingThroughALinkedContainer) {
    std::string pattern = (fs::temp_directory_path() / "bv-outside-XXXXXX").string();
    const fs::path elsewhere = ::mkdtemp(pattern.data());
    writeSized(elsewhere / "quota-snapshot.json", 10);
    writeSized(elsewhere / "quota-session-catalog.sqlite-wal", 3);
    writeSized(elsewhere / "quota-paired-sources.json.corrupt-20260301T000000Z", 3);
    writeSized(elsewhere / "quota-notify-delivery-state-a", 1);
    writeSized(elsewhere / "quota-session-transcripts/x/y.json", 1);
    writeSized(elsewhere / "quota-session-archive/z.bin", 1);
    const auto before = listing(elsewhere);
    fs::remove_all(container);
    fs::create_directory_symlink(elsewhere, container);

    const auto result = service().run(false);
    EXPECT_TRUE(result.sameAccountSyncV2Epoch);
    for (const auto& name : before) EXPECT_TRUE(fs::exists(elsewhere / name)) << name;
    // What stayed behind the link is named.
    const std::set<std::string> named(result.removalFailures.begin(), result.removalFailures.end());
    for (const auto& name : {"quota-snapshot.json", "quota-session-catalog.sqlite-wal", "quota-notify-delivery-state-a",
                             "quota-session-transcripts", "quota-session-archive"}) {
        EXPECT_TRUE(named.contains(std::string("container: ") + name)) << name;
    }
    EXPECT_TRUE(fs::is_symlink(container));
    std::error_code ignored;
    fs::remove_all(elsewhere, ignored);
}

TEST_F(DeepReset, RunsOnTheMainThreadWhileAnotherThreadWaits) {
    populate();
    std::atomic<bool> finished = false;
    std::optional<QuotaDeepResetResult> result;
    std::thread caller([&] {
        result = service().run(true);
        finished = true;
    });
    while (!finished) {
        platform::MainQueue::runUntilIdle();
        std::this_thread::yield();
    }
    caller.join();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->sameAccountSyncV2ZoneReset);
    EXPECT_TRUE(result->cloudFailures.empty());
}

// Two devices of one account share a cloud home; another account published one of the
// tokens A follows.
TEST_F(DeepReset, OneDevicesResetReachesTheOtherDeviceOfTheAccount) {
    const fs::path deviceA = home.path() / "deviceA";
    const fs::path deviceB = home.path() / "deviceB";
    const auto useDevice = [](const fs::path& device, const char* account) {
        ::setenv("BRINKVAULT_HOME", device.c_str(), 1);
        ::setenv("BRINKVAULT_ACCOUNT", account, 1);
    };
    ::setenv("BRINKVAULT_CLOUD_HOME", home.cloudPath().c_str(), 1);

    useDevice(home.path() / "deviceM", "mallory");
    publishPairingRecords("token-m");

    useDevice(deviceA, "alice");
    const fs::path containerA = *platform::FileSystem::appGroupContainer(configuration.appGroupID);
    publishPairingRecords("token-a");
    const QuotaPairedSourceStore paired(configuration);
    paired.registerToken("token-a", "Alice's Mac");
    paired.registerToken("token-m", "Someone else's Mac");
    (void)privateDatabase().saveZone(QuotaSameAccountSyncV2CloudZoneService::zoneID());
    ck::Record zoneRecord("BVSourceDevice", ck::RecordID("device", QuotaSameAccountSyncV2CloudZoneService::zoneID()));
    (void)privateDatabase().save(zoneRecord);
    QuotaSourceSnapshotStore(configuration)
        .upsert(QuotaSnapshot(1, fixedNow, std::nullopt, {}), std::string("token-a"), QuotaSourceSyncChannel::pairing);
    // A side connection holds the source-snapshot database open with rows in its log.
    auto side = platform::sqlite::Connection::open(containerA / "quota-source-snapshots.sqlite");
    side.execute("PRAGMA wal_autocheckpoint=0");
    side.execute("INSERT INTO source_snapshots (id, source_name, channel, received_at, snapshot_data) "
                 "VALUES ('side', 'Side', 'iCloud', 0, x'00')");
    ASSERT_GT(fs::file_size(containerA / "quota-source-snapshots.sqlite-wal"), 0u);

    const auto result = service().run(true);
    EXPECT_EQ(result.cloudFailures, std::vector<std::string>{"token-m"});
    EXPECT_TRUE(result.sameAccountSyncV2ZoneReset);
    EXPECT_FALSE(recordExists("token-a"));
    EXPECT_FALSE(recordExists("token-a:hot"));
    EXPECT_TRUE(recordExists("token-m"));
    EXPECT_TRUE(privateDatabase().fetchZoneChanges(QuotaSameAccountSyncV2CloudZoneService::zoneID(), std::nullopt)
                    .changedRecords.empty());

    // A new store where the old database was reads empty and works.
    const QuotaSourceSnapshotStore fresh(configuration);
    EXPECT_TRUE(fresh.load().entries.empty());
    fresh.upsert(QuotaSnapshot(1, fixedNow, std::nullopt, {}), std::string("token-n"), QuotaSourceSyncChannel::pairing);
    EXPECT_EQ(fresh.load().entries.size(), 1u);

    useDevice(deviceB, "alice");
    platform::AccountKeyValueStore storeOfB;
    EXPECT_EQ(V2::cloudEpoch(storeOfB), result.sameAccountSyncV2Epoch);
    const auto adopted = V2::ensureBootstrapped(platform::UserDefaults::suite(configuration.appGroupID).get(),
                                                &storeOfB, fixedNow.addingTimeInterval(60), "0000");
    EXPECT_EQ(adopted.epoch, result.sameAccountSyncV2Epoch);

    useDevice(home.path(), "local");
}

}  // namespace quota_deep_reset_service_tests
} // namespace brinkvault
