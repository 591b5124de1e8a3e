/*
 * Tests the record provider the shadow engine asks for each record it sends. For an asked name the
 * provider reads the ledger and takes the last pending save with that name. It hands every pending
 * save to an authority loader and rebuilds the record with the codec's makers, preferring a
 * tombstone an outbox owes under the same epoch. When it cannot, it returns nothing, logs one
 * observation and stamps a miss count and the last miss into the ledger. A failed stamp still
 * logs, a throwing loader ends as a failed miss, nothing is cached and the shadow lock is free
 * while loading. Two short tests cover the static provider's keying and the shadow error's text
 * and equality.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileManager.h"
#include "SameAccountRecordTestSupport.h"
#include "SameAccountSyncTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineShadowError.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineStaticRecordProvider.h"
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {
namespace same_account_shadow_provider_tests {

namespace ck = platform::cloudkit;
using namespace testsupport;
using Codec = QuotaSameAccountSyncV2RecordCodec;
using Provider = QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider;
using Authority = QuotaSameAccountSyncV2CKSyncEngineRecordAuthority;
using PendingChange = QuotaSameAccountSyncV2EnginePendingChange;
using Operation = QuotaSameAccountSyncV2EnginePendingChangeOperation;
using ShadowStore = QuotaSameAccountSyncV2EngineShadowStore;

// The usual epoch of pending changes and of the records built from them.
const std::string epoch = recordEpoch;
// A second epoch for entries that must not match the pending change.
const std::string otherEpoch = "v2-1772366400000-other";

// Hands out whatever authority the test set, and keeps every list of changes it was given.
class FixedAuthorityLoader : public QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading {
public:
    // Keeps every list it is given, so tests can check which changes the provider passed and how
    // many loads it made.
    Authority loadAuthority(const std::vector<PendingChange>& pendingChanges) const override {
        asked.push_back(pendingChanges);
        return authority;
    }

    Authority authority;
    // Mutable because loadAuthority is const.
    mutable std::vector<std::vector<PendingChange>> asked;
};

// The source ID becomes the pending change's filter; the times are fixed since the provider does
// not read them.
PendingChange pending(const std::string& syncEpoch, const std::string_view type, const std::string& name,
                      std::optional<std::string> sourceID = std::nullopt, Operation operation = Operation::saveRecord) {
    const auto at = instant("2026-03-01T09:00:00Z");
    return PendingChange{syncEpoch, operation, std::string(type), name, std::move(sourceID), "seed", at, at};
}

// The source-removal case expects a tombstone carrying this entry's "Studio" name and its
// updatedAt.
QuotaSameAccountSyncV2PushOutboxEntry outboxEntry(const std::string& syncEpoch, const std::string& sourceID) {
    QuotaSameAccountSyncV2PushOutboxEntry entry;
    entry.syncEpoch = syncEpoch;
    entry.sourceID = sourceID;
    entry.sourceName = "Studio";
    entry.createdAt = instant("2026-03-01T07:00:00Z");
    entry.updatedAt = instant("2026-03-01T07:30:00Z");
    return entry;
}

// Marks the studio source for removal under the given epoch.
QuotaSameAccountSyncV2PushOutboxEntry removalEntry(const std::string& syncEpoch) {
    auto entry = outboxEntry(syncEpoch, "mac-studio");
    entry.pendingSourceRemoval = true;
    return entry;
}

// Row IDs are "source|session" texts; the provider trims each side of the bar and skips texts
// without one.
QuotaSameAccountSyncV2PushOutboxEntry descriptorTombstoneEntry(const std::string& syncEpoch, std::vector<std::string> rowIDs) {
    auto entry = outboxEntry(syncEpoch, "mac-studio");
    entry.pendingDescriptorTombstoneIDs = std::move(rowIDs);
    return entry;
}

// Every notify entry uses envelope ID "Env-42", so epoch and operation decide which entry the
// provider uses.
QuotaSameAccountSyncV2NotifyOutboxEntry notifyEntry(const std::string& syncEpoch, QuotaSameAccountSyncV2NotifyOutboxOperation operation,
                                                    std::optional<QuotaNotifyEnvelope> envelope) {
    QuotaSameAccountSyncV2NotifyOutboxEntry entry;
    entry.syncEpoch = syncEpoch;
    entry.operation = operation;
    entry.envelopeID = "Env-42";
    entry.envelope = std::move(envelope);
    entry.createdAt = instant("2026-03-01T08:00:00Z");
    entry.updatedAt = instant("2026-03-01T08:05:00Z");
    return entry;
}

// A second source, so that every lookup has to pick the right one.
QuotaSourceSnapshotRecord miniRecord() { return snapshotRecord(std::string("mac-mini"), "Mini", std::nullopt); }

// Record names the provider is asked for, made by the same codec, so a case's name and its
// expected record agree.
const std::string deviceName = Codec::sourceDeviceRecordID("mac-studio").recordName;
const std::string hotName = Codec::hotSnapshotRecordID("mac-studio").recordName;
const std::string descriptorName = Codec::sessionDescriptorRecordID("mac-studio", "session-7").recordName;
const std::string transcriptName = Codec::transcriptBundleRecordID("mac-studio", "session-7").recordName;
const std::string notifyName = Codec::notifyEventRecordID("Env-42").recordName;

// Asks in the codec's own zone, although the provider matches on the name alone.
ck::RecordID askedID(const std::string& name) { return ck::RecordID(name, Codec::zoneID()); }

class SameAccountShadowProviderTests : public SameAccountSyncTest {
protected:
    SameAccountShadowProviderTests() { configuration.appGroupID = "group.test.shadowprovider"; }

    // The failing file manager lets a test make the ledger's writes fail or its container
    // disappear.
    ShadowStore shadowStore() { return ShadowStore(configuration, fileManager); }
    // A fresh provider on each call over the shared loader, so a case's authority is what the
    // loader returns.
    Provider provider() { return Provider(configuration, shadowStore(), loader); }
    // A ledger holding exactly these changes, in this order, and no miss stamp.
    void writeLedger(std::vector<PendingChange> changes) {
        // Starts from an empty state, which also clears any miss stamp left by an earlier case.
        auto state = ShadowStore::State::empty(clock.now());
        state.pendingChanges = std::move(changes);
        shadowStore().save(state);
    }

    // Everything at hand for the mac-studio source and session-7 under `epoch`.
    static Authority fullAuthority() {
        // mac-mini's entries come first, so a lookup that took the first entry would return the
        // wrong source.
        Authority authority;
        authority.sourceRecords = {miniRecord(), snapshotRecord()};
        auto otherDescriptor = recordDescriptor();
        otherDescriptor.sourceID = "mac-mini";
        authority.sessionDescriptors = {otherDescriptor, recordDescriptor()};
        authority.transcriptBundles = {recordBundle()};
        return authority;
    }

    QuotaSyncConfiguration configuration;
    std::shared_ptr<platform::FailingFileManager> fileManager = std::make_shared<platform::FailingFileManager>();
    std::shared_ptr<FixedAuthorityLoader> loader = std::make_shared<FixedAuthorityLoader>();
    platform::ScopedManualClock clock{instant("2026-03-01T12:00:00Z")};
};

// One asked record: the ledger, the local data, and either the record the makers build or
// the miss (reason, reported type, "error" detail) it must end in.
struct ProviderCase {
    const char* label;
    std::vector<PendingChange> ledger;
    Authority authority;
    std::string askedName;
    std::optional<ck::Record> expected;
    std::string missReason;
    // "-" when the ledger has no pending save for the name.
    std::string missType;
    // Set only for a failed miss, where it becomes the "error" detail.
    std::optional<std::string> missError;
};

TEST_F(SameAccountShadowProviderTests, RebuildsEachRecordFromTheLocalDataOrRecordsWhyNot) {
    using Op = QuotaSameAccountSyncV2NotifyOutboxOperation;
    namespace Type = QuotaSameAccountSyncV2::RecordType;
    const std::string noRecord = std::string(Provider::missingAuthorityRecordReason);
    const std::string noChange = std::string(Provider::missingPendingChangeReason);
    const std::string failed = std::string(Provider::failedReason);
    // An owed descriptor tombstone is stamped with the time of the call, here now.
    const auto now = clock.now();

    // A live outbox entry comes before the removal for the same source; the removal's epoch
    // decides whether it wins.
    auto withRemoval = [](const std::string& removalEpoch) {
        auto authority = fullAuthority();
        authority.pushOutboxEntries = {outboxEntry(epoch, "mac-studio"), removalEntry(removalEpoch)};
        return authority;
    };
    auto withRowIDs = [](std::vector<std::string> rowIDs, const std::string& outboxEpoch) {
        auto authority = fullAuthority();
        authority.pushOutboxEntries = {descriptorTombstoneEntry(outboxEpoch, std::move(rowIDs))};
        return authority;
    };
    // The first entry is an upsert with the same envelope ID under otherEpoch, so matching must
    // also check the epoch.
    auto withNotify = [](QuotaSameAccountSyncV2NotifyOutboxEntry entry) {
        Authority authority;
        authority.notifyOutboxEntries = {notifyEntry(otherEpoch, Op::upsert, recordEnvelope()), std::move(entry)};
        return authority;
    };
    auto tombstoneWithTimes = notifyEntry(epoch, Op::tombstone, std::nullopt);
    // With tombstoneUpdatedAt set, the tombstone takes it as its update time and keeps the entry's
    // createdAt.
    tombstoneWithTimes.tombstoneUpdatedAt = instant("2026-03-01T08:10:00Z");
    auto blankEnvelope = recordEnvelope();
    blankEnvelope.id = "  ";
    auto blankNotify = notifyEntry(epoch, Op::upsert, blankEnvelope);
    // Both the envelope ID and the entry ID are blank, so the lookup finds the entry and the maker
    // refuses it.
    blankNotify.envelopeID = "  ";
    Authority blankNotifyAuthority;
    blankNotifyAuthority.notifyOutboxEntries = {blankNotify};

    // Record names trim their IDs, the filter compares the stored text as it is.
    Authority paddedDescriptor;
    paddedDescriptor.sessionDescriptors = {recordDescriptor()};
    paddedDescriptor.sessionDescriptors.front().sourceID = " mac-studio ";

    // The filter is the pending change's source ID, trimmed and ignored when blank. A removal or
    // tombstone owed under the pending change's own epoch beats the live record; one under another
    // epoch does not. A cases with a record expect no log and no stamp, the rest one miss.
    const ProviderCase cases[] = {
        {"empty ledger", {}, fullAuthority(), hotName, std::nullopt, noChange, "-", std::nullopt},
        {"only a pending delete", {pending(epoch, Type::snapshotHot, hotName, std::nullopt, Operation::deleteRecord)},
         fullAuthority(), hotName, std::nullopt, noChange, "-", std::nullopt},
        {"live source device", {pending(epoch, Type::sourceDevice, deviceName, "mac-studio")}, withRemoval(otherEpoch),
         deviceName, Codec::makeSourceDeviceRecord(snapshotRecord(), epoch, std::nullopt, "mac", false), "", "", {}},
        {"source removal under the same epoch beats a live record",
         {pending(epoch, Type::sourceDevice, deviceName, "mac-studio")}, withRemoval(epoch), deviceName,
         Codec::makeSourceDeviceTombstoneRecord("mac-studio", std::string("Studio"), epoch, "mac",
                                                instant("2026-03-01T07:30:00Z")),
         "", "", {}},
        {"hot snapshot, filter with surrounding blanks", {pending(epoch, Type::snapshotHot, hotName, "  mac-studio\n")},
         fullAuthority(), hotName, Codec::makeHotSnapshotRecord(snapshotRecord(), epoch), "", "", {}},
        {"filter naming another source", {pending(epoch, Type::snapshotHot, hotName, "mac-mini")}, fullAuthority(),
         hotName, std::nullopt, noRecord, "BVSnapshotHot", std::nullopt},
        {"blank filter applies none", {pending(epoch, Type::snapshotHot, hotName, " \t ")}, fullAuthority(), hotName,
         Codec::makeHotSnapshotRecord(snapshotRecord(), epoch), "", "", {}},
        {"later duplicate in another epoch wins",
         {pending(otherEpoch, Type::snapshotHot, hotName), pending(epoch, Type::snapshotHot, hotName)}, fullAuthority(),
         hotName, Codec::makeHotSnapshotRecord(snapshotRecord(), epoch), "", "", {}},
        {"no local data at all", {pending(epoch, Type::snapshotHot, hotName)}, Authority{}, hotName, std::nullopt,
         noRecord, "BVSnapshotHot", std::nullopt},
        {"live descriptor", {pending(epoch, Type::sessionDescriptor, descriptorName)},
         withRowIDs({"mac-studio|session-7"}, otherEpoch), descriptorName,
         Codec::makeSessionDescriptorRecord(recordDescriptor(), epoch, false), "", "", {}},
        {"owed descriptor tombstone beats a live descriptor", {pending(epoch, Type::sessionDescriptor, descriptorName)},
         withRowIDs({"no-bar", "mac-studio|other", " mac-studio | session-7 "}, epoch), descriptorName,
         Codec::makeSessionDescriptorTombstoneRecord(" mac-studio | session-7 ", epoch, now), "", "", {}},
        {"filter against a descriptor stored with blanks", {pending(epoch, Type::sessionDescriptor, descriptorName, "mac-studio")},
         paddedDescriptor, descriptorName, std::nullopt, noRecord, "BVSessionDescriptor", std::nullopt},
        {"transcript", {pending(epoch, Type::transcriptBundle, transcriptName)}, fullAuthority(), transcriptName,
         Codec::makeTranscriptBundleRecord(recordBundle(), epoch, false), "", "", {}},
        {"notify upsert, filter ignored", {pending(epoch, Type::notifyEvent, notifyName, "mac-mini")},
         withNotify(notifyEntry(epoch, Op::upsert, recordEnvelope())), notifyName,
         Codec::makeNotifyEventRecord(recordEnvelope(), epoch, false), "", "", {}},
        {"notify tombstone takes its own times, else the entry's", {pending(epoch, Type::notifyEvent, notifyName)},
         withNotify(tombstoneWithTimes), notifyName,
         Codec::makeNotifyEventTombstoneRecord("Env-42", epoch, instant("2026-03-01T08:00:00Z"),
                                               instant("2026-03-01T08:10:00Z")),
         "", "", {}},
        {"notify upsert without its envelope", {pending(epoch, Type::notifyEvent, notifyName)},
         withNotify(notifyEntry(epoch, Op::upsert, std::nullopt)), notifyName, std::nullopt, failed, "BVNotifyEvent",
         "missingField(\"notifyOutbox.envelope\")"},
        {"notify entry only under another epoch", {pending(epoch, Type::notifyEvent, notifyName)},
         withNotify(notifyEntry("v2-third", Op::upsert, recordEnvelope())), notifyName, std::nullopt, noRecord,
         "BVNotifyEvent", std::nullopt},
        {"maker refuses a blank envelope ID",
         {pending(epoch, Type::notifyEvent, Codec::notifyEventRecordID("  ").recordName)}, blankNotifyAuthority,
         Codec::notifyEventRecordID("  ").recordName, std::nullopt, failed, "BVNotifyEvent", "emptyEnvelopeID"},
        {"record type outside the five", {pending(epoch, "BVSyncManifest", hotName)}, fullAuthority(), hotName,
         std::nullopt, noRecord, "BVSyncManifest", std::nullopt},
    };

    // Each case rewrites the ledger and the authority, so nothing carries over between cases.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        writeLedger(testCase.ledger);
        loader->authority = testCase.authority;
        // Observations are counted before the call, since earlier cases have already logged.
        const auto before = observations().size();

        const auto built = provider().record(askedID(testCase.askedName));

        const auto logged = observations();
        const auto stamped = shadowStore().load();
        // A built record logs nothing and leaves the ledger without a miss count.
        if (testCase.expected) {
            ASSERT_TRUE(built.has_value());
            EXPECT_EQ(dumpRecord(*built), dumpRecord(*testCase.expected));
            EXPECT_EQ(logged.size(), before);
            EXPECT_EQ(stamped.recordProviderMissCount, std::nullopt);
            continue;
        }
        EXPECT_EQ(built, std::nullopt);
        ASSERT_EQ(logged.size(), before + 1);
        // The details always hold the name and reported type; "error" is added only for a failed
        // miss.
        std::map<std::string, std::string> details{{"recordName", testCase.askedName}, {"recordType", testCase.missType}};
        if (testCase.missError) details["error"] = *testCase.missError;
        EXPECT_EQ(logged.back().component, "same_account_sync_v2");
        EXPECT_EQ(logged.back().action, testCase.missReason);
        EXPECT_EQ(logged.back().caller, "cksyncengine.record_provider");
        EXPECT_EQ(logged.back().details, details);
        // The count is 1 because writeLedger reset the state before this case.
        EXPECT_EQ(stamped.recordProviderMissCount, 1);
        EXPECT_EQ(stamped.lastRecordProviderMissReason, testCase.missReason);
        EXPECT_EQ(stamped.lastRecordProviderMissRecordType, testCase.missType);
        EXPECT_EQ(stamped.lastRecordProviderMissRecordName, testCase.askedName);
        EXPECT_EQ(stamped.lastEventReason, testCase.missReason);
        EXPECT_EQ(stamped.lastRecordProviderMissAt, clock.now());
    }
}

TEST_F(SameAccountShadowProviderTests, MatchesByRecordNameAloneAndHandsTheLoaderEveryPendingSave) {
    namespace Type = QuotaSameAccountSyncV2::RecordType;
    // A delete and a save share the hot snapshot's name; only saves count as pending saves.
    const std::vector<PendingChange> ledger = {
        pending(epoch, Type::sessionDescriptor, descriptorName, "mac-studio"),
        pending(epoch, Type::snapshotHot, hotName, std::nullopt, Operation::deleteRecord),
        pending(epoch, Type::snapshotHot, hotName),
    };
    writeLedger(ledger);
    loader->authority = fullAuthority();

    // Another zone and owner: the ledger entry still answers for the name.
    const auto built = provider().record(ck::RecordID(hotName, ck::ZoneID("ElsewhereZone", "_someone")));

    // The foreign zone and owner do not matter: the ledger's entry answers for the name.
    ASSERT_TRUE(built.has_value());
    // The rebuilt record is placed in the codec's zone, not the asked one.
    EXPECT_EQ(built->recordID().zoneID, Codec::zoneID());
    ASSERT_EQ(loader->asked.size(), 1u);
    // The loader gets the pending saves of every record, not just the asked one, and never the
    // delete.
    EXPECT_EQ(loader->asked.at(0), (std::vector<PendingChange>{ledger.at(0), ledger.at(2)}));
}

TEST_F(SameAccountShadowProviderTests, CachesNothingBetweenCalls) {
    writeLedger({pending(epoch, QuotaSameAccountSyncV2::RecordType::sessionDescriptor, descriptorName)});
    loader->authority = fullAuthority();
    // One provider value is reused across every call below.
    const auto live = provider();
    const auto first = live.record(askedID(descriptorName));

    // Local data and ledger both change under the same provider value.
    loader->authority.pushOutboxEntries = {descriptorTombstoneEntry(epoch, {"mac-studio|session-7"})};
    // The push outbox now owes a tombstone for the descriptor under the same epoch.
    const auto tombstone = live.record(askedID(descriptorName));
    // Ninety seconds later the same call builds a new tombstone with the new time.
    clock.advance(90);
    const auto laterTombstone = live.record(askedID(descriptorName));
    // With the ledger empty, the name becomes a missing pending change.
    writeLedger({});
    const auto afterSend = live.record(askedID(descriptorName));

    ASSERT_TRUE(first && tombstone && laterTombstone);
    EXPECT_FALSE(Codec::flagValue(*first, "isTombstoned"));
    EXPECT_TRUE(Codec::flagValue(*tombstone, "isTombstoned"));
    // Each tombstone is made afresh, stamped with the time of its call.
    EXPECT_EQ(*tombstone->get("updatedAt")->asDate(), instant("2026-03-01T12:00:00Z"));
    EXPECT_EQ(*laterTombstone->get("updatedAt")->asDate(), instant("2026-03-01T12:01:30Z"));
    EXPECT_EQ(afterSend, std::nullopt);
    // Three loads, because the call after the ledger empties never reaches the loader.
    EXPECT_EQ(loader->asked.size(), 3u);
}

TEST_F(SameAccountShadowProviderTests, EachMissRaisesTheCountAndKeepsTheLastOne) {
    // The loader's authority is left empty, so the first call misses for lack of local data.
    writeLedger({pending(epoch, QuotaSameAccountSyncV2::RecordType::snapshotHot, hotName)});
    const auto shadowProvider = provider();
    (void)shadowProvider.record(askedID(hotName));
    clock.advance(5);
    (void)shadowProvider.record(askedID("unknown:name"));

    const auto stamped = shadowStore().load();
    // Both misses are counted, and the last-miss fields come from the second one.
    EXPECT_EQ(stamped.recordProviderMissCount, 2);
    EXPECT_EQ(stamped.lastRecordProviderMissReason, "cksyncengine_record_provider_missing_pending_change");
    EXPECT_EQ(stamped.lastRecordProviderMissRecordType, "-");
    EXPECT_EQ(stamped.lastRecordProviderMissRecordName, "unknown:name");
    EXPECT_EQ(stamped.lastRecordProviderMissAt, instant("2026-03-01T12:00:05Z"));
    // Stamping a miss leaves the pending changes as they were.
    EXPECT_EQ(stamped.pendingChanges.size(), 1u);
}

TEST_F(SameAccountShadowProviderTests, AMissThatCannotBeStampedStillReachesTheLog) {
    writeLedger({});
    // Atomic writes fail, so the miss stamp cannot be saved.
    fileManager->fail(platform::FileManagerOperation::writeAtomically);

    // The failed stamp is not thrown: the call still returns nullopt.
    EXPECT_EQ(provider().record(askedID(hotName)), std::nullopt);

    EXPECT_EQ(observedActions(), (std::vector<std::string>{"cksyncengine_record_provider_missing_pending_change"}));
    EXPECT_EQ(shadowStore().load().recordProviderMissCount, std::nullopt);
}

TEST_F(SameAccountShadowProviderTests, AnUnreadableLedgerIsAnEmptyOne) {
    // With no container the ledger reads as empty, so the call misses for a missing pending change
    // without asking the loader.
    fileManager->setHasNoContainer();
    EXPECT_EQ(provider().record(askedID(hotName)), std::nullopt);
    EXPECT_EQ(observedActions(), (std::vector<std::string>{"cksyncengine_record_provider_missing_pending_change"}));
    EXPECT_TRUE(loader->asked.empty());
}

// A loader that breaks its promise never to throw still cannot fail the engine's batch.
class ThrowingAuthorityLoader : public QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading {
public:
    Authority loadAuthority(const std::vector<PendingChange>&) const override {
        throw std::runtime_error("catalog went away");
    }
};

TEST_F(SameAccountShadowProviderTests, ALoaderThatThrowsEndsAsAFailedMiss) {
    writeLedger({pending(epoch, QuotaSameAccountSyncV2::RecordType::snapshotHot, hotName)});
    const Provider throwing(configuration, shadowStore(), std::make_shared<ThrowingAuthorityLoader>());
    EXPECT_EQ(throwing.record(askedID(hotName)), std::nullopt);
    const auto logged = observations();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged.at(0).action, "cksyncengine_record_provider_failed");
    // The exception's message becomes the "error" detail.
    EXPECT_EQ(logged.at(0).details.at("error"), "catalog went away");
}

// Checks from another thread, while the authority loads, whether the shadow lock is free.
class LockProbingLoader : public QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading {
public:
    // The probe runs on its own thread and is joined before returning, so it tests the lock as
    // another caller would meet it during the load.
    Authority loadAuthority(const std::vector<PendingChange>&) const override {
        std::thread([this] {
            if (ShadowStore::lock().try_lock()) {
                lockWasFree = true;
                ShadowStore::lock().unlock();
            }
        }).join();
        return {};
    }

    // Mutable because it is set from the const loadAuthority.
    mutable bool lockWasFree = false;
};

TEST_F(SameAccountShadowProviderTests, TheShadowLockIsNotHeldWhileTheAuthorityLoads) {
    writeLedger({pending(epoch, QuotaSameAccountSyncV2::RecordType::snapshotHot, hotName)});
    const auto probe = std::make_shared<LockProbingLoader>();
    // The empty authority makes this a miss, whose stamp takes the lock only after the load has
    // finished.
    EXPECT_EQ(Provider(configuration, shadowStore(), probe).record(askedID(hotName)), std::nullopt);
    EXPECT_TRUE(probe->lockWasFree);
}

TEST(SameAccountShadowStaticProviderTests, KeysOnOwnerZoneAndNameAndTheLaterDuplicateWins) {
    const ck::ZoneID zone = Codec::zoneID();
    // Both records share owner, zone and name; the later one replaces the first in the map.
    auto first = ck::Record("BVSnapshotHot", ck::RecordID("hot:1", zone));
    first.set("syncEpoch", std::string("first"));
    auto second = ck::Record("BVSnapshotHot", ck::RecordID("hot:1", zone));
    second.set("syncEpoch", std::string("second"));
    const QuotaSameAccountSyncV2CKSyncEngineStaticRecordProvider provider({first, second});

    EXPECT_EQ(provider.recordsByKey().size(), 1u);
    // The key joins owner, zone name and record name with bars, and the default owner shows as
    // "__defaultOwner__".
    EXPECT_EQ(QuotaSameAccountSyncV2CKSyncEngineStaticRecordProvider::recordKey(ck::RecordID("hot:1", zone)),
              "__defaultOwner__|BrinkvaultSameAccountV2|hot:1");
    const struct {
        const char* label;
        ck::RecordID asked;
        std::optional<std::string> epochField;
    } cases[] = {
        {"same key", ck::RecordID("hot:1", zone), "second"},
        {"another zone", ck::RecordID("hot:1", ck::ZoneID("OtherZone")), std::nullopt},
        {"another owner", ck::RecordID("hot:1", ck::ZoneID(zone.zoneName, "_other")), std::nullopt},
        {"another name", ck::RecordID("hot:2", zone), std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        const auto found = provider.record(testCase.asked);
        // Only an exact owner, zone and name match finds a record.
        ASSERT_EQ(found.has_value(), testCase.epochField.has_value());
        if (found) {
            EXPECT_EQ(*found->get("syncEpoch")->asText(), *testCase.epochField);
        }
    }
    // A provider built from no records finds nothing.
    EXPECT_EQ(QuotaSameAccountSyncV2CKSyncEngineStaticRecordProvider({}).record(ck::RecordID("hot:1", zone)),
              std::nullopt);
}

TEST(SameAccountShadowErrorTests, TextIsTheCaseAndBothCounts) {
    using Error = QuotaSameAccountSyncV2CKSyncEngineShadowError;
    // The text is the case name followed by both counts in order, negatives included.
    EXPECT_EQ(Error::recordZoneSendFailed(0, 1).textualDescription(), "recordZoneSendFailed(0, 1)");
    EXPECT_EQ(Error::databaseSendFailed(-2, 3).textualDescription(), "databaseSendFailed(-2, 3)");
    // errorText gives the same text as textualDescription.
    EXPECT_EQ(QuotaSameAccountSyncV2::errorText(Error::recordZoneSendFailed(4, 0)), "recordZoneSendFailed(4, 0)");
    EXPECT_EQ(Error::recordZoneSendFailed(1, 2), Error::recordZoneSendFailed(1, 2));
    // Equality needs the same case and both counts equal.
    EXPECT_FALSE(Error::recordZoneSendFailed(1, 2) == Error::databaseSendFailed(1, 2));
    EXPECT_FALSE(Error::recordZoneSendFailed(1, 2) == Error::recordZoneSendFailed(1, 3));
}

} // namespace same_account_shadow_provider_tests
} // namespace brinkvault
