/*
 * Checks the epoch helpers of QuotaSameAccountSyncV2. `makeEpoch` builds an epoch string from a
 * date and a UUID. The local copy is read from a user-defaults suite and the cloud copy from a
 * key-value store. `ensureBootstrapped` reconciles the two copies, and `markDestructiveReset`
 * replaces both. The fixture pairs one defaults suite with an in-memory cloud store and fixes
 * `now` a quarter second past the hour, so the whole-second truncation shows up. Each test
 * inspects the returned EpochState: epoch, schema version, reset time, and two optional flags that
 * are absent when a store was not written and otherwise tell whether its synchronize succeeded. It
 * also checks what each store holds afterward. The last test shares one account store between two
 * device homes switched through `BRINKVAULT_HOME`.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/FileError.h"
#include "platform/KeyValueStore.h"
#include "platform/Regex.h"
#include "SameAccountSyncTestSupport.h"
#include "support/UnreadableFile.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"

namespace brinkvault {
namespace same_account_epoch_tests {

namespace V2 = QuotaSameAccountSyncV2;
using testsupport::instant;

const char* const uuidA = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
const char* const uuidB = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";

class SameAccountEpochTests : public testsupport::SameAccountSyncTest {
protected:
    platform::UserDefaults& defaults() { return *suite; }

    // A missing version leaves the key untouched rather than removing it, so a test that needs it
    // gone must remove it first.
    void storeLocal(const std::string& epoch, std::optional<std::int64_t> version, const std::string& resetText) {
        suite->set(platform::PropertyListValue(epoch), V2::Key::localSyncEpoch);
        if (version) suite->set(platform::PropertyListValue(*version), V2::Key::localSchemaVersion);
        suite->set(platform::PropertyListValue(resetText), V2::Key::localResetAt);
    }
    void storeCloud(const char* key, const std::string& text) { cloud.setData(platform::dataFromString(text), key); }
    std::optional<std::string> cloudText(const char* key) {
        const auto data = cloud.data(key);
        return data ? std::optional(platform::stringFromData(*data)) : std::nullopt;
    }

    std::shared_ptr<platform::UserDefaults> suite = platform::UserDefaults::suite("group.test.epoch");
    platform::InMemoryKeyValueStore cloud;
    // The 0.25 s fraction tells the exact reset time in a result apart from the whole-second text
    // stored in either copy.
    const platform::Date now = instant("2026-03-01T12:00:00Z", 0.25);
};

TEST_F(SameAccountEpochTests, EpochTextIsMillisecondsAndLowerCaseUUID) {
    // 2024-06-01T08:30:00Z is 1717230600 s. Adding 0.0125 s gives 12.5 ms, which rounds to 13, and
    // the uppercase UUID comes out lowercased.
    EXPECT_EQ(V2::makeEpoch(instant("2024-06-01T08:30:00Z", 0.0125), uuidA),
              "v2-1717230600013-3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    // To the nearest millisecond, on both sides of 1970.
    EXPECT_EQ(V2::makeEpoch(platform::Date::fromTimeIntervalSince1970(1.0126), "u"), "v2-1013-u");
    // Rounding is symmetric: -1.0126 s is -1012.6 ms, which becomes -1013, and its minus sign
    // follows the "v2-" prefix.
    EXPECT_EQ(V2::makeEpoch(platform::Date::fromTimeIntervalSince1970(-1.0126), "u"), "v2--1013-u");
    EXPECT_EQ(V2::makeEpoch(platform::Date::fromTimeIntervalSince1970(2.0004), "u"), "v2-2000-u");
    // Out of range or not a number never stops an epoch from being made.
    EXPECT_EQ(V2::makeEpoch(platform::Date(1e300), "u"), "v2-9223372036854775807-u");
    EXPECT_EQ(V2::makeEpoch(platform::Date(std::nan("")), "u"), "v2-0-u");
}

TEST_F(SameAccountEpochTests, FirstBootstrapMakesANewEpochAndWritesBothStores) {
    const auto state = V2::ensureBootstrapped(suite.get(), &cloud, now, uuidA);
    EXPECT_EQ(state.epoch, V2::makeEpoch(now, uuidA));
    // Thirteen digits hold any millisecond time of this era, and a lowercase UUID is 36 characters
    // of hex and hyphens.
    EXPECT_TRUE(platform::Regex("^v2-[0-9]{13}-[0-9a-f-]{36}$").matches(state.epoch)) << state.epoch;
    // With nothing stored anywhere, the schema version is 2.
    EXPECT_EQ(state.schemaVersion, 2);
    EXPECT_EQ(state.resetAt, now); // the fraction stays in the result …
    EXPECT_EQ(state.localDefaultsSynchronized, std::optional<bool>(true));
    EXPECT_EQ(state.cloudMirrorSynchronized, std::optional<bool>(true));
    // … while both stores hold whole seconds.
    EXPECT_EQ(cloudText(V2::Key::cloudResetAt), "2026-03-01T12:00:00Z");
    EXPECT_EQ(cloudText(V2::Key::cloudSchemaVersion), "2");
    EXPECT_EQ(cloudText(V2::Key::cloudSyncEpoch), state.epoch);
    EXPECT_EQ(defaults().string(V2::Key::localResetAt), "2026-03-01T12:00:00Z");
    EXPECT_EQ(defaults().integer(V2::Key::localSchemaVersion), 2);
    EXPECT_EQ(V2::currentEpoch(defaults())->epoch, state.epoch);
}

// When both copies agree in every field, neither store is written and the cloud store is not
// synchronized, so both flags stay absent.
TEST_F(SameAccountEpochTests, CompleteAndEqualCopiesAreLeftAlone) {
    storeLocal("v2-epoch", 2, "2026-01-01T00:00:00Z");
    storeCloud(V2::Key::cloudSyncEpoch, "v2-epoch");
    storeCloud(V2::Key::cloudSchemaVersion, "2");
    storeCloud(V2::Key::cloudResetAt, "2026-01-01T00:00:00Z");
    const int writesBefore = cloud.setDataCount();

    const auto state = V2::ensureBootstrapped(suite.get(), &cloud, now, uuidA);
    EXPECT_EQ(state, (V2::EpochState{"v2-epoch", 2, instant("2026-01-01T00:00:00Z"), std::nullopt, std::nullopt}));
    EXPECT_EQ(cloud.setDataCount(), writesBefore);
    EXPECT_EQ(cloud.synchronizeCount(), 0);
}

// A cloud epoch that differs from the local one wins outright. The local version 5 and reset time
// are replaced by the cloud's, and only the local store is written.
TEST_F(SameAccountEpochTests, CloudEpochReplacesAnotherLocalEpochWithoutRewritingTheCloud) {
    storeLocal("v2-local", 5, "2025-01-01T00:00:00Z");
    storeCloud(V2::Key::cloudSyncEpoch, "v2-cloud");
    storeCloud(V2::Key::cloudSchemaVersion, "2");
    storeCloud(V2::Key::cloudResetAt, "2026-01-01T00:00:00Z");

    const auto state = V2::ensureBootstrapped(suite.get(), &cloud, now, uuidA);
    EXPECT_EQ(state.epoch, "v2-cloud");
    EXPECT_EQ(state.schemaVersion, 2);
    EXPECT_EQ(state.resetAt, instant("2026-01-01T00:00:00Z"));
    EXPECT_EQ(state.localDefaultsSynchronized, std::optional<bool>(true));
    EXPECT_EQ(state.cloudMirrorSynchronized, std::nullopt);
    const auto local = V2::currentEpoch(defaults());
    EXPECT_EQ(local->epoch, "v2-cloud");
    EXPECT_EQ(local->schemaVersion, 2);
}

// With the same epoch on both sides, the cloud's missing version and reset time are filled from
// the local copy. Only the cloud is rewritten.
TEST_F(SameAccountEpochTests, MatchingLocalCopyFillsCloudGapsAndTheCloudIsRewritten) {
    storeLocal("v2-shared", 4, "2025-05-05T05:05:05Z");
    storeCloud(V2::Key::cloudSyncEpoch, "v2-shared");

    const auto state = V2::ensureBootstrapped(suite.get(), &cloud, now, uuidA);
    EXPECT_EQ(state.schemaVersion, 4);
    EXPECT_EQ(state.resetAt, instant("2025-05-05T05:05:05Z"));
    EXPECT_EQ(state.localDefaultsSynchronized, std::nullopt);
    EXPECT_EQ(state.cloudMirrorSynchronized, std::optional<bool>(true));
    EXPECT_EQ(cloudText(V2::Key::cloudSchemaVersion), "4");
    EXPECT_EQ(cloudText(V2::Key::cloudResetAt), "2025-05-05T05:05:05Z");
}

TEST_F(SameAccountEpochTests, CloudSchemaVersionTexts) {
    struct VersionCase {
        const char* text;
        std::optional<std::int64_t> read;
        std::int64_t resolvedWithLocal7; // a local copy of the same epoch holds 7
    };
    // A version is read only as a positive decimal within 64-bit range, with an optional leading
    // plus sign and no spaces. Zero, negatives, and overflow all count as absent, and an absent
    // version is then taken from the local copy of the same epoch (7).
    const VersionCase cases[] = {
        {"2", 2, 2},    {"+2", 2, 2},   {"3", 3, 3},    {"0", std::nullopt, 7},  {"-3", std::nullopt, 7},
        {" 2", std::nullopt, 7},        {"2 ", std::nullopt, 7},                 {"ab", std::nullopt, 7},
        {"", std::nullopt, 7},          {"+", std::nullopt, 7},                  {"9223372036854775807", INT64_MAX, INT64_MAX},
        {"9223372036854775808", std::nullopt, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        platform::InMemoryKeyValueStore store;
        store.setData(platform::dataFromString(c.text), V2::Key::cloudSchemaVersion);
        EXPECT_EQ(V2::cloudSchemaVersion(store), c.read);

        storeLocal("v2-same", 7, "2026-01-01T00:00:00Z");
        store.setData(platform::dataFromString("v2-same"), V2::Key::cloudSyncEpoch);
        // The local copy is reset to version 7 before each case, so for "3" the local version is
        // expected to become 3 afterward.
        const auto state = V2::ensureBootstrapped(suite.get(), &store, now, uuidA);
        EXPECT_EQ(state.schemaVersion, c.resolvedWithLocal7);
        EXPECT_EQ(defaults().integer(V2::Key::localSchemaVersion), c.resolvedWithLocal7);
    }
    // Without a matching local copy an absent version falls back to 2.
    platform::InMemoryKeyValueStore store;
    store.setData(platform::dataFromString("v2-other"), V2::Key::cloudSyncEpoch);
    store.setData(platform::dataFromString("-3"), V2::Key::cloudSchemaVersion);
    // Without defaults there is no local copy to fall back on, so an absent version resolves to 2.
    EXPECT_EQ(V2::ensureBootstrapped(nullptr, &store, now, uuidA).schemaVersion, 2);
}

TEST_F(SameAccountEpochTests, UnreadableCloudValuesCountAsAbsent) {
    platform::InMemoryKeyValueStore store;
    // Bytes that are not valid UTF-8 give no epoch. A reset time with fractional seconds is not
    // accepted either.
    store.setData(platform::Data{0xff, 0xfe}, V2::Key::cloudSyncEpoch);
    store.setData(platform::dataFromString("2026-01-01T00:00:00.500Z"), V2::Key::cloudResetAt);
    EXPECT_EQ(V2::cloudEpoch(store), std::nullopt);
    EXPECT_EQ(V2::cloudResetAt(store), std::nullopt);
    // Empty data counts as no epoch.
    store.setData(platform::Data{}, V2::Key::cloudSyncEpoch);
    EXPECT_EQ(V2::cloudEpoch(store), std::nullopt);
    // The epoch is taken as it stands: no trimming, no check of its form.
    store.setData(platform::dataFromString(" odd epoch "), V2::Key::cloudSyncEpoch);
    EXPECT_EQ(V2::cloudEpoch(store), " odd epoch ");
}

TEST_F(SameAccountEpochTests, LocalCopyReading) {
    struct LocalCase {
        const char* label;
        std::optional<std::int64_t> storedVersion;
        const char* resetText;
        std::optional<std::int64_t> version; // none: no local copy
    };
    // A missing or zero local version reads as 2, but -1 is kept as it stands. A reset time that
    // is not whole-second text ending in Z makes the whole local copy unreadable.
    const LocalCase cases[] = {
        {"version missing", std::nullopt, "2026-01-01T00:00:00Z", 2},
        {"version zero", 0, "2026-01-01T00:00:00Z", 2},
        {"version minus one", -1, "2026-01-01T00:00:00Z", -1},
        {"version three", 3, "2026-01-01T00:00:00Z", 3},
        {"reset in another form", 2, "2026-01-01 00:00:00", std::nullopt},
        {"reset with a fraction", 2, "2026-01-01T00:00:00.5Z", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The key is cleared first because `storeLocal` leaves an absent version untouched, so the
        // "version missing" case would otherwise see the earlier case's value.
        suite->removeObject(V2::Key::localSchemaVersion);
        storeLocal("v2-local", c.storedVersion, c.resetText);
        const auto local = V2::currentEpoch(defaults());
        ASSERT_EQ(local.has_value(), c.version.has_value());
        if (local) {
            EXPECT_EQ(local->schemaVersion, *c.version);
        }
    }
    // An empty epoch string means there is no local copy.
    suite->set(platform::PropertyListValue(std::string()), V2::Key::localSyncEpoch);
    EXPECT_EQ(V2::currentEpoch(defaults()), std::nullopt);
}

TEST_F(SameAccountEpochTests, ALocalCopyThatCannotBeReadIsNeitherReplacedNorWritten) {
    const std::string stored = V2::makeEpoch(now, uuidA);
    const std::string other = V2::makeEpoch(now, uuidB);
    struct Case {
        const char* name;
        std::optional<std::string> cloudEpoch;
    };
    const Case cases[] = {{"no cloud epoch: nothing is made", std::nullopt},
                          {"a cloud epoch is answered, not written locally", other}};
    for (const auto& testCase : cases) {
        cloud.setStorage({});
        if (testCase.cloudEpoch) {
            storeCloud(V2::Key::cloudSyncEpoch, *testCase.cloudEpoch);
            storeCloud(V2::Key::cloudSchemaVersion, "2");
            storeCloud(V2::Key::cloudResetAt, "2026-03-01T12:00:00Z");
        }
        storeLocal(stored, 2, "2026-03-01T12:00:00Z");
        ASSERT_TRUE(suite->synchronize()) << testCase.name;
        {
            // While the suite's file cannot be read, bootstrapping must neither make a local epoch
            // nor overwrite the stored one.
            testsupport::UnreadableFile unreadable(suite->filePath());
            if (testCase.cloudEpoch) {
                const auto state = V2::ensureBootstrapped(suite.get(), &cloud, now, uuidB);
                EXPECT_EQ(state.epoch, *testCase.cloudEpoch) << testCase.name;
                EXPECT_EQ(state.localDefaultsSynchronized, std::nullopt) << testCase.name;
            } else {
                // With no cloud epoch, the failure to read locally throws before any new epoch
                // reaches the cloud.
                EXPECT_THROW(V2::ensureBootstrapped(suite.get(), &cloud, now, uuidB), platform::FileError)
                    << testCase.name;
                EXPECT_EQ(cloudText(V2::Key::cloudSyncEpoch), std::nullopt) << testCase.name;
            }
        }
        // After the file is readable again, an unrelated write and synchronize rewrite the suite.
        // The stored epoch surviving that shows the bootstrap never replaced it.
        suite->set(platform::PropertyListValue(1), "later");
        ASSERT_TRUE(suite->synchronize()) << testCase.name;
        EXPECT_EQ(suite->string(V2::Key::localSyncEpoch), stored) << testCase.name;
    }
}

TEST_F(SameAccountEpochTests, LocalEpochWithoutAUsableResetTimeIsReplaced) {
    // A reset text that cannot be parsed makes the local copy unreadable, so a new epoch is made
    // and written over it.
    storeLocal("v2-broken", 2, "yesterday");
    const auto state = V2::ensureBootstrapped(suite.get(), &cloud, now, uuidA);
    EXPECT_EQ(state.epoch, V2::makeEpoch(now, uuidA));
    EXPECT_EQ(defaults().string(V2::Key::localSyncEpoch), state.epoch);
}

TEST_F(SameAccountEpochTests, MissingStoresAreNeitherReadNorWritten) {
    storeLocal("v2-local", 2, "2026-01-01T00:00:00Z");
    // Without a cloud store the local copy stands, and nothing reports a cloud write.
    const auto localOnly = V2::ensureBootstrapped(suite.get(), nullptr, now, uuidA);
    EXPECT_EQ(localOnly, (V2::EpochState{"v2-local", 2, instant("2026-01-01T00:00:00Z"), std::nullopt, std::nullopt}));

    // Without defaults the local copy is ignored: the cloud gets a new epoch.
    const auto cloudOnly = V2::ensureBootstrapped(nullptr, &cloud, now, uuidA);
    EXPECT_EQ(cloudOnly.epoch, V2::makeEpoch(now, uuidA));
    EXPECT_EQ(cloudOnly.localDefaultsSynchronized, std::nullopt);
    EXPECT_EQ(cloudOnly.cloudMirrorSynchronized, std::optional<bool>(true));
    EXPECT_EQ(defaults().string(V2::Key::localSyncEpoch), "v2-local");

    // Neither: a new epoch every time, stored nowhere.
    const auto first = V2::ensureBootstrapped(nullptr, nullptr, now, uuidA);
    const auto second = V2::ensureBootstrapped(nullptr, nullptr, now, uuidB);
    EXPECT_NE(first.epoch, second.epoch);
    EXPECT_EQ(first.localDefaultsSynchronized, std::nullopt);
    EXPECT_EQ(first.cloudMirrorSynchronized, std::nullopt);
}

TEST_F(SameAccountEpochTests, FailedSynchronizeIsReportedNotUndone) {
    // Both synchronize calls are made to fail. The written values are kept, and the failures show
    // only as false flags.
    cloud.setSynchronizeResult(false);
    platform::UserDefaults::failSynchronizeForTesting(suite->suiteName());
    const auto state = V2::ensureBootstrapped(suite.get(), &cloud, now, uuidA);
    EXPECT_EQ(state.localDefaultsSynchronized, std::optional<bool>(false));
    EXPECT_EQ(state.cloudMirrorSynchronized, std::optional<bool>(false));
    EXPECT_EQ(cloudText(V2::Key::cloudSyncEpoch), state.epoch);
}

TEST_F(SameAccountEpochTests, DestructiveResetAlwaysWritesANewEpochToBoth) {
    (void)V2::ensureBootstrapped(suite.get(), &cloud, now, uuidA);
    // `later` keeps the 0.25 s fraction, which the returned reset time keeps too.
    const auto later = now.addingTimeInterval(60);
    // A destructive reset always makes a new epoch from its own date and UUID, at schema version
    // 2, and writes it to every store it is given.
    const auto reset = V2::markDestructiveReset(suite.get(), &cloud, later, uuidB);
    EXPECT_EQ(reset, (V2::EpochState{V2::makeEpoch(later, uuidB), 2, later, true, true}));
    EXPECT_EQ(cloudText(V2::Key::cloudSyncEpoch), reset.epoch);
    EXPECT_EQ(V2::currentEpoch(defaults())->epoch, reset.epoch);

    // With no stores there is nothing to write, so both flags stay absent.
    const auto noStores = V2::markDestructiveReset(nullptr, nullptr, later, uuidA);
    EXPECT_EQ(noStores.localDefaultsSynchronized, std::nullopt);
    EXPECT_EQ(noStores.cloudMirrorSynchronized, std::nullopt);
}

TEST_F(SameAccountEpochTests, RecordTypesInTableOrder) {
    const std::vector<std::string_view> expected{"BVSourceDevice", "BVSnapshotHot", "BVSessionDescriptor",
                                                 "BVTranscriptBundle", "BVNotifyEvent", "BVSyncManifest", "BVTombstone"};
    // The record types must keep this order, not just contain these names.
    EXPECT_EQ(std::vector<std::string_view>(V2::recordTypes.begin(), V2::recordTypes.end()), expected);
}

// Two device homes signed into one account of one cloud home.
TEST_F(SameAccountEpochTests, SecondDeviceAdoptsTheFirstDevicesEpochAndItsReset) {
    const auto deviceA = home.path() / "deviceA";
    const auto deviceB = home.path() / "deviceB";
    const std::string suiteName = "group.test.devices";
    // The home variable is set before each suite is created, so each device gets its own defaults
    // file.
    auto suiteOf = [&](const std::filesystem::path& device) {
        ::setenv("BRINKVAULT_HOME", device.c_str(), 1);
        return platform::UserDefaults::suite(suiteName);
    };
    const auto defaultsA = suiteOf(deviceA);
    const auto defaultsB = suiteOf(deviceB);
    ASSERT_NE(defaultsA, defaultsB);
    platform::AccountKeyValueStore cloudStore; // the account's store in the shared cloud home

    ::setenv("BRINKVAULT_HOME", deviceA.c_str(), 1);
    const auto madeByA = V2::ensureBootstrapped(defaultsA.get(), &cloudStore, now, uuidA);
    EXPECT_EQ(madeByA.epoch, V2::makeEpoch(now, uuidA));

    ::setenv("BRINKVAULT_HOME", deviceB.c_str(), 1);
    // Device B's own date and UUID are ignored because an epoch is already in the cloud. Only B's
    // local store is written.
    const auto adoptedByB = V2::ensureBootstrapped(defaultsB.get(), &cloudStore, now.addingTimeInterval(5), uuidB);
    EXPECT_EQ(adoptedByB.epoch, madeByA.epoch);
    EXPECT_EQ(adoptedByB.cloudMirrorSynchronized, std::nullopt); // the cloud copy was left alone
    EXPECT_EQ(adoptedByB.localDefaultsSynchronized, std::optional<bool>(true));

    ::setenv("BRINKVAULT_HOME", deviceA.c_str(), 1);
    // Device A's reset replaces the epoch in the shared account store.
    const auto reset = V2::markDestructiveReset(defaultsA.get(), &cloudStore, now.addingTimeInterval(60), uuidB);

    ::setenv("BRINKVAULT_HOME", deviceB.c_str(), 1);
    // B adopts the reset epoch, not one made from its own arguments. Its reset time is the cloud's
    // whole-second text: now plus 60 s is 12:01:00.25, stored as 12:01:00Z.
    const auto afterReset = V2::ensureBootstrapped(defaultsB.get(), &cloudStore, now.addingTimeInterval(90), uuidA);
    EXPECT_EQ(afterReset.epoch, reset.epoch);
    EXPECT_EQ(afterReset.resetAt, instant("2026-03-01T12:01:00Z"));
    EXPECT_EQ(V2::currentEpoch(*defaultsB)->epoch, reset.epoch);
    ::setenv("BRINKVAULT_HOME", home.path().c_str(), 1);
}

}  // namespace same_account_epoch_tests
} // namespace brinkvault
