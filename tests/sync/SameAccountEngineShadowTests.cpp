/*
 * Checks the engine shadow store: a JSON ledger file, kept in the "group.test.shadow" app group,
 * of the record saves and deletes still pending per sync epoch, along with status stamps. Every
 * record* call loads the file, changes it, restamps it and writes it back, then returns the new
 * state. Later calls and load() therefore see what earlier calls wrote. The manual clock, fixed at
 * 09:00, gives a file-less load its stamp. The tests cover missing files and unusable files, which
 * are set aside on the next write. They also check the exact keys and whole-second dates written,
 * deduplication and sorting of pending saves, and which entries each kind of success removes. The
 * rest covers counters, stored engine state bytes, filtering by epoch, a missing container, failed
 * writes, and the lock shared with the unlocked calls.
 */
#include <gtest/gtest.h>

#include "core/QuotaSnapshotStoreError.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/FileQuarantine.h"
#include "SameAccountSyncTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneService.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"

namespace brinkvault {
namespace same_account_engine_shadow_tests {

namespace ck = platform::cloudkit;
using testsupport::instant;
using Store = QuotaSameAccountSyncV2EngineShadowStore;
using Mode = QuotaSameAccountSyncV2EngineMode;
using Operation = QuotaSameAccountSyncV2EnginePendingChangeOperation;

// The record is placed in the V2 zone. epochField, when given, is stored as the text field
// "syncEpoch", which recordSentRecordZoneChangesSuccess matches on.
ck::Record recordOf(const std::string& type, const std::string& name, std::optional<std::string> epochField = std::nullopt) {
    ck::Record record(type, ck::RecordID(name, QuotaSameAccountSyncV2CloudZoneService::zoneID()));
    if (epochField) record.set("syncEpoch", *epochField);
    return record;
}

// Builds a ledger entry directly, for seeding through save(): it has no sourceID, the reason
// "seed", and `at` as both createdAt and updatedAt.
Store::PendingChange change(const std::string& epoch, Operation operation, const std::string& type,
                            const std::string& name, platform::Date at) {
    return Store::PendingChange{epoch, operation, type, name, std::nullopt, "seed", at, at};
}

class SameAccountEngineShadowTests : public testsupport::SameAccountLedgerTest<Store> {
protected:
    // The same group ID shows up later in the expected missing-container error and in the file
    // path.
    SameAccountEngineShadowTests() : SameAccountLedgerTest("group.test.shadow") {}

    // The names of the ledger's entries, in order, as "epoch/type/name/operation".
    static std::vector<std::string> names(const Store::State& state) {
        std::vector<std::string> result;
        for (const auto& pending : state.pendingChanges) {
            result.push_back(pending.syncEpoch + "/" + pending.recordType + "/" + pending.recordName + "/" +
                             std::string(toString(pending.operation)));
        }
        return result;
    }

    // A load with no file takes this 09:00 time as its stamp, as the first test expects.
    platform::ScopedManualClock clock{instant("2026-03-01T09:00:00Z")};
    // The 0.5 passed with t1 gives it a part second, and the tests expect it written and reloaded
    // as exactly 10:00:00.
    const platform::Date t1 = instant("2026-03-01T10:00:00Z", 0.5);
    const platform::Date t2 = instant("2026-03-01T11:00:00Z");
};

TEST_F(SameAccountEngineShadowTests, NoFileReadsAsAnEmptyManualLedger) {
    auto shadow = store();
    // With no file, load returns an empty state stamped at the clock's time, in manual mode, and
    // creates no file.
    EXPECT_EQ(shadow.load(), Store::State::empty(instant("2026-03-01T09:00:00Z")));
    EXPECT_EQ(shadow.load().mode, Mode::manual);
    EXPECT_TRUE(shadow.loadPendingRecordZoneChanges(std::nullopt).empty());
    EXPECT_EQ(shadow.loadStateSerialization(), std::nullopt);
    EXPECT_EQ(shadow.loadStateSerializationData(), std::nullopt);
    EXPECT_FALSE(platform::FileSystem::fileExists(fileURL()));
}

TEST_F(SameAccountEngineShadowTests, FileHoldsExactKeysWholeSecondDatesAndNoNulls) {
    auto shadow = store();
    (void)shadow.recordPendingSaves({recordOf("BVSnapshotHot", "snapshot-hot:1")}, "v2-e1", std::nullopt, "push", t1);
    const auto json = platform::JSONDecoder::parse(fileText());
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) {
        keys.push_back(key);
        EXPECT_FALSE(value.is_null()) << key;
    }
    // The top-level keys must come in this exact alphabetical order, and none of them may be null.
    EXPECT_EQ(keys, (std::vector<std::string>{"lastEventAt", "lastEventReason", "mode", "pendingChanges", "schemaVersion",
                                              "updatedAt", "zoneName"}));
    std::vector<std::string> entryKeys;
    for (const auto& [key, value] : json.at("pendingChanges").at(0).items()) entryKeys.push_back(key);
    // No sourceID was given: the key is left out.
    EXPECT_EQ(entryKeys, (std::vector<std::string>{"createdAt", "operation", "reason", "recordName", "recordType",
                                                   "syncEpoch", "updatedAt"}));
    // The first write moves the ledger from manual mode to ckSyncEngineShadow.
    EXPECT_EQ(json.at("mode"), "ckSyncEngineShadow");
    // t1 carries half a second, but the file stores it as a whole second.
    EXPECT_EQ(json.at("updatedAt"), "2026-03-01T10:00:00Z");
    EXPECT_EQ(json.at("pendingChanges").at(0).at("operation"), "saveRecord");
    EXPECT_EQ(shadow.load().pendingChanges.at(0).createdAt, instant("2026-03-01T10:00:00Z"));
}

TEST_F(SameAccountEngineShadowTests, UnusableFilesReadEmptyAndTheNextWriteSetsThemAside) {
    auto shadow = store();
    (void)shadow.recordPendingSaves({recordOf("BVSnapshotHot", "snapshot-hot:1")}, "v2-e1", "mac", "push", t1);
    const std::string good = fileText();
    auto replace = [&](const std::string& from, const std::string& to) { return replaced(good, from, to); };
    // Each variant breaks one value of a valid file. The "no updatedAt" match depends on the
    // pretty-printer's " : " separator and two-space indent, and "fractional date" shows that a
    // part second in a stored date makes the file unusable.
    const std::pair<const char*, std::string> files[] = {
        {"unknown mode", replace("\"ckSyncEngineShadow\"", "\"turbo\"")},
        {"unknown operation", replace("\"saveRecord\"", "\"archiveRecord\"")},
        {"no updatedAt", replace("\"updatedAt\" : \"2026-03-01T10:00:00Z\",\n  \"zoneName\"", "\"zoneName\"")},
        {"fractional date", replace("\"lastEventAt\" : \"2026-03-01T10:00:00Z\"", "\"lastEventAt\" : \"2026-03-01T10:00:00.250Z\"")},
    };
    for (const auto& [label, text] : files) {
        SCOPED_TRACE(label);
        writeFile(text);
        // An unusable file loads as an empty ledger in manual mode.
        EXPECT_TRUE(shadow.load().pendingChanges.empty());
        EXPECT_EQ(shadow.load().mode, Mode::manual);
        // The clock moves on so that each round's write happens at a different clock time.
        clock.advance(1);
        // The next write sets the bad file aside and writes a fresh shadow state, with no pending
        // entries, in its place.
        const auto written = shadow.recordEvent("engine_event", t2);
        EXPECT_TRUE(written.pendingChanges.empty());
        EXPECT_EQ(written.lastEventReason, "engine_event");
        EXPECT_EQ(written.mode, Mode::ckSyncEngineShadow);
    }
    // After four rounds the number of copies kept is exactly the quarantine's keptCopies count.
    EXPECT_EQ(platform::FileQuarantine::copiesOf(fileURL()).size(), platform::FileQuarantine::keptCopies);
    const auto logged = observations();
    // Each unusable file logs exactly one store_quarantined observation, and nothing else is
    // logged.
    ASSERT_EQ(logged.size(), std::size(files));
    for (const auto& observation : logged) {
        EXPECT_EQ(observation.action, "store_quarantined");
        EXPECT_EQ(observation.details.at("store"), "engine_shadow");
    }
}

// Older values load exactly as stored, but any write through recordEvent restamps schema version
// 2, the V2 zone name and shadow mode, even when the old mode was primary.
TEST_F(SameAccountEngineShadowTests, OlderSchemaAndZoneReadAsTheyStandAndAreRestamped) {
    auto state = Store::State::empty(t1);
    state.schemaVersion = 1;
    state.zoneName = "OldZone";
    state.mode = Mode::ckSyncEnginePrimary;
    auto shadow = store();
    shadow.save(state);
    const auto loaded = shadow.load();
    EXPECT_EQ(loaded.schemaVersion, 1);
    EXPECT_EQ(loaded.zoneName, "OldZone");
    EXPECT_EQ(loaded.mode, Mode::ckSyncEnginePrimary);
    const auto written = shadow.recordEvent("engine_event", t2);
    EXPECT_EQ(written.schemaVersion, 2);
    EXPECT_EQ(written.zoneName, "BrinkvaultSameAccountV2");
    EXPECT_EQ(written.mode, Mode::ckSyncEngineShadow);
}

TEST_F(SameAccountEngineShadowTests, PendingSavesAreUniqueSortedAndRefreshed) {
    auto shadow = store();
    const auto hot = recordOf("BVSnapshotHot", "snapshot-hot:1");
    const auto device = recordOf("BVSourceDevice", "source:1");
    // hot is passed twice but gets one entry, and within an epoch the entries are sorted by record
    // type.
    auto state = shadow.recordPendingSaves({hot, device, hot}, "v2-e2", "mac", "push", t1);
    EXPECT_EQ(names(state), (std::vector<std::string>{"v2-e2/BVSnapshotHot/snapshot-hot:1/saveRecord",
                                                      "v2-e2/BVSourceDevice/source:1/saveRecord"}));
    // Same record, another epoch: a second entry, sorted by epoch.
    state = shadow.recordPendingSaves({hot}, "v2-e1", std::nullopt, "push", t1);
    // The entry for v2-e1 sorts ahead of both v2-e2 entries.
    EXPECT_EQ(state.pendingChanges.size(), 3u);
    EXPECT_EQ(state.pendingChanges[0].syncEpoch, "v2-e1");

    // Refreshed: createdAt and sourceID kept, updatedAt and reason moved.
    state = shadow.recordPendingSaves({hot}, "v2-e2", std::nullopt, "source_tombstone", t2);
    // The v2-e1 entry stays at index 0, so the refreshed hot entry for v2-e2 is at index 1.
    const auto refreshed = state.pendingChanges[1];
    EXPECT_EQ(refreshed.syncEpoch, "v2-e2");
    EXPECT_EQ(refreshed.createdAt, instant("2026-03-01T10:00:00Z"));
    EXPECT_EQ(refreshed.updatedAt, t2);
    EXPECT_EQ(refreshed.reason, "source_tombstone");
    // A missing sourceID keeps the stored one; the next call shows that a given sourceID replaces
    // it.
    EXPECT_EQ(refreshed.sourceID, "mac");
    state = shadow.recordPendingSaves({hot}, "v2-e2", "ipad", "push", t2);
    EXPECT_EQ(state.pendingChanges[1].sourceID, "ipad");
    EXPECT_EQ(state.lastEventReason, "push");
    // The entry's id joins epoch, operation, type and name with "|".
    EXPECT_EQ(refreshed.id(), "v2-e2|saveRecord|BVSnapshotHot|snapshot-hot:1");
}

TEST_F(SameAccountEngineShadowTests, EmptyPendingSavesStillStampAndSort) {
    auto unsorted = Store::State::empty(t1);
    unsorted.pendingChanges = {change("v2-e1", Operation::saveRecord, "B", "2", t1),
                               change("v2-e1", Operation::deleteRecord, "A", "9", t1),
                               change("v2-e1", Operation::saveRecord, "A", "9", t1)};
    auto shadow = store();
    shadow.save(unsorted);
    // An empty list of saves still writes the file, re-sorting the seeded entries and stamping the
    // event.
    const auto state = shadow.recordPendingSaves({}, "v2-e1", std::nullopt, "push", t2);
    // A save and a delete of one record keep their order: the operation is no sort key.
    EXPECT_EQ(names(state), (std::vector<std::string>{"v2-e1/A/9/deleteRecord", "v2-e1/A/9/saveRecord",
                                                      "v2-e1/B/2/saveRecord"}));
    // lastEventAt moves to t2 even though no entry was added.
    EXPECT_EQ(state.lastEventAt, t2);
}

TEST_F(SameAccountEngineShadowTests, SaveSuccessRemovesOnlyItsEpochsSaves) {
    auto seeded = Store::State::empty(t1);
    seeded.pendingChanges = {change("v2-e1", Operation::saveRecord, "BVSnapshotHot", "hot", t1),
                             change("v2-e1", Operation::deleteRecord, "BVSourceDevice", "device", t1),
                             change("v2-e0", Operation::saveRecord, "BVSourceDevice", "device", t1),
                             change("v2-e1", Operation::saveRecord, "BVSourceDevice", "device", t1)};
    seeded.lastErrorAt = t1;
    seeded.lastErrorMessage = "offline";
    auto shadow = store();
    shadow.save(seeded);

    const auto hot = recordOf("BVSnapshotHot", "hot");
    const auto device = recordOf("BVSourceDevice", "device");
    // Success removes only saves that match this epoch, type and name. The delete of the same
    // device record, and its save under v2-e0, both stay.
    auto state = shadow.recordSaveSuccess({hot, device}, "v2-e1", "push_saved", t2);
    EXPECT_EQ(names(state), (std::vector<std::string>{"v2-e1/BVSourceDevice/device/deleteRecord",
                                                      "v2-e0/BVSourceDevice/device/saveRecord"}));
    // The ledger is not empty afterwards, so the error stamps are kept.
    EXPECT_EQ(state.lastErrorMessage, "offline"); // entries are left: the stamps stay

    // A success reported under an epoch with no entries removes nothing.
    state = shadow.recordSaveSuccess({device}, "v2-e3", "push_saved", t2);
    EXPECT_EQ(state.pendingChanges.size(), 2u);
}

TEST_F(SameAccountEngineShadowTests, SuccessThatEmptiesTheLedgerClearsTheErrorStamps) {
    auto shadow = store();
    const auto hot = recordOf("BVSnapshotHot", "hot");
    (void)shadow.recordPendingSaves({hot}, "v2-e1", std::nullopt, "push", t1);
    // Recording an error sets the message from the exception text and leaves the pending entry in
    // place.
    auto state = shadow.recordError(std::runtime_error("quota exceeded"), "push_failed", t1);
    EXPECT_EQ(state.lastErrorMessage, "quota exceeded");
    EXPECT_EQ(state.pendingChanges.size(), 1u);
    // Removing the last entry clears both error stamps and keeps shadow mode.
    state = shadow.recordSaveSuccess({hot}, "v2-e1", "push_saved", t2);
    EXPECT_TRUE(state.pendingChanges.empty());
    EXPECT_FALSE(state.lastErrorAt.has_value());
    EXPECT_FALSE(state.lastErrorMessage.has_value());
    EXPECT_EQ(state.mode, Mode::ckSyncEngineShadow);

    // On an already empty ledger too.
    (void)shadow.recordError(std::runtime_error("again"), "push_failed", t2);
    // A success with empty lists on a ledger that is already empty also clears the stamps set just
    // before.
    state = shadow.recordSentRecordZoneChangesSuccess({}, {}, "sent", t2);
    EXPECT_FALSE(state.lastErrorAt.has_value());
}

TEST_F(SameAccountEngineShadowTests, SentChangesMatchSavesByTheirEpochFieldAndDeletesByName) {
    auto seeded = Store::State::empty(t1);
    seeded.pendingChanges = {change("v2-e1", Operation::saveRecord, "BVSnapshotHot", "hot", t1),
                             change("v2-e1", Operation::saveRecord, "BVSourceDevice", "device", t1),
                             change("v2-e0", Operation::deleteRecord, "BVSessionDescriptor", "gone", t1),
                             change("v2-e1", Operation::deleteRecord, "BVTranscriptBundle", "gone", t1),
                             change("v2-e1", Operation::saveRecord, "BVSessionDescriptor", "gone", t1)};
    auto shadow = store();
    shadow.save(seeded);
    // The hot record's "syncEpoch" field restricts the match to v2-e1. The deleted ID is in
    // another zone but still matches by name, removing the "gone" deletes in both v2-e0 and v2-e1.
    const auto state = shadow.recordSentRecordZoneChangesSuccess(
        {recordOf("BVSnapshotHot", "hot", "v2-e1"), recordOf("BVSourceDevice", "device")},
        {ck::RecordID("gone", ck::ZoneID("SomeOtherZone"))}, "sent", t2);
    // The device record carries no epoch field; the deleted name takes every delete, never a save.
    EXPECT_EQ(names(state), (std::vector<std::string>{"v2-e1/BVSourceDevice/device/saveRecord",
                                                      "v2-e1/BVSessionDescriptor/gone/saveRecord"}));

    // An epoch field that is not text counts as missing.
    auto numeric = recordOf("BVSourceDevice", "device");
    // The numeric "syncEpoch" here should match nothing.
    numeric.set("syncEpoch", 7);
    // So both remaining entries are still there.
    EXPECT_EQ(shadow.recordSentRecordZoneChangesSuccess({numeric}, {}, "sent", t2).pendingChanges.size(), 2u);
}

TEST_F(SameAccountEngineShadowTests, StampOperations) {
    auto shadow = store();
    // Each provider miss adds one to the count and replaces the last type, name and time.
    auto state = shadow.recordRecordProviderMiss("provider", "BVSnapshotHot", "hot", t1);
    EXPECT_EQ(state.recordProviderMissCount, 1);
    state = shadow.recordRecordProviderMiss("provider", "BVSourceDevice", "device", t2);
    EXPECT_EQ(state.recordProviderMissCount, 2);
    EXPECT_EQ(state.lastRecordProviderMissRecordName, "device");
    EXPECT_EQ(state.lastRecordProviderMissAt, t2);

    state = shadow.recordDryRun(3, 3, {}, "diagnostics", "dry_run", t2);
    // Equal counts of 3 and 3 with no names give a missing count of 0.
    EXPECT_EQ(state.lastDryRunMissingRecordCount, 0);
    EXPECT_EQ(state.lastDryRunMissingRecordNames, std::vector<std::string>{});
    // The empty names list is written as a pretty-printed empty array, not left out.
    EXPECT_NE(fileText().find("\"lastDryRunMissingRecordNames\" : [\n\n  ]"), std::string::npos) << fileText();
    state = shadow.recordDryRun(3, 1, {"b", "a"}, "diagnostics", "dry_run", t2);
    EXPECT_EQ(state.lastDryRunMissingRecordCount, 2);
    // The names are kept in the order given, not sorted.
    EXPECT_EQ(state.lastDryRunMissingRecordNames, (std::vector<std::string>{"b", "a"}));

    state = shadow.recordHarnessPrime(true, 4, 2, false, "harness", "prime", t2);
    EXPECT_EQ(state.lastHarnessPrimeDidCreateHarness, true);
    EXPECT_EQ(state.lastHarnessPrimePendingChangeCount, 4);
    EXPECT_EQ(state.lastHarnessPrimeSeededPendingRecordZoneChangeCount, 2);
    EXPECT_EQ(state.lastHarnessPrimeStateSerializationPresent, false);
    EXPECT_EQ(state.lastHarnessPrimeCaller, "harness");
    // Reloading gives back exactly the returned state, so every stamp written above was saved.
    EXPECT_EQ(shadow.load(), state);
}

TEST_F(SameAccountEngineShadowTests, StateSerialization) {
    auto shadow = store();
    // Empty bytes are stored and format version 1 is stamped, but this counts as having no
    // serialization, and the data loader returns none.
    auto state = shadow.recordStateSerializationData({}, "engine_state", t1);
    EXPECT_EQ(state.ckSyncEngineStateSerializationData, platform::Data{});
    EXPECT_FALSE(state.hasCKSyncEngineStateSerialization());
    EXPECT_EQ(state.stateSerializationFormatVersion, 1);
    EXPECT_EQ(shadow.loadStateSerializationData(), std::nullopt);

    // The byte 250 checks that values above 127 survive the round trip through the file.
    const ck::SyncEngineStateSerialization serialization{platform::Data{1, 2, 3, 250}};
    state = shadow.recordStateSerialization(serialization, "engine_state", t2);
    EXPECT_TRUE(state.hasCKSyncEngineStateSerialization());
    EXPECT_EQ(shadow.loadStateSerialization(), serialization);

    // Bytes that are not a serialization load as none.
    (void)shadow.recordStateSerializationData(platform::dataFromString("not json"), "engine_state", t2);
    // The bytes are kept, but the typed loader cannot parse them and returns none, while the raw
    // loader returns them unchanged.
    EXPECT_EQ(shadow.loadStateSerialization(), std::nullopt);
    EXPECT_EQ(shadow.loadStateSerializationData(), platform::dataFromString("not json"));
    EXPECT_NE(fileText().find("\"bm90IGpzb24=\""), std::string::npos); // Base64 with padding
}

TEST_F(SameAccountEngineShadowTests, PendingRecordZoneChangesByEpoch) {
    auto seeded = Store::State::empty(t1);
    seeded.pendingChanges = {change("v2-e2", Operation::saveRecord, "BVSnapshotHot", "hot", t1),
                             change("v2-e1", Operation::deleteRecord, "BVSourceDevice", "device", t1)};
    auto shadow = store();
    shadow.save(seeded);
    const auto zone = QuotaSameAccountSyncV2CloudZoneService::zoneID();
    // The changes come back in ledger order, as saved rather than re-sorted by epoch, with each ID
    // placed in the V2 zone.
    EXPECT_EQ(shadow.loadPendingRecordZoneChanges(std::nullopt),
              (std::vector<ck::PendingRecordZoneChange>{ck::PendingRecordZoneChange::save(ck::RecordID("hot", zone)),
                                                        ck::PendingRecordZoneChange::deleteRecord(ck::RecordID("device", zone))}));
    // Passing an epoch keeps only that epoch's entries, and an unknown epoch yields nothing.
    EXPECT_EQ(shadow.loadPendingRecordZoneChanges("v2-e1").size(), 1u);
    EXPECT_TRUE(shadow.loadPendingRecordZoneChanges("v2-e9").empty());
}

TEST_F(SameAccountEngineShadowTests, WithoutAContainerWritesFailAndLeaveNoFile) {
    // With no container, every write, including save and clear, throws missingAppGroupContainer
    // naming the group, while reads still give empty results.
    fileManager->setHasNoContainer();
    auto shadow = store();
    const std::vector<std::function<void()>> writes{
        [&] { (void)shadow.recordPendingSaves({recordOf("T", "n")}, "e", std::nullopt, "push", t1); },
        [&] { (void)shadow.recordSaveSuccess({}, "e", "push", t1); },
        [&] { (void)shadow.recordError(std::runtime_error("x"), "push", t1); },
        [&] { (void)shadow.recordSentRecordZoneChangesSuccess({}, {}, "sent", t1); },
        [&] { (void)shadow.recordEvent("event", t1); },
        [&] { (void)shadow.recordRecordProviderMiss("r", "T", "n", t1); },
        [&] { (void)shadow.recordStateSerialization({}, "state", t1); },
        [&] { (void)shadow.recordStateSerializationData({}, "state", t1); },
        [&] { (void)shadow.recordHarnessPrime(true, 0, 0, false, "c", "r", t1); },
        [&] { (void)shadow.recordDryRun(0, 0, {}, "c", "r", t1); },
        [&] { shadow.save(Store::State::empty(t1)); },
        [&] { shadow.clear(); },
    };
    for (const auto& write : writes) {
        try {
            write();
            ADD_FAILURE() << "no error";
        } catch (const QuotaSnapshotStoreError& error) {
            EXPECT_EQ(error, QuotaSnapshotStoreError::missingAppGroupContainer("group.test.shadow"));
        }
    }
    EXPECT_TRUE(shadow.load().pendingChanges.empty());
    EXPECT_TRUE(shadow.loadPendingRecordZoneChanges(std::nullopt).empty());
    // The file is absent from the place it would have been written.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "GroupContainers" / "group.test.shadow" / Store::defaultFilename));
}

TEST_F(SameAccountEngineShadowTests, FailedWriteKeepsTheFileAndClearRemovesIt) {
    auto shadow = store();
    (void)shadow.recordPendingSaves({recordOf("BVSnapshotHot", "hot")}, "v2-e1", std::nullopt, "push", t1);
    const std::string before = fileText();
    // An atomic write that fails throws FileError and leaves the earlier file text exactly as it
    // was.
    fileManager->fail(platform::FileManagerOperation::writeAtomically);
    EXPECT_THROW((void)shadow.recordPendingSaves({recordOf("BVSnapshotHot", "warm")}, "v2-e1", std::nullopt, "push", t2),
                 platform::FileError);
    fileManager->fail(platform::FileManagerOperation::writeAtomically, false);
    EXPECT_EQ(fileText(), before);

    fileManager->fail(platform::FileManagerOperation::removeItem);
    // If removing the file fails, clear() throws and the file stays.
    EXPECT_THROW(shadow.clear(), platform::FileError);
    fileManager->fail(platform::FileManagerOperation::removeItem, false);
    {
        // The epoch migration's way: its own hold of the lock, then the unlocked clear.
        const std::lock_guard guard(Store::lock());
        // clearUnlocked and loadUnlocked do not take the lock themselves, so the caller holds
        // Store::lock() around them.
        shadow.clearUnlocked();
        EXPECT_TRUE(shadow.loadUnlocked().pendingChanges.empty());
    }
    EXPECT_FALSE(platform::FileSystem::fileExists(fileURL()));
    // Clearing when there is no file succeeds without error.
    shadow.clear(); // nothing left: success
}

}  // namespace same_account_engine_shadow_tests
} // namespace brinkvault
