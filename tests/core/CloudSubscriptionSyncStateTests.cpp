/*
 * Tests a store that keeps one JSON file per scope in the app group container, holding the hash of
 * the desired subscription identifiers, the app version and build, and the time of the last sync.
 * `shouldSync` is due when no readable file exists, when the identifier hash, version or build
 * differ from the running bundle, or when the interval has passed since the mark. The scope is
 * normalized into the file name, and any scope that could name a path outside the container is
 * refused. `store()` builds a new instance for every call, so state moves between calls only
 * through the file under the test's own `TemporaryHome`.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/QuotaCloudSubscriptionSyncStateStore.h"
#include "core/QuotaSnapshotStoreError.h"
#include "platform/Crypto.h"
#include "platform/FileSystem.h"
#include "support/TemporaryHome.h"

namespace cloud_subscription_sync_state_tests {

using namespace brinkvault;
using platform::Bundle;
using platform::Date;
using platform::PropertyListDictionary;
using platform::PropertyListValue;

// 2025-03-01T08:15:00Z
const Date markedAt = Date::fromTimeIntervalSince1970(1740816900);
// The container directory is home / GroupContainers / this identifier; `container()` below
// rebuilds that path so tests can read and write the file directly.
const std::string group = "group.test.subscriptions";

// Takes `PropertyListValue`s rather than strings so cases can pass a number where text is
// expected; a missing argument leaves that key out of the info dictionary entirely.
Bundle bundle(std::optional<PropertyListValue> version, std::optional<PropertyListValue> build) {
    PropertyListDictionary info;
    if (version) info.emplace("CFBundleShortVersionString", *version);
    if (build) info.emplace("CFBundleVersion", *build);
    return Bundle(info, "/Applications/Brinkvault.app");
}

// The bundle marked in most tests; a case is due "at once" only when its bundle differs from this
// one.
const Bundle release = bundle(PropertyListValue("1.4"), PropertyListValue("120"));

class CloudSubscriptionSyncStateTest : public ::testing::Test {
protected:
    // Returns a fresh store each time, so every check rereads the file instead of relying on
    // in-memory state.
    QuotaCloudSubscriptionSyncStateStore store(const std::string& scope = "notify-events") const {
        QuotaSyncConfiguration configuration;
        configuration.appGroupID = group;
        return QuotaCloudSubscriptionSyncStateStore(configuration, scope);
    }
    std::filesystem::path container() const { return home.path() / "GroupContainers" / group; }

    testsupport::TemporaryHome home;
};

// With no file, `load` is empty and every call is due, even with a huge interval and a bundle that
// has no version or build.
TEST_F(CloudSubscriptionSyncStateTest, WithoutAFileEverySetUpIsDue) {
    EXPECT_FALSE(store().load());
    EXPECT_TRUE(store().shouldSync({}, 0, release, markedAt));
    EXPECT_TRUE(store().shouldSync({"a"}, 1e9, Bundle(), markedAt));
}

// `{"b","a"}` and `{"a","b"}` hash alike because identifiers are sorted before hashing. Due means
// elapsed ≥ interval: 3599.5 s is not due, 3600 s is.
TEST_F(CloudSubscriptionSyncStateTest, TheSameSetInAnyOrderIsDueOnlyAfterTheInterval) {
    store().markSynced({"b", "a"}, release, markedAt);
    EXPECT_FALSE(store().shouldSync({"a", "b"}, 3600, release, markedAt.addingTimeInterval(1)));
    EXPECT_FALSE(store().shouldSync({"a", "b"}, 3600, release, markedAt.addingTimeInterval(3599.5)));
    EXPECT_TRUE(store().shouldSync({"a", "b"}, 3600, release, markedAt.addingTimeInterval(3600)));
    // A mark in the future never comes due for a positive interval.
    EXPECT_FALSE(store().shouldSync({"a", "b"}, 1, release, markedAt.addingTimeInterval(-10)));
    // An interval of 0 is always due, even at the exact mark time.
    EXPECT_TRUE(store().shouldSync({"a", "b"}, 0, release, markedAt));
}

// A change in set, version or build is due 1 s after the mark, well inside the 3600 s interval.
TEST_F(CloudSubscriptionSyncStateTest, AnyChangeOfSetVersionOrBuildIsDueAtOnce) {
    store().markSynced({"b", "a"}, release, markedAt);
    const Date soon = markedAt.addingTimeInterval(1);
    struct Case {
        const char* name;
        std::vector<std::string> identifiers;
        Bundle running;
    };
    // "a repeated identifier" shows duplicates are kept: it hashes "a\nb\nb", not "a\nb". A
    // non-text build number counts as different from "120", and " 1.4" is compared untrimmed, so
    // it differs from "1.4".
    const std::vector<Case> cases{
        {"one more identifier", {"a", "b", "c"}, release},
        {"a repeated identifier", {"a", "b", "b"}, release},
        {"one identifier fewer", {"a"}, release},
        {"a new version", {"a", "b"}, bundle(PropertyListValue("1.5"), PropertyListValue("120"))},
        {"a new build", {"a", "b"}, bundle(PropertyListValue("1.4"), PropertyListValue("121"))},
        {"no build number", {"a", "b"}, bundle(PropertyListValue("1.4"), std::nullopt)},
        {"a build number that is not text", {"a", "b"}, bundle(PropertyListValue("1.4"), PropertyListValue(120))},
        {"a version with surrounding space", {"a", "b"}, bundle(PropertyListValue(" 1.4"), PropertyListValue("120"))},
    };
    for (const auto& testCase : cases) {
        EXPECT_TRUE(store().shouldSync(testCase.identifiers, 3600, testCase.running, soon)) << testCase.name;
    }
}

// The scope "  Notify Events \n" becomes "notify-events": it is trimmed, lowercased, and its inner
// space turns into a hyphen. The file has sorted keys, a two-space indent, " : " separators and no
// trailing line feed. With no build in the bundle, no build key is written. The 0.75 s fraction is
// dropped, so the stored time is the whole second of `markedAt`.
TEST_F(CloudSubscriptionSyncStateTest, TheFileIsPrettySortedWithWholeSecondDates) {
    store("  Notify Events \n").markSynced({"zone-b", "zone-a"}, bundle(PropertyListValue("1.4"), std::nullopt),
                                          markedAt.addingTimeInterval(0.75));
    const auto path = container() / "quota-cloud-subscription-sync-notify-events.json";
    EXPECT_EQ(platform::stringFromData(platform::FileSystem::readFile(path)),
              "{\n"
              "  \"appVersion\" : \"1.4\",\n"
              "  \"desiredIDsHash\" : \"" +
                  platform::sha256Hex("zone-a\nzone-b") +
                  "\",\n"
                  "  \"lastSyncedAt\" : \"2025-03-01T08:15:00Z\",\n"
                  "  \"version\" : 1\n"
                  "}");
    // Scopes differing only in case and surrounding space share the file.
    EXPECT_EQ(store("NOTIFY EVENTS").load()->appVersion, "1.4");
}

// Identifiers are sorted by byte value, so "B" comes before "a" and "b", and they are joined with
// "\n". Each identifier is hashed as given: " x " keeps its spaces.
TEST_F(CloudSubscriptionSyncStateTest, HashesJoinSortedIdentifiersWithoutATrailingLineFeed) {
    EXPECT_EQ(QuotaCloudSubscriptionSyncStateStore::desiredIDsHash({}),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(QuotaCloudSubscriptionSyncStateStore::desiredIDsHash({"b", "B", "a"}), platform::sha256Hex("B\na\nb"));
    EXPECT_EQ(QuotaCloudSubscriptionSyncStateStore::desiredIDsHash({" x "}), platform::sha256Hex(" x "));
}

// Three damaged files: invalid JSON, a file missing `lastSyncedAt`, and a date with fractional
// seconds. Each one loads as no state and is therefore due.
TEST_F(CloudSubscriptionSyncStateTest, AnUnreadableFileIsNoState) {
    const auto path = container() / "quota-cloud-subscription-sync-notify-events.json";
    std::filesystem::create_directories(container());
    for (const std::string content : {"{ broken", R"({"version":1,"desiredIDsHash":"x"})",
                                      R"({"version":1,"desiredIDsHash":"x","lastSyncedAt":"2025-03-01T08:15:00.5Z"})"}) {
        platform::FileSystem::writeAtomically(path, platform::dataFromString(content));
        EXPECT_FALSE(store().load()) << content;
        EXPECT_TRUE(store().shouldSync({}, 1e9, Bundle(), markedAt)) << content;
    }
    // A new mark replaces the damaged file.
    store().markSynced({}, Bundle(), markedAt);
    // After marking an empty set with an empty `Bundle`, the state is version 1, the hash of empty
    // text, `markedAt`, and no app version or build.
    const auto state = store().load();
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, (QuotaCloudSubscriptionSyncState{1, platform::sha256Hex(""), markedAt, std::nullopt,
                                                        std::nullopt}));
}

// " . " and "\t..\n" are refused because trimming turns them into "." and "..". Separators and NUL
// are refused anywhere in the scope. For a refused scope, `fileName` is empty, `markSynced`
// throws, `load` is empty and `shouldSync` is due. "..x" and "" are still accepted.
TEST_F(CloudSubscriptionSyncStateTest, ScopesThatCouldLeaveTheContainerAreRefused) {
    const std::vector<std::string> refused{"../escape", "a/b", "a\\b", std::string("a\0b", 3), " . ", "..", "\t..\n"};
    for (const std::string& scope : refused) {
        EXPECT_FALSE(QuotaCloudSubscriptionSyncStateStore::fileName(scope)) << scope;
        EXPECT_THROW(store(scope).markSynced({"a"}, release, markedAt), QuotaCloudSubscriptionSyncScopeError);
        EXPECT_FALSE(store(scope).load());
        EXPECT_TRUE(store(scope).shouldSync({"a"}, 0, release, markedAt));
    }
    // Nothing may have been written: the container either does not exist or is empty.
    EXPECT_FALSE(std::filesystem::exists(container()) && !std::filesystem::is_empty(container()));
    EXPECT_EQ(QuotaCloudSubscriptionSyncStateStore::fileName("..x"), "quota-cloud-subscription-sync-..x.json");
    EXPECT_EQ(QuotaCloudSubscriptionSyncStateStore::fileName(""), "quota-cloud-subscription-sync-.json");
}

// An empty app group ID gives no container, so `markSynced` throws `missingAppGroupContainer` with
// that empty ID. Afterwards `load` stays empty and a sync stays due.
TEST_F(CloudSubscriptionSyncStateTest, WithoutAContainerTheMarkFailsAndNothingIsStored) {
    QuotaSyncConfiguration configuration;
    configuration.appGroupID = "";
    const QuotaCloudSubscriptionSyncStateStore orphan(configuration, "scope");
    try {
        orphan.markSynced({"a"}, release, markedAt);
        FAIL() << "expected missingAppGroupContainer";
    } catch (const QuotaSnapshotStoreError& error) {
        EXPECT_EQ(error, QuotaSnapshotStoreError::missingAppGroupContainer(""));
    }
    EXPECT_FALSE(orphan.load());
    EXPECT_TRUE(orphan.shouldSync({"a"}, 0, release, markedAt));
}

}  // namespace cloud_subscription_sync_state_tests
