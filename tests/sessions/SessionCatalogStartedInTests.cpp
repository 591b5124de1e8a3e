// visitDescriptorsStartedIn: the descriptors of loadAllDescriptors whose start
// lies in a range, in the same order, read through the range's rows only.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "sessions/QuotaSessionCatalogStore.h"
#include "tests/persistence/PersistenceTestSupport.h"
#include "tests/sessions/CatalogStoreTestSupport.h"

namespace session_catalog_started_in_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using platform::Date;

// The whole-catalog reading that the range read stands in for.
std::vector<QuotaSessionDescriptor> filteredWholeCatalog(const QuotaSessionCatalogStore& store,
                                                         const std::optional<std::string>& source, Date from,
                                                         Date to) {
    std::vector<QuotaSessionDescriptor> result;
    for (auto& descriptor : store.loadAllDescriptors(source)) {
        if (descriptor.startedAt && *descriptor.startedAt >= from && *descriptor.startedAt < to) {
            result.push_back(std::move(descriptor));
        }
    }
    return result;
}

std::vector<QuotaSessionDescriptor> startedIn(const QuotaSessionCatalogStore& store,
                                              const std::optional<std::string>& source, Date from, Date to) {
    std::vector<QuotaSessionDescriptor> result;
    EXPECT_TRUE(store.visitDescriptorsStartedIn(source, from, to, [&](QuotaSessionDescriptor&& descriptor) {
        result.push_back(std::move(descriptor));
    }));
    return result;
}

// A session of `source` started at `started` (seconds since 1970, none when absent) and
// ended at `ended`.
QuotaSessionDescriptor session(std::string id, std::string source, std::optional<double> started,
                               std::optional<double> ended, std::string title = "Title") {
    QuotaSessionDescriptor descriptor = descriptorOf(std::move(id), std::move(source));
    if (started) descriptor.startedAt = at1970(*started);
    if (ended) descriptor.endedAt = at1970(*ended);
    descriptor.title = std::move(title);
    return descriptor;
}

std::vector<std::string> titles(const std::vector<QuotaSessionDescriptor>& descriptors) {
    std::vector<std::string> result;
    for (const auto& descriptor : descriptors) result.push_back(descriptor.title);
    return result;
}

using SessionCatalogStartedInTest = CatalogStoreFixture;

// March 2026 in UTC, seconds since 1970.
constexpr double from = 1'772'323'200, to = 1'775'001'600;

TEST_F(SessionCatalogStartedInTest, TheRangeIsHalfOpenToTheFractionOfASecond) {
    const double before = Date::fromTimeIntervalSince1970(from).timeIntervalSinceReferenceDate();
    QuotaSessionDescriptor justBefore = session("just-before", "mac-a", std::nullopt, 10, "just before");
    justBefore.startedAt = Date(std::nextafter(before, -INFINITY));
    QuotaSessionDescriptor lastInstant = session("last", "mac-a", std::nullopt, 9, "last instant");
    lastInstant.startedAt =
        Date(std::nextafter(Date::fromTimeIntervalSince1970(to).timeIntervalSinceReferenceDate(), -INFINITY));
    store.upsertBatch({session("at-start", "mac-a", from, 20, "at start"), justBefore, lastInstant,
                       session("at-end", "mac-a", to, 8, "at end"), session("open", "mac-a", from + 5, std::nullopt, "open"),
                       session("undated", "mac-a", std::nullopt, 30, "undated")},
                      "");
    const auto read = startedIn(store, std::nullopt, at1970(from), at1970(to));
    EXPECT_EQ(titles(read), (std::vector<std::string>{"at start", "last instant", "open"}));
    EXPECT_EQ(read, filteredWholeCatalog(store, std::nullopt, at1970(from), at1970(to)));
    EXPECT_EQ(startedIn(store, "mac-a", at1970(from), at1970(to)), read);
    EXPECT_TRUE(startedIn(store, "mac-b", at1970(from), at1970(to)).empty());
    EXPECT_TRUE(startedIn(store, std::nullopt, at1970(to), at1970(from)).empty());
}

TEST_F(SessionCatalogStartedInTest, CopiesOfOneSessionFoldAsTheWholeCatalogFoldsThem) {
    const double inside = from + 100, outside = from - 100;
    std::vector<QuotaSessionDescriptor> rows = {
        // A later end elsewhere wins: the session is not in the range.
        session("later-elsewhere", "mac-a", inside, 500, "lose inside"),
        session("later-elsewhere", "mac-b", outside, 600, "win outside"),
        // A copy without a start wins by its end: not in the range either.
        session("undated-wins", "mac-a", inside, 500, "lose to undated"),
        session("undated-wins", "mac-b", std::nullopt, 700, "undated winner"),
        // The copy inside wins, and stands where its first copy (outside) stands.
        session("first-outside", "mac-a", outside, 900, "first, outside"),
        session("first-outside", "mac-b", inside, 900, "wins inside"),
        session("between", "mac-c", inside, 900, "between"),
        // The id's white space differs: two keys, both in the range.
        session(" spaced", "mac-a", inside, 400, "spaced"),
        session("spaced", "mac-b", inside, 400, "unspaced"),
        // Only one copy decodes.
        session("damaged", "mac-a", inside, 300, "damaged survivor"),
        session("damaged", "mac-b", outside, 350, "damaged"),
        // Another provider: another key.
        session("provider", "mac-a", inside, 200, "claude"),
        session("provider", "mac-b", inside, 200, "other provider"),
    };
    // Equal ends: the page order is the change time, then the row: "first, outside" comes
    // first by its later transcript change, and loses on messages.
    rows[4].transcriptUpdatedAt = at1970(950);
    rows[5].messageCount = 9;
    rows[6].transcriptUpdatedAt = at1970(920);
    rows[12].provider.id = "gemini";
    store.upsertBatch(rows, "");
    auto connection = side();
    connection.execute("UPDATE session_descriptors SET descriptor_data = X'00' WHERE title = 'damaged'");

    const auto whole = filteredWholeCatalog(store, std::nullopt, at1970(from), at1970(to));
    EXPECT_EQ(titles(whole), (std::vector<std::string>{"wins inside", "between", "spaced", "unspaced",
                                                       "damaged survivor", "claude", "other provider"}));
    EXPECT_EQ(startedIn(store, std::nullopt, at1970(from), at1970(to)), whole);
    for (const char* source : {"mac-a", "mac-b", "mac-c"}) {
        EXPECT_EQ(startedIn(store, std::string(source), at1970(from), at1970(to)),
                  filteredWholeCatalog(store, std::string(source), at1970(from), at1970(to)))
            << source;
    }
}

TEST_F(SessionCatalogStartedInTest, RowsEqualInEndAndChangeKeepThePageOrder) {
    std::vector<QuotaSessionDescriptor> rows;
    for (const char* id : {"m", "c", "x", "a", "k"}) rows.push_back(session(id, "mac-b", from + 1, 700, id));
    for (const char* id : {"z", "b"}) rows.push_back(session(id, "mac-a", from + 2, 700, id));
    store.upsertBatch(rows, "");
    const auto whole = filteredWholeCatalog(store, std::nullopt, at1970(from), at1970(to));
    // Across sources, by row; within one source, by id.
    EXPECT_EQ(titles(whole), (std::vector<std::string>{"m", "c", "x", "a", "k", "z", "b"}));
    EXPECT_EQ(startedIn(store, std::nullopt, at1970(from), at1970(to)), whole);
    EXPECT_EQ(titles(startedIn(store, "mac-b", at1970(from), at1970(to))),
              (std::vector<std::string>{"a", "c", "k", "m", "x"}));
    EXPECT_EQ(startedIn(store, "mac-b", at1970(from), at1970(to)),
              filteredWholeCatalog(store, "mac-b", at1970(from), at1970(to)));
}

TEST_F(SessionCatalogStartedInTest, AFailedReadSaysSo) {
    store.upsert(session("s", "mac-a", from, 10), "");
    auto connection = side();
    connection.execute("ALTER TABLE session_descriptors RENAME TO gone");
    int visited = 0;
    EXPECT_FALSE(store.visitDescriptorsStartedIn(std::nullopt, at1970(from), at1970(to),
                                                 [&](QuotaSessionDescriptor&&) { ++visited; }));
    EXPECT_EQ(visited, 0);
    EXPECT_TRUE(store.loadAllDescriptors(std::nullopt).empty());
}

// The plans of the two range statements (their text as the store writes it): the rows
// of the range come through idx_sd_started, never through a scan of the table or of the
// source's primary key.
TEST_F(SessionCatalogStartedInTest, TheRangeIsReadThroughItsIndex) {
    store.walCheckpoint();
    auto connection = side();
    const auto plan = [&](const std::string& sql) {
        std::string details;
        auto statement = connection.prepare("EXPLAIN QUERY PLAN " + sql);
        while (statement.stepRaw() == SQLITE_ROW) details += statement.columnText(3) + "\n";
        return details;
    };
    for (const std::string sql :
         {"SELECT rowid\nFROM session_descriptors\nWHERE +source_id = ?3 AND started_at >= ?1 AND started_at <= ?2\n"
          "ORDER BY ended_at DESC, updated_at DESC, id",
          "SELECT rowid\nFROM session_descriptors\nWHERE started_at >= ?1 AND started_at <= ?2\n"
          "ORDER BY ended_at DESC, updated_at DESC, rowid"}) {
        const std::string details = plan(sql);
        EXPECT_NE(details.find("USING INDEX idx_sd_started"), std::string::npos) << details;
    }
    const std::string shared = plan(
        "SELECT DISTINCT w.id FROM session_descriptors AS w WHERE w.started_at >= ?1 AND w.started_at <= ?2 "
        "AND EXISTS (SELECT 1 FROM session_descriptors AS x WHERE x.id = w.id AND x.provider_id = w.provider_id "
        "AND x.rowid <> w.rowid)");
    EXPECT_NE(shared.find("idx_sd_session"), std::string::npos) << shared;
    EXPECT_EQ(shared.find("SCAN"), std::string::npos) << shared;
}

} // namespace session_catalog_started_in_tests
