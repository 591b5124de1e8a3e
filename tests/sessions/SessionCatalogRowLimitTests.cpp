// One stored descriptor row is read only up to
// 1 MiB, as stored and once decompressed; a larger row is skipped with a
// "store_quarantined" observation naming it, and the rows after it are read.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "sessions/QuotaSessionCatalogStore.h"
#include "support/ObservationCapture.h"
#include "tests/persistence/PersistenceTestSupport.h"
#include "tests/sessions/CatalogStoreTestSupport.h"

namespace session_catalog_row_limit_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;

constexpr std::size_t limit = QuotaSessionCatalogStore::descriptorRowByteLimit;

// Started when it ended, so the range read of the calendar sees it too.
QuotaSessionDescriptor startedRow(std::string id, double at, std::string title = "Title") {
    QuotaSessionDescriptor descriptor = descriptorOf(std::move(id), "mac-a", at1970(at));
    descriptor.startedAt = at1970(at);
    descriptor.title = std::move(title);
    return descriptor;
}

// `descriptor` with its title padded so that its stored JSON is `jsonBytes` long.
QuotaSessionDescriptor withJSONOf(QuotaSessionDescriptor descriptor, std::size_t jsonBytes) {
    const std::size_t base = QuotaSessionCatalogStore::jsonEncoder().encode(descriptor).size();
    descriptor.title += std::string(jsonBytes - base, 't');
    EXPECT_EQ(QuotaSessionCatalogStore::jsonEncoder().encode(descriptor).size(), jsonBytes);
    return descriptor;
}

class SessionCatalogRowLimitTest : public CatalogStoreFixture {
protected:
    // Rows "a" (at 300), "b" (200) and "c" (100) of source mac-a.
    void storeThreeRows(const QuotaSessionDescriptor& b = startedRow("b", 200)) {
        store.upsertBatch({startedRow("a", 300), b, startedRow("c", 100)}, "");
    }

    void replaceBlobOfB(std::span<const std::uint8_t> blob, const std::string& encoding) {
        auto connection = side();
        auto update = connection.prepare(
            "UPDATE session_descriptors SET descriptor_data = ?, descriptor_encoding = ? WHERE id = 'b'");
        update.bind(1, blob);
        update.bind(2, std::string_view(encoding));
        update.step();
    }

    // Every read of descriptors, each through its own statement.
    struct Reads {
        std::vector<std::string> all, page, since, exported, startedIn;
    };
    Reads readEverything() {
        Reads reads;
        reads.all = ids(store.loadAllDescriptors(std::nullopt));
        reads.page = ids(store.loadDescriptors("mac-a", 10, 0));
        reads.since = ids(store.descriptorsSince(at1970(0), 10));
        reads.exported = ids(store.exportIncrementalDescriptors("phone", 10).descriptors);
        std::vector<QuotaSessionDescriptor> visited;
        EXPECT_TRUE(store.visitDescriptorsStartedIn("mac-a", at1970(0), at1970(1000),
                                                    [&](QuotaSessionDescriptor&& d) { visited.push_back(d); }));
        reads.startedIn = ids(visited);
        return reads;
    }

    // Every read gives the rows on either side of "b", in its own order.
    static void expectBSkipped(const Reads& reads) {
        const std::vector<std::string> newestFirst{"a", "c"};
        EXPECT_EQ(reads.all, newestFirst);
        EXPECT_EQ(reads.page, newestFirst);
        EXPECT_EQ(reads.since, newestFirst);
        EXPECT_EQ(reads.exported, (std::vector<std::string>{"c", "a"}));
        EXPECT_EQ(reads.startedIn, newestFirst);
    }
};

TEST_F(SessionCatalogRowLimitTest, ARowThatDecompressesPastTheLimitIsSkippedAndReported) {
    ObservationCapture capture;
    storeThreeRows(startedRow("b", 200, std::string(2 * limit, 'x')));
    // The store compresses it far below the limit: only the decompressed size is over.
    ASSERT_LT(real("SELECT length(descriptor_data) FROM session_descriptors WHERE id = 'b'"), 100'000);

    expectBSkipped(readEverything());
    // The export still moves past it.
    EXPECT_EQ(store.exportIncrementalDescriptors("phone", 10).newWatermarkDate, 300);

    std::vector<std::string> callers;
    for (const auto& observation : capture.observations()) {
        EXPECT_EQ(observation.component, "session_catalog");
        EXPECT_EQ(observation.action, "store_quarantined");
        EXPECT_EQ(observation.detail("store"), "session_descriptors");
        EXPECT_EQ(observation.detail("row"), "mac-a|b");
        EXPECT_EQ(observation.detail("reason"), "decompressed_size");
        callers.push_back(observation.caller);
    }
    EXPECT_EQ(callers, (std::vector<std::string>{
                           "QuotaSessionCatalogStore.loadDescriptors", "QuotaSessionCatalogStore.loadDescriptors",
                           "QuotaSessionCatalogStore.descriptorsSince",
                           "QuotaSessionCatalogStore.exportIncrementalDescriptors",
                           "QuotaSessionCatalogStore.visitDescriptorsStartedIn",
                           "QuotaSessionCatalogStore.exportIncrementalDescriptors"}));
    // The row itself stays where it is.
    EXPECT_EQ(store.totalCount("mac-a"), 3);
}

TEST_F(SessionCatalogRowLimitTest, APlainRowPastTheLimitIsSkippedWithoutBeingLoaded) {
    storeThreeRows();
    const platform::Data json =
        QuotaSessionCatalogStore::jsonEncoder().encode(withJSONOf(startedRow("b", 200), limit + 1));
    replaceBlobOfB(json, "plain");

    ObservationCapture capture;
    expectBSkipped(readEverything());
    const auto observations = capture.observations();
    ASSERT_EQ(observations.size(), 5u);
    for (const auto& observation : observations) {
        EXPECT_EQ(observation.action, "store_quarantined");
        EXPECT_EQ(observation.detail("row"), "mac-a|b");
        EXPECT_EQ(observation.detail("reason"), "stored_size");
        EXPECT_EQ(observation.bytes, std::optional<std::int64_t>(std::int64_t(limit + 1)));
    }
}

TEST_F(SessionCatalogRowLimitTest, ACompressedRowStoredPastTheLimitIsSkipped) {
    storeThreeRows();
    std::mt19937 random(7);
    platform::Data noise(limit + 100);
    for (auto& byte : noise) byte = std::uint8_t(random());
    replaceBlobOfB(noise, "lzfse");

    ObservationCapture capture;
    expectBSkipped(readEverything());
    const auto observations = capture.observations();
    ASSERT_EQ(observations.size(), 5u);
    for (const auto& observation : observations) EXPECT_EQ(observation.detail("reason"), "stored_size");
}

TEST_F(SessionCatalogRowLimitTest, RowsUpToTheLimitAreRead) {
    ObservationCapture capture;
    const QuotaSessionDescriptor atLimit = withJSONOf(startedRow("b", 200), limit);
    storeThreeRows(atLimit);
    const std::vector<std::string> all{"a", "b", "c"};
    const Reads reads = readEverything();
    EXPECT_EQ(reads.all, all);
    EXPECT_EQ(reads.startedIn, all);
    EXPECT_EQ(store.loadAllDescriptors("mac-a").at(1), atLimit);

    // The same JSON stored as it is: exactly the limit is still read.
    replaceBlobOfB(QuotaSessionCatalogStore::jsonEncoder().encode(atLimit), "plain");
    EXPECT_EQ(ids(store.loadAllDescriptors(std::nullopt)), all);
    EXPECT_TRUE(capture.observations().empty());
}

TEST_F(SessionCatalogRowLimitTest, DamagedRowsStaySilent) {
    ObservationCapture capture;
    storeThreeRows();
    const std::uint8_t damaged[] = {0x62, 0x76, 0x78, 0x32, 0xFF, 0xFF};
    replaceBlobOfB(damaged, "lzfse");
    EXPECT_EQ(ids(store.loadAllDescriptors(std::nullopt)), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(capture.observations().empty());
}

} // namespace session_catalog_row_limit_tests
