/*
 * Exercises the session store's catalog file from outside, only through store calls and the file
 * itself. Catalogs are built from small descriptor and aggregate helpers and compared as
 * `source|id` strings, so both membership and order are checked in one assertion. The tests cover
 * loading with no container or file, the exact bytes and mode written, de-duplication on load, and
 * how upsert, replace and subset merge, sort, stamp and filter. They also cover setting aside
 * undecodable files and failing on unreadable paths. Two roles run in child processes through
 * `FreshProcessRole`, for a blocking FIFO and for a concurrent writer and reader.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/QuotaSnapshotStoreError.h"
#include "support/FreshProcess.h"
#include "support/Fixtures.h"
#include "SessionStoreTestSupport.h"
#include "platform/FileError.h"
#include "platform/FileQuarantine.h"
#include "platform/FileSystem.h"

namespace session_store_catalog_file_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using platform::Date;

// The provider ID defaults to `claude`, matching `bucket`, so subset tests need to change only one
// argument.
QuotaSessionDescriptor row(std::string id, std::string sourceID, std::optional<Date> endedAt,
                           std::string providerID = "claude") {
    auto descriptor = sessionDescriptor(std::move(id), endedAt);
    descriptor.sourceID = std::move(sourceID);
    descriptor.provider.id = std::move(providerID);
    return descriptor;
}

// A day bucket in which only the ID, source, provider, start and `sessionCount` vary. The count
// tells apart otherwise identical buckets.
QuotaSessionAggregateSnapshot bucket(std::string id, std::string sourceID, Date start, std::string providerID = "claude",
                                     std::int64_t sessionCount = 0) {
    return QuotaSessionAggregateSnapshot(std::move(id), std::move(sourceID), "Mac", {std::move(providerID), "Claude"},
                                         start, QuotaSessionGranularity::day, sessionCount, 0, 0, {}, {}, {});
}

// The source is included because one ID can appear under two sources; for example, `mac|a` and
// `pc|a` are separate rows.
std::vector<std::string> rowNames(const std::vector<QuotaSessionDescriptor>& descriptors) {
    std::vector<std::string> names;
    for (const auto& descriptor : descriptors) names.push_back(descriptor.sourceID + "|" + descriptor.id);
    return names;
}

std::vector<std::string> rowNames(const std::vector<QuotaSessionAggregateSnapshot>& aggregates) {
    std::vector<std::string> names;
    for (const auto& aggregate : aggregates) names.push_back(aggregate.sourceID + "|" + aggregate.id);
    return names;
}

// Replaces the catalog in the container named by the argument, where a FIFO stands, with a
// deadline so that a read that blocks fails the test instead of hanging it: 0 when the
// write fails and the catalog loads empty.
const FreshProcessRole replaceOverAFIFO(
    "SessionStoreCatalogFileTests.replaceOverAFIFO", [](const std::vector<std::string>& arguments) {
        const QuotaSessionStore store(QuotaSyncConfiguration{}, arguments.at(0));
        try {
            store.replaceCatalog("mac", {}, {});
            return 1;
        } catch (const platform::FileError&) {
            return store.loadCatalog().descriptors.empty() ? 0 : 2;
        }
    });

// One of two processes sharing the catalog in a container (arguments: 0 for the writer, 1
// for the reader, then the container): the writer upserts 30 rows one by one while the
// reader loads it 100 times, 1 when a load met fewer than the 100 rows it started with.
const FreshProcessRole catalogWriterOrReader(
    "SessionStoreCatalogFileTests.catalogWriterOrReader", [](const std::vector<std::string>& arguments) {
        // Argument 0 picks the role, and both processes open the same container, named in argument
        // 1.
        const QuotaSessionStore store(QuotaSyncConfiguration{}, arguments.at(1));
        if (arguments.at(0) == "0") {
            for (int round = 0; round < 30; ++round) {
                // Each upsert rewrites the whole file with one more row, so a whole file seen by
                // the reader holds between 100 and 130 rows.
                store.upsertCatalog({row("r" + std::to_string(round), "mac", Date(1000 + round))}, {});
            }
            return 0;
        }
        for (int round = 0; round < 100; ++round) {
            // A part-written file would load as the empty catalog.
            if (store.loadCatalog().descriptors.size() < 100) return 1;
        }
        return 0;
    });

// The base fixture supplies `container`, `store`, `clock_`, `tree` and the text file helpers.
class SessionStoreCatalogFileTests : public SessionStoreTest {
protected:
    std::filesystem::path catalogFile() const { return container() / "quota-session-catalog.json"; }
    // Decodes the file with the store's decoder, bypassing `loadCatalog`, so tests see the rows
    // exactly as written.
    QuotaSessionCatalog fileCatalog() const {
        return store().decoder().decode<QuotaSessionCatalog>(platform::dataFromString(readText(catalogFile())));
    }
};

TEST_F(SessionStoreCatalogFileTests, WithoutContainerLoadsEmptyAndWritesThrowTheGroup) {
    QuotaSyncConfiguration configuration;
    configuration.appGroupID = "bad/group";
    const QuotaSessionStore noContainer(configuration);
    // Loads fall back to an empty version 1 catalog even when no container can be resolved.
    EXPECT_EQ(noContainer.loadCatalog().version, 1);
    EXPECT_TRUE(noContainer.loadCatalog().descriptors.empty());
    EXPECT_TRUE(noContainer.catalogSubset("mac", "claude").descriptors.empty());
    try {
        noContainer.upsertCatalog({row("s1", "mac", Date(1))}, {});
        FAIL() << "upsert without a container must throw";
    } catch (const QuotaSnapshotStoreError& error) {
        // The error carries the group name that could not be resolved.
        EXPECT_EQ(error, QuotaSnapshotStoreError::missingAppGroupContainer("bad/group"));
    }
    EXPECT_THROW(noContainer.saveCatalog(QuotaSessionCatalog::empty()), QuotaSnapshotStoreError);
}

TEST_F(SessionStoreCatalogFileTests, TheContainerFolderIsNeverCreated) {
    const auto missing = container() / "not-there";
    const QuotaSessionStore store(QuotaSyncConfiguration{}, missing);
    // An explicit container path is used as it stands; a missing folder makes the write fail
    // instead of being created.
    EXPECT_THROW(store.upsertCatalog({row("s1", "mac", Date(1))}, {}), platform::FileError);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SessionStoreCatalogFileTests, GoldenBytes) {
    QuotaSessionCatalog catalog(1, {row("s1", "mac", Date::fromTimeIntervalSince1970(1767225600))},
                                {bucket("b1", "mac", Date::fromTimeIntervalSince1970(1767139200))},
                                Date::fromTimeIntervalSince1970(1767225660));
    store().saveCatalog(catalog);
    EXPECT_EQ(readText(catalogFile()), platform::stringFromData(readFixture("sessions/store/catalog.json")));
    // Only the catalog file remains after the save, with no temporary or backup file beside it.
    EXPECT_EQ(tree(), (std::vector<std::string>{"quota-session-catalog.json"}));
    struct stat status {};
    ASSERT_EQ(::stat(catalogFile().c_str(), &status), 0);
    // The file is readable and writable by its owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(SessionStoreCatalogFileTests, LoadKeepsOneRowPerPairAtTheFirstPlace) {
    const Date early(100), late(200);
    auto endedLate = row("dup", "mac", late);
    endedLate.title = "ended late";
    auto updatedLate = row("dup", "mac", std::nullopt);
    updatedLate.transcriptUpdatedAt = late;
    updatedLate.title = "updated late";
    auto startedLate = row("dup", "mac", std::nullopt);
    startedLate.startedAt = late;
    startedLate.title = "started late";
    auto first = row("dup", "mac", early);
    first.title = "first";
    auto sameTime = row("dup", "mac", early);
    sameTime.title = "same time";

    struct Case {
        const char* name;
        std::vector<QuotaSessionDescriptor> later;
        std::string keptTitle;
    };
    // Duplicates of one pair collapse onto the first occurrence's position. A later row wins when
    // its `endedAt`, `transcriptUpdatedAt` or `startedAt` is later than the first row's `endedAt`
    // of 100. Equal times and a row with no date keep the first.
    const std::vector<Case> cases = {
        {"later endedAt wins", {endedLate}, "ended late"},
        {"transcriptUpdatedAt stands in", {updatedLate}, "updated late"},
        {"startedAt stands in last", {startedLate}, "started late"},
        {"equal times keep the first", {sameTime}, "first"},
        {"no date at all loses", {row("dup", "mac", std::nullopt)}, "first"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QuotaSessionCatalog stored;
        stored.descriptors = {first, row("other", "mac", Date(50))};
        stored.descriptors.insert(stored.descriptors.end(), testCase.later.begin(), testCase.later.end());
        // Duplicate aggregates keep the first one, count 1, even though the second starts later (9
        // versus 1).
        stored.aggregates = {bucket("b", "mac", Date(1), "claude", 1), bucket("b", "mac", Date(9), "claude", 2)};
        // Written as given: the save's own de-duplication must not hide what load does.
        writeText(catalogFile(), store().encoder().encodeToString(stored));
        const auto loaded = store().loadCatalog();
        EXPECT_EQ(rowNames(loaded.descriptors), (std::vector<std::string>{"mac|dup", "mac|other"}));
        EXPECT_EQ(loaded.descriptors[0].title, testCase.keptTitle);
        ASSERT_EQ(loaded.aggregates.size(), 1u);
        EXPECT_EQ(loaded.aggregates[0].sessionCount, 1);
    }
}

// Neither save nor load reorders rows: `old` stays ahead of `new` despite its earlier date. The
// version and `updatedAt` are kept as stored.
TEST_F(SessionStoreCatalogFileTests, LoadDoesNotResort) {
    QuotaSessionCatalog stored;
    stored.version = 7;
    stored.updatedAt = Date(5);
    stored.descriptors = {row("old", "mac", Date(1)), row("new", "mac", Date(9))};
    store().saveCatalog(stored);
    const auto loaded = store().loadCatalog();
    EXPECT_EQ(rowNames(loaded.descriptors), (std::vector<std::string>{"mac|old", "mac|new"}));
    EXPECT_EQ(loaded.version, 7);
    EXPECT_EQ(loaded.updatedAt, Date(5));
}

TEST_F(SessionStoreCatalogFileTests, UpsertMergesInPlaceStampsAndSorts) {
    store().saveCatalog(QuotaSessionCatalog(
        3, {row("a", "mac", Date(30)), row("undated1", "mac", std::nullopt), row("b", "mac", Date(20)),
            row("undated2", "mac", std::nullopt)},
        {bucket("day1", "mac", Date(10))}, Date(1)));
    clock_.advance(60);

    auto movedUp = row("b", "mac", Date(40));
    auto twiceFirst = row("new", "mac", Date(25));
    twiceFirst.title = "first";
    auto twiceSecond = row("new", "mac", Date(25));
    twiceSecond.title = "second";
    // `b` is replaced by the later row. `pc|a` is a new row beside `mac|a`. Of the two `new` rows
    // in one call, the later one is kept.
    const auto merged = store().upsertCatalog({movedUp, row("a", "pc", Date(35)), twiceFirst, twiceSecond},
                                              {bucket("day1", "mac", Date(10), "claude", 5), bucket("day2", "mac", Date(50))});

    // Rows are sorted by date, newest first (40, 35, 30, 25), and undated rows follow in their
    // stored order.
    EXPECT_EQ(rowNames(merged.descriptors), (std::vector<std::string>{"mac|b", "pc|a", "mac|a", "mac|new",
                                                                      "mac|undated1", "mac|undated2"}));
    EXPECT_EQ(merged.descriptors[3].title, "second");
    // Aggregates are sorted by start, newest first. `day1` takes the incoming count of 5.
    EXPECT_EQ(rowNames(merged.aggregates), (std::vector<std::string>{"mac|day2", "mac|day1"}));
    EXPECT_EQ(merged.aggregates[1].sessionCount, 5);
    // The version is kept, while `updatedAt` is set from the clock and written to disk the same
    // way.
    EXPECT_EQ(merged.version, 3);
    EXPECT_EQ(merged.updatedAt, clock_.now());

    const auto onDisk = fileCatalog();
    EXPECT_EQ(rowNames(onDisk.descriptors), rowNames(merged.descriptors));
    EXPECT_EQ(onDisk.updatedAt, clock_.now());
}

TEST_F(SessionStoreCatalogFileTests, EmptyUpsertStillRewritesSorted) {
    store().saveCatalog(QuotaSessionCatalog(1, {}, {}, Date(1)));
    QuotaSessionCatalog unsorted;
    unsorted.descriptors = {row("old", "mac", Date(1)), row("new", "mac", Date(9))};
    unsorted.updatedAt = Date(1);
    store().saveCatalog(unsorted);
    clock_.advance(5);
    const auto result = store().upsertCatalog({}, {});
    // Even an empty upsert sorts the stored rows and stamps the file.
    EXPECT_EQ(rowNames(result.descriptors), (std::vector<std::string>{"mac|new", "mac|old"}));
    EXPECT_EQ(fileCatalog().updatedAt, clock_.now());
}

TEST_F(SessionStoreCatalogFileTests, ReplaceDropsOneSourceAndSavesRepeatsOnce) {
    store().upsertCatalog({row("a", "mac", Date(10)), row("b", "pc", Date(20))},
                          {bucket("d", "mac", Date(1)), bucket("d", "pc", Date(1))});

    // Every row and bucket of `mac` is dropped, and `pc` is left as it was.
    const auto emptied = store().replaceCatalog("mac", {}, {});
    EXPECT_EQ(rowNames(emptied.descriptors), (std::vector<std::string>{"pc|b"}));
    EXPECT_EQ(rowNames(emptied.aggregates), (std::vector<std::string>{"pc|d"}));

    const auto replaced = store().replaceCatalog("mac", {row("x", "mac", Date(30)), row("x", "mac", Date(30))}, {});
    // The returned catalog keeps the repeated row, while the saved file holds it once.
    EXPECT_EQ(rowNames(replaced.descriptors), (std::vector<std::string>{"mac|x", "mac|x", "pc|b"}));
    EXPECT_EQ(rowNames(fileCatalog().descriptors), (std::vector<std::string>{"mac|x", "pc|b"}));
}

TEST_F(SessionStoreCatalogFileTests, SubsetMatchesSourceAndProviderExactly) {
    store().upsertCatalog({row("a", "mac", Date(10)), row("b", "mac", Date(20), "codex"), row("c", "pc", Date(5))},
                          {bucket("d", "mac", Date(1)), bucket("e", "mac", Date(2), "codex")});
    const auto subset = store().catalogSubset("mac", "claude");
    EXPECT_EQ(rowNames(subset.descriptors), (std::vector<std::string>{"mac|a"}));
    EXPECT_EQ(rowNames(subset.aggregates), (std::vector<std::string>{"mac|d"}));
    // Source and provider IDs match exactly, so a different letter case selects nothing.
    const auto otherCase = store().catalogSubset("mac", "Claude");
    EXPECT_TRUE(otherCase.descriptors.empty());
    EXPECT_TRUE(otherCase.aggregates.empty());
}

TEST_F(SessionStoreCatalogFileTests, UndecodableFileIsSetAsideBeforeTheRewrite) {
    writeText(catalogFile(), "{ not json");
    EXPECT_TRUE(store().loadCatalog().descriptors.empty());
    EXPECT_EQ(readText(catalogFile()), "{ not json"); // a load changes nothing

    const auto result = store().upsertCatalog({row("s1", "mac", Date(1))}, {});
    // The fresh catalog starts at version 1, because nothing could be read from the damaged file.
    EXPECT_EQ(result.version, 1);
    EXPECT_EQ(rowNames(fileCatalog().descriptors), (std::vector<std::string>{"mac|s1"}));
    const auto copies = platform::FileQuarantine::copiesOf(catalogFile());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readText(copies[0]), "{ not json");

    // A valid JSON document of another shape is just as undecodable.
    writeText(catalogFile(), "[1, 2]");
    // The clock moves on before the second set-aside, and afterwards both copies exist side by
    // side.
    clock_.advance(1);
    store().replaceCatalog("mac", {}, {});
    EXPECT_EQ(platform::FileQuarantine::copiesOf(catalogFile()).size(), 2u);
}

TEST_F(SessionStoreCatalogFileTests, UnreadableFileFailsTheWriteAndStays) {
    // A write over a folder throws `FileError`, and the folder remains.
    std::filesystem::create_directory(catalogFile()); // a folder where the file should be
    EXPECT_THROW(store().upsertCatalog({row("s1", "mac", Date(1))}, {}), platform::FileError);
    EXPECT_TRUE(std::filesystem::is_directory(catalogFile()));
    std::filesystem::remove(catalogFile());

    ASSERT_EQ(::mkfifo(catalogFile().c_str(), 0600), 0);
    // A child process must exit with 0, meaning the write failed and the load came back empty. No
    // copy of the FIFO is set aside.
    EXPECT_EQ(runInFreshProcess(replaceOverAFIFO, 30, {container().string()}), 0);
    EXPECT_TRUE(platform::FileQuarantine::copiesOf(catalogFile()).empty());
}

TEST_F(SessionStoreCatalogFileTests, AnotherProcessAlwaysLoadsAWholeFile) {
    std::vector<QuotaSessionDescriptor> rows;
    for (int index = 0; index < 100; ++index) rows.push_back(row("s" + std::to_string(index), "mac", Date(index)));
    store().upsertCatalog(rows, {});
    // Two children share the container, one writing and one reading. Both must exit normally, and
    // the reader's status confirms that no load met a part-written file.
    const auto statuses = runInFreshProcesses(2, 60, catalogWriterOrReader, {container().string()});
    EXPECT_EQ(statuses, allExited(2));
    // 100 seeded rows plus 30 upserted by the writer.
    EXPECT_EQ(store().loadCatalog().descriptors.size(), 130u);
}

}  // namespace session_store_catalog_file_tests
