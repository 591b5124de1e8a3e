/*
 * Tests for QuotaSnapshotStore, which writes a snapshot to a JSON file in the app group container
 * and publishes it to a key-value store. It publishes under a legacy key, under per-source keys
 * built from the first eight characters of the source ID, and in a registry of recently seen
 * sources. Each test runs in a temporary home with a manual clock fixed at `now`. A test-owned
 * observation writer records counts and last details into the group's defaults suite, which the
 * fixture helpers read back. The key-value side uses InMemoryKeyValueStore, whose setDataCount and
 * synchronizeCount show how many writes and synchronizations a call made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSyncObservationJSONLWriter.h"
#include "core/SyncObservationRecorder.h"
#include "persistence/QuotaSnapshotStore.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/KeyValueStore.h"
#include "platform/UserDefaults.h"
#include "support/TemporaryHome.h"

namespace snapshot_store_tests {

using namespace brinkvault;
using platform::Data;
using platform::Date;
using platform::dataFromString;
using platform::InMemoryKeyValueStore;
using platform::UserDefaults;

// 2025-03-04T05:06:07Z
const Date now = Date::fromTimeIntervalSince1970(1741064767);
// App group whose defaults suite receives the observation counters and the snapshot summary
// values.
const std::string group = "group.test.snapshots";
const std::string legacyKey = "quota_snapshot_v1";
// Caller label passed to every push and load.
const std::string caller = "publish(_:)";

// Builds a snapshot whose times have fractions of a second: generatedAt at now+0.5 and each window
// reset at now+3600.75. Each provider differs by index, so a large providerCount inflates the
// JSON. A missing sourceID leaves the source empty.
QuotaSnapshot snapshotOf(std::optional<std::string> sourceID, int providerCount = 1) {
    std::vector<ProviderQuota> providers;
    for (int index = 0; index < providerCount; ++index) {
        QuotaWindow window;
        window.id = "five-hour";
        window.label = "5h window " + std::to_string(index);
        window.usedPercent = 12.5 + index;
        window.resetsAt = now.addingTimeInterval(3600.75);
        providers.emplace_back("provider-" + std::to_string(index), "Provider " + std::to_string(index), "model",
                               "Model", now, 4.5, std::vector<QuotaWindow>{window},
                               QuotaProviderStrategy::singleWindow, std::nullopt, std::nullopt);
    }
    std::optional<QuotaSnapshotSource> source;
    if (sourceID) source = QuotaSnapshotSource{*sourceID, "Studio", "studio", "macOS 14.5.0"};
    return QuotaSnapshot(1, now.addingTimeInterval(0.5), source, std::move(providers));
}

// Encodes with the store's own file encoder, so comparisons use the exact bytes the store writes.
std::string jsonOf(const QuotaSnapshot& snapshot) {
    return platform::stringFromData(QuotaSnapshotStore::fileEncoder().encode(snapshot));
}

// A device home, a fixed clock, an observation writer of the test's own and a fresh probe.
class SnapshotStoreTest : public ::testing::Test {
protected:
    // Resets the write probe before installing the writer, so counters from an earlier test cannot
    // leak in.
    SnapshotStoreTest() {
        SyncObservationTesting::resetWriteProbe();
        SyncObservationTesting::setWriter(writer.get());
        configuration.appGroupID = group;
    }
    // Undoes the constructor in reverse and clears any refused-suite hooks a test set.
    ~SnapshotStoreTest() override {
        SyncObservationTesting::setWriter(nullptr);
        SyncObservationTesting::resetWriteProbe();
        UserDefaults::resetTestingHooks();
    }

    // Observation counters live in the group suite under
    // quota.sync.observation.<component>.<action>.count.
    std::int64_t observed(const std::string& component, const std::string& action) {
        return UserDefaults::suite(group)->integer("quota.sync.observation." + component + "." + action + ".count");
    }
    std::optional<std::string> lastDetail(const std::string& component, const std::string& action) {
        return UserDefaults::suite(group)->string("quota.sync.observation." + component + "." + action +
                                                  ".last_detail");
    }

    testsupport::TemporaryHome home;
    platform::ScopedManualClock clock{now};
    std::unique_ptr<QuotaSyncObservationJSONLWriter> writer = std::make_unique<QuotaSyncObservationJSONLWriter>();
    QuotaSyncConfiguration configuration;
    InMemoryKeyValueStore kvs;
};

// --- the file ---------------------------------------------------------------------------------

TEST_F(SnapshotStoreTest, TheFileRoundTripsAtWholeSecondsAndLeavesTwoValuesBeside) {
    const QuotaSnapshotStore store(configuration);
    const QuotaSnapshot snapshot = snapshotOf("source-1", 2);
    // The file name is quota-snapshot.json in the group's folder under GroupContainers in the
    // home.
    const auto url = store.saveLocal(snapshot);
    EXPECT_EQ(url, home.path() / "GroupContainers" / group / "quota-snapshot.json");
    EXPECT_EQ(store.localSnapshotURL(), url);

    const QuotaSnapshot loaded = store.loadLocal();
    // The fraction is dropped on the round trip: now+0.5 loads back as now.
    EXPECT_EQ(loaded.generatedAt, now);
    // The window reset at now+3600.75 reads back as now+3600, whole seconds as well.
    EXPECT_EQ(loaded.providers[0].windows[0].resetsAt, now.addingTimeInterval(3600));
    // The loaded value encodes the same as the original after one pass through the store's
    // decoder, so whole seconds are the only change.
    EXPECT_EQ(jsonOf(loaded), jsonOf(store.decoder().decode<QuotaSnapshot>(dataFromString(jsonOf(snapshot)))));
    const std::string file = platform::stringFromData(platform::FileSystem::readFile(url));
    // The file is pretty-printed with " : " between key and value, and its dates are ISO 8601
    // strings without fractions.
    EXPECT_NE(file.find("\"generatedAt\" : \"2025-03-04T05:06:07Z\""), std::string::npos) << file;

    const auto defaults = UserDefaults::suite(group);
    // Beside the file, the save records the generation time and provider count in the group suite.
    EXPECT_EQ(defaults->date("quota_snapshot_generated_at"), now);
    EXPECT_EQ(defaults->integer("quota_snapshot_provider_count"), 2);
}

TEST_F(SnapshotStoreTest, ARefusedSuiteStillGetsTheFile) {
    // A refused suite makes those two side values unwritable; the file must still be saved.
    UserDefaults::refuseSuiteForTesting(group);
    const QuotaSnapshotStore store(configuration);
    const auto url = store.saveLocal(snapshotOf("source-1"));
    EXPECT_TRUE(platform::FileSystem::fileExists(url));
    UserDefaults::resetTestingHooks();
    // After the hooks are reset, the suite shows no provider count, so nothing was written while
    // it was refused.
    EXPECT_FALSE(UserDefaults::suite(group)->object("quota_snapshot_provider_count"));
}

TEST_F(SnapshotStoreTest, FileOperationsNeedTheContainerAndAFileNameInsideIt) {
    QuotaSyncConfiguration orphan = configuration;
    // An empty app group ID leaves no container, so every file operation throws
    // QuotaSnapshotStoreError.
    orphan.appGroupID = "";
    const QuotaSnapshotStore withoutContainer(orphan);
    EXPECT_THROW(withoutContainer.localSnapshotURL(), QuotaSnapshotStoreError);
    EXPECT_THROW(withoutContainer.saveLocal(snapshotOf("s")), QuotaSnapshotStoreError);
    EXPECT_THROW(withoutContainer.loadLocal(), QuotaSnapshotStoreError);

    // A file name with a separator, "..", or nothing at all cannot be used and throws FileError
    // before anything is written.
    for (const std::string name : {"../escape.json", "sub/file.json", "..", ""}) {
        QuotaSyncConfiguration escaping = configuration;
        escaping.localSnapshotFilename = name;
        EXPECT_THROW(QuotaSnapshotStore(escaping).saveLocal(snapshotOf("s")), platform::FileError) << name;
    }
    // The escaping name in particular left no file beside the group folders.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "GroupContainers" / "escape.json"));

    // Key-value operations need no container.
    withoutContainer.pushToUbiquitousStore(snapshotOf("s"), kvs, caller);
    // The push needs only the key-value store, so it works without a container.
    EXPECT_TRUE(kvs.data(legacyKey));
}

TEST_F(SnapshotStoreTest, LoadingAMissingOrDamagedFileThrows) {
    const QuotaSnapshotStore store(configuration);
    // A missing file throws FileError, while a file that is there but truncated throws
    // DecodingError.
    EXPECT_THROW(store.loadLocal(), platform::FileError);
    platform::FileSystem::writeAtomically(store.localSnapshotURL(), dataFromString("{\"version\":1"));
    EXPECT_THROW(store.loadLocal(), platform::DecodingError);
}

// --- the legacy key ---------------------------------------------------------------------------

TEST_F(SnapshotStoreTest, AnUnchangedSnapshotIsNotPublishedAgain) {
    const QuotaSnapshotStore store(configuration);
    const QuotaSnapshot snapshot = snapshotOf("source-1");
    // The first push writes two values, the JSON and its encoding marker, and synchronizes once.
    store.pushToUbiquitousStore(snapshot, kvs, caller);
    EXPECT_EQ(kvs.setDataCount(), 2);
    EXPECT_EQ(kvs.synchronizeCount(), 1);
    EXPECT_EQ(kvs.data(legacyKey + ".encoding"), dataFromString("plain"));
    EXPECT_EQ(kvs.data(legacyKey), dataFromString(jsonOf(snapshot)));

    // Same bytes and a "plain" marker already stored: the second push writes nothing and only
    // records a skip.
    store.pushToUbiquitousStore(snapshot, kvs, caller);
    EXPECT_EQ(kvs.setDataCount(), 2);
    EXPECT_EQ(kvs.synchronizeCount(), 1);
    EXPECT_EQ(observed("snapshot_kvs", "push"), 1);
    EXPECT_EQ(observed("snapshot_kvs", "push_skip"), 1);
    const std::string size = std::to_string(jsonOf(snapshot).size());
    // The skip detail lists its fields in alphabetical order, with the time at millisecond
    // precision. Both byte counts equal the JSON length because plain bytes are stored
    // uncompressed.
    EXPECT_EQ(lastDetail("snapshot_kvs", "push_skip"), "encoding=plain key=quota_snapshot_v1 observed_at="
                                                       "2025-03-04T05:06:07.000Z originalBytes=" +
                                                           size + " storedBytes=" + size);
    EXPECT_EQ(UserDefaults::suite(group)->integer("quota.sync.observation.snapshot_kvs.push_skip.last_bytes"),
              static_cast<std::int64_t>(jsonOf(snapshot).size()));
}

TEST_F(SnapshotStoreTest, AMissingOrDifferentMarkerIsRewritten) {
    const QuotaSnapshotStore store(configuration);
    const QuotaSnapshot snapshot = snapshotOf("source-1");
    // The snapshot bytes already match; only the marker is missing, "lzfse", or "plain " with a
    // trailing space. The marker is compared exactly, so each case rewrites both values.
    for (const std::optional<std::string>& marker : {std::optional<std::string>(), std::optional<std::string>("lzfse"),
                                                    std::optional<std::string>("plain ")}) {
        std::map<std::string, Data> values{{legacyKey, dataFromString(jsonOf(snapshot))}};
        if (marker) values.emplace(legacyKey + ".encoding", dataFromString(*marker));
        InMemoryKeyValueStore stale(values);
        store.pushToUbiquitousStore(snapshot, stale, caller);
        EXPECT_EQ(stale.setDataCount(), 2);
        EXPECT_EQ(stale.synchronizeCount(), 1);
        EXPECT_EQ(stale.data(legacyKey + ".encoding"), dataFromString("plain"));
    }
}

TEST_F(SnapshotStoreTest, LargeSnapshotsAreCompressedAndReadBack) {
    const QuotaSnapshotStore store(configuration);
    const QuotaSnapshot large = snapshotOf("source-1", 40);
    // Forty providers push the JSON past 1024 bytes, enough for the store to compress.
    ASSERT_GE(jsonOf(large).size(), 1024u);
    store.pushToUbiquitousStore(large, kvs, caller);
    EXPECT_EQ(kvs.data(legacyKey + ".encoding"), dataFromString("lzfse"));
    // The compressed value is at least 97 bytes shorter than the JSON.
    EXPECT_LT(kvs.data(legacyKey)->size() + 96, jsonOf(large).size());
    // Loading reads the "lzfse" marker and decompresses, giving back the original encoding
    // exactly.
    EXPECT_EQ(jsonOf(store.loadFromUbiquitousStore(kvs, caller)), jsonOf(large));
    EXPECT_EQ(lastDetail("snapshot_kvs", "load"),
              "encoding=lzfse key=quota_snapshot_v1 observed_at=2025-03-04T05:06:07.000Z");
}

TEST_F(SnapshotStoreTest, AFailedSynchronizeIsRecordedThenThrownWithTheValuesWritten) {
    const QuotaSnapshotStore store(configuration);
    // Every later synchronize on this store returns false.
    kvs.setSynchronizeResult(false);
    try {
        store.pushToUbiquitousStore(snapshotOf("source-1"), kvs, caller);
        FAIL() << "expected synchronizeFailed";
    } catch (const QuotaKeyValueStoreError& error) {
        EXPECT_EQ(error, QuotaKeyValueStoreError::synchronizeFailed(legacyKey));
        EXPECT_EQ(error.description(), "NSUbiquitousKeyValueStore synchronize returned false for quota_snapshot_v1.");
    }
    // The value was written before synchronize failed; the throw does not roll it back.
    EXPECT_TRUE(kvs.data(legacyKey));
    EXPECT_EQ(observed("snapshot_kvs", "push_sync_failed"), 1);
    // A failed push counts under push_sync_failed only and leaves the push count at zero.
    EXPECT_EQ(observed("snapshot_kvs", "push"), 0);

    try {
        // The per-source key takes the first eight characters of "0123456789", which gives
        // "01234567".
        store.pushToUbiquitousStoreNamespacedOnly(snapshotOf("0123456789"), kvs, caller);
        FAIL() << "expected synchronizeFailed";
    } catch (const QuotaKeyValueStoreError& error) {
        EXPECT_EQ(error.description(),
                  "NSUbiquitousKeyValueStore synchronize returned false for quota_snapshot_v1::01234567.");
    }
    EXPECT_EQ(observed("snapshot_kvs_ns", "push_sync_failed"), 1);
}

TEST_F(SnapshotStoreTest, LoadingTheLegacyKey) {
    const QuotaSnapshotStore store(configuration);
    try {
        store.loadFromUbiquitousStore(kvs, caller);
        FAIL() << "expected missingCloudValue";
    } catch (const QuotaSnapshotStoreError& error) {
        EXPECT_EQ(error, QuotaSnapshotStoreError::missingCloudValue(legacyKey));
    }
    // A load that finds no value throws before any observation is recorded, so the observation
    // index is never created.
    EXPECT_FALSE(UserDefaults::suite(group)->object("quota.sync.observation.index"));

    // No marker: plain bytes, recorded as "plain".
    const QuotaSnapshot snapshot = snapshotOf("source-1");
    // Only the value is set and no marker exists, so the load treats the bytes as plain.
    kvs.setData(dataFromString(jsonOf(snapshot)), legacyKey);
    EXPECT_EQ(jsonOf(store.loadFromUbiquitousStore(kvs, caller)), jsonOf(snapshot));
    EXPECT_EQ(lastDetail("snapshot_kvs", "load"),
              "encoding=plain key=quota_snapshot_v1 observed_at=2025-03-04T05:06:07.000Z");

    // A value that does not decode is still counted before it fails.
    kvs.setData(dataFromString("not json"), legacyKey);
    EXPECT_THROW(store.loadFromUbiquitousStore(kvs, caller), platform::DecodingError);
    // The count reaches 2: the earlier load plus this failing one.
    EXPECT_EQ(observed("snapshot_kvs", "load"), 2);
    // last_bytes is 8, the length of "not json", recorded before decoding fails.
    EXPECT_EQ(UserDefaults::suite(group)->integer("quota.sync.observation.snapshot_kvs.load.last_bytes"), 8);
}

// --- per-source keys and the registry ---------------------------------------------------------

TEST_F(SnapshotStoreTest, PerSourceKeysTakeTheFirstEightCharacters) {
    struct Case {
        std::string sourceID;
        std::string fragment;
    };
    // The eight characters are user-perceived ones. In the last case, each flag, the joined family
    // and e with its combining accent count as one each; four letters follow to make eight.
    const std::vector<Case> cases{
        {"abcde", "abcde"},
        {"3f2b8c1a-0d4e-4f6a-9b7c-1e2d3c4b5a69", "3f2b8c1a"},
        {"ÄÖÜäöüßé-and-more", "ÄÖÜäöüßé"},
        {"🇩🇪🇫🇷👨‍👩‍👧e\u0301abcdef", "🇩🇪🇫🇷👨‍👩‍👧e\u0301abcd"},
    };
    // A custom key changes where the per-source values are written, but not the key the registry
    // entries name.
    QuotaSyncConfiguration custom = configuration;
    custom.ubiquitousStoreKey = "custom_key";
    const QuotaSnapshotStore store(custom);
    for (const auto& testCase : cases) {
        store.pushToUbiquitousStoreNamespacedOnly(snapshotOf(testCase.sourceID), kvs, caller);
        EXPECT_TRUE(kvs.data("custom_key::" + testCase.fragment)) << testCase.sourceID;
        EXPECT_EQ(kvs.data("custom_key::" + testCase.fragment + ".encoding"), dataFromString("plain"));
        // The registry always names the default key.
        EXPECT_EQ(QuotaSnapshotStore::loadSourceRegistry(kvs).at(testCase.sourceID).snapshotKey,
                  "quota_snapshot_v1::" + testCase.fragment);
    }
    // The namespaced-only push never writes the plain legacy key, custom or not.
    EXPECT_FALSE(kvs.data("custom_key")) << "the per-source push leaves the legacy key alone";
}

TEST_F(SnapshotStoreTest, ThePerSourcePushWritesAndSynchronizesEveryTime) {
    const QuotaSnapshotStore store(configuration);
    // A namespaced push does the legacy push first and the per-source push second.
    const QuotaSnapshot snapshot = snapshotOf("3f2b8c1a-0d4e");
    store.pushToUbiquitousStoreNamespaced(snapshot, kvs, caller);
    store.pushToUbiquitousStoreNamespaced(snapshot, kvs, caller);
    // Legacy: 2 writes once; per source: value, marker and registry twice.
    EXPECT_EQ(kvs.setDataCount(), 2 + 3 * 2);
    EXPECT_EQ(kvs.synchronizeCount(), 1 + 2);
    EXPECT_EQ(observed("snapshot_kvs", "push_skip"), 1);
    EXPECT_EQ(observed("snapshot_kvs_ns", "push"), 2);
    const std::string registryBytes = std::to_string(kvs.data("quota_source_registry_v1")->size());
    EXPECT_EQ(lastDetail("snapshot_kvs_ns", "push"),
              "encoding=plain key=quota_snapshot_v1::3f2b8c1a observed_at=2025-03-04T05:06:07.000Z registryBytes=" +
                  registryBytes + " sourceID=3f2b8c1a");
}

TEST_F(SnapshotStoreTest, SnapshotsWithoutASourceHaveNoPerSourceKey) {
    const QuotaSnapshotStore store(configuration);
    // A missing source and an empty source ID both give no per-source key, so the push writes,
    // synchronizes and records nothing.
    store.pushToUbiquitousStoreNamespacedOnly(snapshotOf(std::nullopt), kvs, caller);
    store.pushToUbiquitousStoreNamespacedOnly(snapshotOf(""), kvs, caller);
    EXPECT_EQ(kvs.setDataCount(), 0);
    EXPECT_EQ(kvs.synchronizeCount(), 0);
    EXPECT_FALSE(UserDefaults::suite(group)->object("quota.sync.observation.index"));
}

TEST_F(SnapshotStoreTest, AFailedLegacyPushStopsThePerSourcePush) {
    const QuotaSnapshotStore store(configuration);
    // The legacy half of the namespaced push fails at synchronize and throws before any per-source
    // write.
    kvs.setSynchronizeResult(false);
    EXPECT_THROW(store.pushToUbiquitousStoreNamespaced(snapshotOf("source-1"), kvs, caller), QuotaKeyValueStoreError);
    EXPECT_FALSE(kvs.data("quota_snapshot_v1::source-1"));
    EXPECT_FALSE(kvs.data("quota_source_registry_v1"));
}

TEST_F(SnapshotStoreTest, LoadingEverySourceSkipsWhatIsNotASnapshot) {
    const QuotaSnapshotStore store(configuration);
    // aaaa comes from a full push, bbbb is compressed, and cccc has no marker. dddd is marked
    // lzfse but holds plain text, eeee decodes to no snapshot, and ffff carries an unknown marker
    // over plain JSON.
    store.pushToUbiquitousStoreNamespaced(snapshotOf("aaaaaaaa-1"), kvs, caller);
    store.pushToUbiquitousStoreNamespacedOnly(snapshotOf("bbbbbbbb-2", 40), kvs, caller);
    kvs.setData(dataFromString(jsonOf(snapshotOf("cccccccc"))), "quota_snapshot_v1::cccccccc");
    kvs.setData(dataFromString("plain json, not lzfse"), "quota_snapshot_v1::dddddddd");
    kvs.setData(dataFromString("lzfse"), "quota_snapshot_v1::dddddddd.encoding");
    kvs.setData(dataFromString("{}"), "quota_snapshot_v1::eeeeeeee");
    kvs.setData(dataFromString(jsonOf(snapshotOf("ffffffff"))), "quota_snapshot_v1::ffffffff");
    kvs.setData(dataFromString("unknown"), "quota_snapshot_v1::ffffffff.encoding");

    std::vector<std::string> sources;
    for (const auto& snapshot : store.loadAllFromUbiquitousStore(kvs, caller)) {
        sources.push_back(snapshot.source->sourceID);
    }
    // dddd and eeee are skipped. ffff loads despite its unknown marker, and aaaa appears once
    // although it was also pushed to the legacy key.
    EXPECT_EQ(sources, (std::vector<std::string>{"aaaaaaaa-1", "bbbbbbbb-2", "cccccccc", "ffffffff"}));
}

TEST_F(SnapshotStoreTest, TheRegistryKeepsSourcesSeenWithinThirtyDays) {
    struct Case {
        const char* sourceID;
        double secondsAgo;
        bool kept;
    };
    // Exactly thirty days is already too old: an entry stays only while it was seen less than
    // thirty days ago.
    const std::vector<Case> cases{
        {"seen-29-days-ago", 29 * 86400.0, true},
        {"seen-exactly-30-days-ago", 30 * 86400.0, false},
        {"seen-30-days-and-a-second-ago", 30 * 86400.0 + 1, false},
    };
    std::map<std::string, QuotaKVSSourceRegistryEntry> registry;
    for (const auto& testCase : cases) {
        registry.emplace(testCase.sourceID, QuotaKVSSourceRegistryEntry{testCase.sourceID, "name", "host", "label",
                                                                        now.addingTimeInterval(-testCase.secondsAgo),
                                                                        "quota_snapshot_v1::x"});
    }
    // Seeds the registry with the store's JSON shape, keyed by full source ID, before registering
    // this Mac.
    kvs.setData(platform::JSONEncoder().encode(registry), "quota_source_registry_v1");

    const QuotaSnapshotSource source{"this-mac", "Studio", "studio", "macOS 14.5.0"};
    // Registering prunes the stale entries, adds this Mac seen at now, and synchronizes once.
    EXPECT_TRUE(QuotaSnapshotStore::registerSource(source, kvs));
    const auto stored = QuotaSnapshotStore::loadSourceRegistry(kvs);
    for (const auto& testCase : cases) {
        EXPECT_EQ(stored.contains(testCase.sourceID), testCase.kept) << testCase.sourceID;
    }
    EXPECT_EQ(stored.at("this-mac"), (QuotaKVSSourceRegistryEntry{"this-mac", "Studio", "studio", "macOS 14.5.0", now,
                                                                  "quota_snapshot_v1::this-mac"}));
    EXPECT_EQ(kvs.synchronizeCount(), 1);
}

TEST_F(SnapshotStoreTest, TheRegistryIsCompactWithDatesCountedFrom2001) {
    const QuotaSnapshotSource source{"3f2b8c1a-0d4e", "Studio", "studio", "macOS 14.5.0"};
    // upsertSourceRegistry writes the registry without synchronizing and returns the stored byte
    // count.
    const auto bytes = QuotaSnapshotStore::upsertSourceRegistry(source, kvs);
    const std::string stored = platform::stringFromData(*kvs.data("quota_source_registry_v1"));
    EXPECT_EQ(bytes, static_cast<std::int64_t>(stored.size()));
    // Compact JSON with dates in seconds counted from 2001: now's 1741064767 Unix seconds minus
    // 978307200 gives 762757567. The snapshot key keeps only the first eight characters.
    EXPECT_EQ(stored, R"({"3f2b8c1a-0d4e":{"sourceID":"3f2b8c1a-0d4e","sourceName":"Studio","hostName":"studio",)"
                      R"("platformLabel":"macOS 14.5.0","lastSeenAt":762757567,)"
                      R"("snapshotKey":"quota_snapshot_v1::3f2b8c1a"}})");
    EXPECT_EQ(kvs.synchronizeCount(), 0);
}

TEST_F(SnapshotStoreTest, RegistryEntriesAreKeyedByTheFullIdentifier) {
    // Both IDs start with "12345678", so they share a snapshot key but stay separate entries.
    QuotaSnapshotStore::upsertSourceRegistry({"12345678-first", "First", "a", "l"}, kvs);
    QuotaSnapshotStore::upsertSourceRegistry({"12345678-second", "Second", "b", "l"}, kvs);
    // The later upsert of the first ID moves its lastSeenAt to now+60 and renames it, leaving the
    // second entry unchanged.
    clock.advance(60);
    QuotaSnapshotStore::upsertSourceRegistry({"12345678-first", "First renamed", "a", "l"}, kvs);
    const auto registry = QuotaSnapshotStore::loadSourceRegistry(kvs);
    ASSERT_EQ(registry.size(), 2u);
    EXPECT_EQ(registry.at("12345678-first").sourceName, "First renamed");
    EXPECT_EQ(registry.at("12345678-first").lastSeenAt, now.addingTimeInterval(60));
    EXPECT_EQ(registry.at("12345678-second").lastSeenAt, now);
    EXPECT_EQ(registry.at("12345678-first").snapshotKey, registry.at("12345678-second").snapshotKey);
}

TEST_F(SnapshotStoreTest, ADamagedRegistryReadsEmptyAndIsNeverOverwritten) {
    // Three kinds of damage: text that is not JSON, JSON that is not an object, and an entry
    // missing required fields.
    for (const std::string damaged : {"not json", "[]", R"({"a":{"sourceID":"a"}})"}) {
        kvs.setData(dataFromString(damaged), "quota_source_registry_v1");
        EXPECT_TRUE(QuotaSnapshotStore::loadSourceRegistry(kvs).empty()) << damaged;
        const int synchronizations = kvs.synchronizeCount();
        // A registry that cannot be read is left untouched: registerSource returns false, writes
        // nothing and does not synchronize.
        EXPECT_FALSE(QuotaSnapshotStore::registerSource({"this-mac", "n", "h", "l"}, kvs)) << damaged;
        EXPECT_EQ(kvs.synchronizeCount(), synchronizations);
        EXPECT_EQ(kvs.data("quota_source_registry_v1"), dataFromString(damaged));
    }
    // The per-source push still publishes; it reports no registry bytes.
    QuotaSnapshotStore(configuration).pushToUbiquitousStoreNamespacedOnly(snapshotOf("this-mac"), kvs, caller);
    EXPECT_TRUE(kvs.data("quota_snapshot_v1::this-mac"));
    // The per-source value is still written, and the push detail reports registryBytes=0 because
    // the registry was not replaced.
    EXPECT_NE(lastDetail("snapshot_kvs_ns", "push")->find("registryBytes=0"), std::string::npos);
    // A store with no registry value at all also reads as an empty registry.
    InMemoryKeyValueStore empty;
    EXPECT_TRUE(QuotaSnapshotStore::loadSourceRegistry(empty).empty());
}

// Values in memory whose reads for a write fail: a store whose file cannot be read.
class UnreadableForWriteStore final : public platform::KeyValueStore {
public:
    // Writes and synchronizes go to the wrapped in-memory store, so the test can inspect what a
    // failed call left behind.
    explicit UnreadableForWriteStore(InMemoryKeyValueStore& values) : values_(values) {}
    // Plain reads see nothing, so only a read made for a write reveals that the store cannot be
    // read.
    std::optional<Data> data(const std::string&) override { return std::nullopt; }
    // Every read made ahead of a write throws KeyValueStoreReadError for the requested key.
    std::optional<Data> dataForWrite(const std::string& key) override {
        throw platform::KeyValueStoreReadError(key, "the test's store cannot be read");
    }
    void setData(const Data& value, const std::string& key) override { values_.setData(value, key); }
    void removeObject(const std::string& key) override { values_.removeObject(key); }
    std::vector<std::string> allKeys() override { return {}; }
    bool synchronize() override { return values_.synchronize(); }

private:
    InMemoryKeyValueStore& values_;
};

// Both writers of the registry report a store they cannot read, and leave the registry and
// the other sources in it as they are.
TEST_F(SnapshotStoreTest, ARegistryThatCannotBeReadFailsTheWriteAndStaysAsStored) {
    // Stores a real registry first, so the test can check that neither caller replaces it.
    ASSERT_TRUE(QuotaSnapshotStore::registerSource({"other-mac", "Other", "other", "l"}, kvs));
    const Data storedRegistry = *kvs.data("quota_source_registry_v1");
    UnreadableForWriteStore unreadable(kvs);
    struct Case {
        const char* name;
        const char* expected; // "ok", "false" or "unreadable"
        std::function<std::string()> call;
    };
    // registerSource turns the unreadable store into false, while the per-source push lets
    // KeyValueStoreReadError escape.
    const std::vector<Case> cases{
        {"registerSource", "false",
         [&] { return QuotaSnapshotStore::registerSource({"this-mac", "n", "h", "l"}, unreadable) ? "ok" : "false"; }},
        {"per-source push", "unreadable",
         [&]() -> std::string {
             try {
                 QuotaSnapshotStore(configuration).pushToUbiquitousStoreNamespacedOnly(snapshotOf("this-mac"),
                                                                                      unreadable, caller);
                 return "ok";
             } catch (const platform::KeyValueStoreReadError&) {
                 return "unreadable";
             }
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const int synchronizations = kvs.synchronizeCount();
        EXPECT_EQ(testCase.call(), testCase.expected);
        EXPECT_EQ(kvs.synchronizeCount(), synchronizations);
        // Neither call synchronized or touched the stored registry, so the other Mac's entry
        // survives.
        EXPECT_EQ(kvs.data("quota_source_registry_v1"), storedRegistry);
    }
    // The failed push recorded neither a push nor a sync failure.
    EXPECT_EQ(observed("snapshot_kvs_ns", "push"), 0);
    EXPECT_EQ(observed("snapshot_kvs_ns", "push_sync_failed"), 0);
}

}  // namespace snapshot_store_tests
