// Publishing the session catalog and catalog patches in the key-value store.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "SessionStoreTestSupport.h"
#include "core/QuotaKeyValueStoreError.h"
#include "core/QuotaSnapshotStoreError.h"
#include "core/QuotaSyncObservationJSONLWriter.h"
#include "core/SyncObservationRecorder.h"
#include "platform/FileSystem.h"
#include "platform/KeyValueStore.h"

namespace brinkvault {
namespace session_store_catalog_publication_tests {

using namespace testsupport;

platform::Date day(int number) { return platform::Date::fromTimeIntervalSince1970(1767225600.0 - 86400.0 * number); }

// Builds a descriptor from the shared sessionDescriptor helper, then fills in a long project path
// and title so that encoded sizes look like real rows. It adds topModels summaries named model-0,
// model-1 and so on, with counts falling from 100, so model-0 carries the highest count.
QuotaSessionDescriptor catalogRow(std::string id, std::optional<int> endedDay, std::string sourceID = "mac",
                                  int topModels = 0) {
    // An empty endedDay yields an undated descriptor, which compaction takes only after every
    // dated row.
    auto descriptor = sessionDescriptor(std::move(id), endedDay ? std::optional(day(*endedDay)) : std::nullopt);
    descriptor.sourceID = std::move(sourceID);
    descriptor.projectPath = "/Users/someone/Projects/a-fairly-long-project-name";
    descriptor.title = "A realistic session title about refactoring the sync layer";
    for (int index = 0; index < topModels; ++index)
        descriptor.topModels.push_back(modelSummary("model-" + std::to_string(index), 100 - index));
    return descriptor;
}

// One day-granularity aggregate for source mac, with id agg-N and dated day(N), so agg-0 is the
// newest. The models and tools arguments set how many usage entries it carries, and each list's
// counts fall from its first entry.
QuotaSessionAggregateSnapshot aggregateRow(int dayNumber, int models = 0, int tools = 0) {
    std::vector<QuotaSessionModelUsageSummary> modelUsage;
    for (int index = 0; index < models; ++index) modelUsage.push_back(modelSummary("model-" + std::to_string(index), 100 - index));
    std::vector<QuotaSessionToolUsageSummary> toolUsage;
    for (int index = 0; index < tools; ++index)
        toolUsage.push_back({"tool-" + std::to_string(index), "Tool " + std::to_string(index), 50 - index, 0});
    return QuotaSessionAggregateSnapshot("agg-" + std::to_string(dayNumber), "mac", "Mac", {"claude", "Claude"},
                                         day(dayNumber), QuotaSessionGranularity::day, 3, 4, 5, usage(1, 2, 3, 4, 0.5),
                                         modelUsage, toolUsage);
}

class SessionStoreCatalogPublicationTest : public SessionStoreKeyValueTest {
protected:
    // The tests read and write these two store keys directly, and the refused-sync message below
    // quotes the catalog key.
    static constexpr const char* key = "quota_session_catalog_v1";
    static constexpr const char* patchKey = "quota_session_catalog_patch_v1";

    // (component, action) of every observation so far.
    std::vector<std::pair<std::string, std::string>> recorded() {
        std::vector<std::pair<std::string, std::string>> result;
        for (const RecordedObservation& each : observations()) result.emplace_back(each.component, each.action);
        return result;
    }
};

// Keeps the order of the rows, so a test can check which id a compacted list ends with.
std::vector<std::string> idsOf(const std::vector<QuotaSessionDescriptor>& descriptors) {
    std::vector<std::string> ids;
    for (const auto& each : descriptors) ids.push_back(each.id);
    return ids;
}

TEST(SessionStoreCatalogCompaction, SelectsLatestBalancedAndCutsLists) {
    std::vector<QuotaSessionDescriptor> descriptors;
    for (int index = 0; index < 500; ++index) descriptors.push_back(catalogRow("d" + std::to_string(index), index));
    // compactedCatalogForSync(catalog, descriptor limit, aggregate limit). The 500 dated rows of
    // one source ended 0 to 499 days back, and they are cut to the newest 360, d0 through d359.
    // Version and updatedAt pass through unchanged.
    auto compacted = QuotaSessionStore::compactedCatalogForSync(QuotaSessionCatalog(3, descriptors, {}, day(0)), 360, 365);
    ASSERT_EQ(compacted.descriptors.size(), 360u);
    EXPECT_EQ(compacted.descriptors.back().id, "d359");
    EXPECT_EQ(compacted.version, 3);
    EXPECT_EQ(compacted.updatedAt, day(0));

    // 400 recent of one group and 10 older of another: 40 + 10 + the next 310, latest first.
    descriptors.resize(400);
    // The ipad rows ended 1000 to 1009 days back, so every one is older than every mac row. A
    // plain newest-first cut would drop them all, yet here they land at indices 350 to 359.
    for (int index = 0; index < 10; ++index)
        descriptors.push_back(catalogRow("o" + std::to_string(index), 1000 + index, "ipad"));
    compacted = QuotaSessionStore::compactedCatalogForSync(QuotaSessionCatalog(1, descriptors, {}, day(0)), 360, 365);
    ASSERT_EQ(compacted.descriptors.size(), 360u);
    EXPECT_EQ(compacted.descriptors[349].id, "d349");
    EXPECT_EQ(compacted.descriptors[350].id, "o0");
    EXPECT_EQ(compacted.descriptors.back().id, "o9");
    // An undated row is the last candidate: it only comes in when there is room.
    descriptors.insert(descriptors.begin(), catalogRow("undated", std::nullopt));
    // There are 411 rows in all: 400 mac, 10 ipad and 1 undated. A limit of 410 keeps every dated
    // row and ends with o9. Only a limit of 411 lets the undated row in, and it goes last even
    // though it was inserted first.
    EXPECT_EQ(idsOf(QuotaSessionStore::compactedCatalogForSync(QuotaSessionCatalog(1, descriptors, {}, day(0)), 410, 0)
                        .descriptors)
                  .back(),
              "o9");
    EXPECT_EQ(idsOf(QuotaSessionStore::compactedCatalogForSync(QuotaSessionCatalog(1, descriptors, {}, day(0)), 411, 0)
                        .descriptors)
                  .back(),
              "undated");

    std::vector<QuotaSessionAggregateSnapshot> aggregates;
    for (int index = 0; index < 400; ++index) aggregates.push_back(aggregateRow(index, 7, 6));
    // This case has 400 aggregates with 7 models and 6 tools each, plus one descriptor with 8 top
    // models. Every nested list is trimmed from the front to 5 entries, so model-0 stays first.
    // The aggregates are cut to the 365 newest, so the last one kept is agg-364.
    compacted = QuotaSessionStore::compactedCatalogForSync(
        QuotaSessionCatalog(1, {catalogRow("top", 1, "mac", 8)}, aggregates, day(0)), 360, 365);
    EXPECT_EQ(compacted.descriptors[0].topModels.size(), 5u);
    EXPECT_EQ(compacted.descriptors[0].topModels[0].id, "model-0");
    ASSERT_EQ(compacted.aggregates.size(), 365u);
    EXPECT_EQ(compacted.aggregates.back().id, "agg-364");
    EXPECT_EQ(compacted.aggregates[0].modelUsage.size(), 5u);
    EXPECT_EQ(compacted.aggregates[0].toolUsage.size(), 5u);
}

TEST_F(SessionStoreCatalogPublicationTest, PushOnceThenSkipAndRefusedSync) {
    const QuotaSessionCatalog catalog(1, {catalogRow("a", 1)}, {aggregateRow(1)}, day(0));
    // The second push of an identical catalog neither sets nor synchronizes the store. It is
    // recorded as push_skip instead.
    store().pushCatalogToUbiquitousStore(catalog, *memory_, "test");
    store().pushCatalogToUbiquitousStore(catalog, *memory_, "test");
    EXPECT_EQ(memory_->setDataCount(), 1);
    EXPECT_EQ(memory_->synchronizeCount(), 1);
    EXPECT_EQ(store().loadCatalogFromUbiquitousStore("test").descriptors, catalog.descriptors);

    // When synchronize reports false the push throws, yet the load below still finds catalog b.
    // The value is set before synchronize is called, and a refused sync leaves that write in
    // place.
    memory_->setSynchronizeResult(false);
    const QuotaSessionCatalog changed(1, {catalogRow("b", 1)}, {}, day(0));
    try {
        store().pushCatalogToUbiquitousStore(changed, *memory_, "test");
        FAIL() << "expected a refused synchronisation";
    } catch (const QuotaKeyValueStoreError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "NSUbiquitousKeyValueStore synchronize returned false for quota_session_catalog_v1.");
    }
    EXPECT_EQ(store().loadCatalogFromUbiquitousStore("test").descriptors[0].id, "b");
    using Event = std::pair<std::string, std::string>;
    // Loads are recorded as well, so the expected events interleave with the two
    // loadCatalogFromUbiquitousStore calls above.
    EXPECT_EQ(recorded(), (std::vector<Event>{{"session_catalog_kvs", "push"},
                                              {"session_catalog_kvs", "push_skip"},
                                              {"session_catalog_kvs", "load"},
                                              {"session_catalog_kvs", "push_sync_failed"},
                                              {"session_catalog_kvs", "load"}}));
}

TEST_F(SessionStoreCatalogPublicationTest, LoadingNothingOrGarbage) {
    try {
        // With nothing stored, the catalog load throws missingCloudValue while the patch load only
        // returns an empty result. Neither one records an observation.
        store().loadCatalogFromUbiquitousStore("test");
        FAIL() << "expected a missing value";
    } catch (const QuotaSnapshotStoreError& error) {
        EXPECT_EQ(error.kind(), QuotaSnapshotStoreError::Kind::missingCloudValue);
    }
    EXPECT_FALSE(store().loadCatalogPatchFromUbiquitousStore("test"));
    EXPECT_TRUE(recorded().empty());
    // Both keys now hold undecodable values. The catalog load throws and the patch load again
    // returns nothing, but each now records one load event, so observations appear here only once
    // a value exists.
    memory_->setStorage({{key, platform::dataFromString("nope")}, {patchKey, platform::dataFromString("{")}});
    EXPECT_ANY_THROW(store().loadCatalogFromUbiquitousStore("test"));
    EXPECT_FALSE(store().loadCatalogPatchFromUbiquitousStore("test"));
    using Event = std::pair<std::string, std::string>;
    EXPECT_EQ(recorded(), (std::vector<Event>{{"session_catalog_kvs", "load"}, {"session_catalog_patch_kvs", "load"}}));
}

TEST_F(SessionStoreCatalogPublicationTest, Patches) {
    // An empty patch counts as success without writing to the store or recording anything.
    EXPECT_TRUE(store().pushCatalogPatchToUbiquitousStore(QuotaSessionCatalogPatch{}, *memory_, "test"));
    EXPECT_EQ(memory_->setDataCount(), 0);
    EXPECT_TRUE(recorded().empty());

    QuotaSessionCatalogPatch patch;
    patch.patchVersion = 4;
    patch.upsertedDescriptors = {catalogRow("a", 1)};
    patch.removedDescriptorIDs = {"mac|gone"};
    EXPECT_TRUE(store().pushCatalogPatchToUbiquitousStore(patch, *memory_, "test"));
    EXPECT_TRUE(store().pushCatalogPatchToUbiquitousStore(patch, *memory_, "test")); // never compared
    // Unlike the catalog, an identical patch is written again, so two pushes make two setData
    // calls.
    EXPECT_EQ(memory_->setDataCount(), 2);
    const auto loaded = store().loadCatalogPatchFromUbiquitousStore("test");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->patchVersion, 4u);
    EXPECT_EQ(loaded->upsertedDescriptors, patch.upsertedDescriptors);
    EXPECT_EQ(loaded->removedDescriptorIDs, patch.removedDescriptorIDs);
    // A refused synchronize makes the patch push return false rather than throw as the catalog
    // push does. The failure is still recorded as push_sync_failed.
    memory_->setSynchronizeResult(false);
    EXPECT_FALSE(store().pushCatalogPatchToUbiquitousStore(patch, *memory_, "test"));
    EXPECT_EQ(recorded().back(), (std::pair<std::string, std::string>{"session_catalog_patch_kvs", "push_sync_failed"}));
}

TEST_F(SessionStoreCatalogPublicationTest, AFullCatalogIsFittedToTheStoreBudget) {
    std::vector<QuotaSessionDescriptor> descriptors;
    // End days cycle through 0 to 89 and sources through nine values. Many rows therefore share a
    // day, and each source group holds 40 of the 360 rows.
    for (int index = 0; index < 360; ++index)
        descriptors.push_back(catalogRow("session-" + std::to_string(index) + "-0123456789abcdef", index % 90,
                                         "source-" + std::to_string(index % 9), 5));
    std::vector<QuotaSessionAggregateSnapshot> aggregates;
    for (int index = 0; index < 365; ++index) aggregates.push_back(aggregateRow(index, 5, 5));
    const QuotaSessionCatalog catalog(1, descriptors, aggregates, day(0));
    const auto unfitted = store().encoder().encode(
        QuotaSessionStore::compactedCatalogForSync(catalog, 360, 365));
    std::printf("[ catalog ] full compacted catalog: %zu bytes before fitting\n", unfitted.size());
    // The fitting checked below only happens if the compacted encoding exceeds 950272 bytes, and
    // this assertion makes sure it does.
    ASSERT_GT(unfitted.size(), 950272u);

    auto account = std::make_shared<platform::AccountKeyValueStore>();
    // Another key already holds 20000 bytes, so the push must fit the catalog into what is left.
    // The stored value stays at or under 950272 minus 20000, and the store reports no quota
    // violation.
    account->setData(platform::Data(20000, 'x'), "other");
    store().pushCatalogToUbiquitousStore(catalog, *account, "test");
    EXPECT_FALSE(account->lastQuotaViolation());
    const auto stored = account->data(key);
    ASSERT_TRUE(stored);
    EXPECT_LE(stored->size(), 950272u - 20000u);
    // The stored bytes decode back as a plain catalog. Aggregates are dropped before any
    // descriptor and from the oldest end, so all 360 descriptors remain and agg-0 is still first.
    const auto published = store().decoder().decode<QuotaSessionCatalog>(*stored);
    EXPECT_EQ(published.descriptors.size(), 360u); // aggregates go first
    EXPECT_LT(published.aggregates.size(), 365u);
    EXPECT_EQ(published.aggregates[0].id, "agg-0"); // the newest stay

    // With no room even for the descriptors alone, the newest descriptors that fit stay.
    const auto fitted = store().catalogFittedToBudget(QuotaSessionStore::compactedCatalogForSync(catalog, 360, 365),
                                                      950272 - 100000);
    EXPECT_TRUE(fitted.aggregates.empty());
    EXPECT_LT(fitted.descriptors.size(), 360u);
    EXPECT_GT(fitted.descriptors.size(), 0u);
    EXPECT_LE(store().encoder().encode(fitted).size(), 100000u);
    // A catalog that fits is unchanged.
    const QuotaSessionCatalog small(1, {catalogRow("a", 1)}, {aggregateRow(1)}, day(0));
    // With 0 bytes used, the one-row catalog is far below the limit and comes back with the same
    // descriptors and aggregates.
    const auto same = store().catalogFittedToBudget(small, 0);
    EXPECT_EQ(same.descriptors, small.descriptors);
    EXPECT_EQ(same.aggregates, small.aggregates);
}

}  // namespace session_store_catalog_publication_tests
} // namespace brinkvault
