// visitDescriptorsStartedIn: the descriptors of loadAllDescriptors whose start
// lies in a range, in the same order, read through the range's rows only.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sessions/QuotaSessionCatalogStartedInStatements.h"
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
        // The range is half-open: a start equal to `from` is kept, one equal to `to` is dropped,
        // and a descriptor without startedAt never matches. This is the rule every range read
        // below is held to.
        if (descriptor.startedAt && *descriptor.startedAt >= from && *descriptor.startedAt < to) {
            // The vector returned by loadAllDescriptors lives only as long as this loop, so its
            // elements can be moved out rather than copied.
            result.push_back(std::move(descriptor));
        }
    }
    return result;
}

// Collects the descriptors in the order the callback receives them. It fails the test when
// visitDescriptorsStartedIn returns false, so a failed read cannot pass as an empty range; the
// collected descriptors are still returned.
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
    // startedAt and endedAt are set only when given; otherwise they stay as descriptorOf left
    // them, which is how the tests build undated and open-ended sessions.
    QuotaSessionDescriptor descriptor = descriptorOf(std::move(id), std::move(source));
    if (started) descriptor.startedAt = at1970(*started);
    if (ended) descriptor.endedAt = at1970(*ended);
    descriptor.title = std::move(title);
    return descriptor;
}

// Tests compare titles, not ids, because several rows share one id across sources and only the
// title tells which copy came through.
std::vector<std::string> titles(const std::vector<QuotaSessionDescriptor>& descriptors) {
    std::vector<std::string> result;
    for (const auto& descriptor : descriptors) result.push_back(descriptor.title);
    return result;
}

using SessionCatalogStartedInTest = CatalogStoreFixture;

// March 2026 in UTC, seconds since 1970.
constexpr double from = 1'772'323'200, to = 1'775'001'600;

TEST_F(SessionCatalogStartedInTest, TheRangeIsHalfOpenToTheFractionOfASecond) {
    // Date is built here from seconds since the reference date. nextafter toward minus infinity
    // gives the largest double below the range start, so "just before" misses the range by the
    // smallest step a double can take.
    const double before = Date::fromTimeIntervalSince1970(from).timeIntervalSinceReferenceDate();
    QuotaSessionDescriptor justBefore = session("just-before", "mac-a", std::nullopt, 10, "just before");
    justBefore.startedAt = Date(std::nextafter(before, -INFINITY));
    // The mirror case at the other end: the last representable instant before `to`, which is still
    // inside the range.
    QuotaSessionDescriptor lastInstant = session("last", "mac-a", std::nullopt, 9, "last instant");
    lastInstant.startedAt =
        Date(std::nextafter(Date::fromTimeIntervalSince1970(to).timeIntervalSinceReferenceDate(), -INFINITY));
    // "at-end" starts exactly at `to` and is excluded. "open" has a start inside but no end.
    // "undated" has no start and can never match.
    store.upsertBatch({session("at-start", "mac-a", from, 20, "at start"), justBefore, lastInstant,
                       session("at-end", "mac-a", to, 8, "at end"), session("open", "mac-a", from + 5, std::nullopt, "open"),
                       session("undated", "mac-a", std::nullopt, 30, "undated")},
                      "");
    const auto read = startedIn(store, std::nullopt, at1970(from), at1970(to));
    EXPECT_EQ(titles(read), (std::vector<std::string>{"at start", "last instant", "open"}));
    // Whole descriptors are compared, not just titles, so the range read must also match the
    // whole-catalog read field by field and in order.
    EXPECT_EQ(read, filteredWholeCatalog(store, std::nullopt, at1970(from), at1970(to)));
    // Naming the only source that has rows gives the same result as naming none. An unknown source
    // gives nothing.
    EXPECT_EQ(startedIn(store, "mac-a", at1970(from), at1970(to)), read);
    EXPECT_TRUE(startedIn(store, "mac-b", at1970(from), at1970(to)).empty());
    // A reversed range (from after to) is an empty result, not a failed read: startedIn would
    // report a false return.
    EXPECT_TRUE(startedIn(store, std::nullopt, at1970(to), at1970(from)).empty());
}

TEST_F(SessionCatalogStartedInTest, CopiesOfOneSessionFoldAsTheWholeCatalogFoldsThem) {
    const double inside = from + 100, outside = from - 100;
    // Each pair shares an id across sources. Which copy survives, and where it stands, is decided
    // by the whole-catalog fold; the range read must reproduce that fold rather than filter rows
    // one by one.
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
    // rows[5] ("wins inside") ties rows[4] on end time and wins on message count. It still takes
    // rows[4]'s place, which is ahead of "between" because rows[4]'s transcript change (950) is
    // later than between's (920).
    rows[5].messageCount = 9;
    rows[6].transcriptUpdatedAt = at1970(920);
    // The same id under another provider forms its own key, so "claude" and "other provider" both
    // come through.
    rows[12].provider.id = "gemini";
    store.upsertBatch(rows, "");
    auto connection = side();
    // Only the mac-b copy has the exact title 'damaged'. Its blob becomes one byte that cannot
    // decode, so the older mac-a copy, started inside, survives despite the mac-b copy's later end
    // of 350.
    connection.execute("UPDATE session_descriptors SET descriptor_data = X'00' WHERE title = 'damaged'");

    const auto whole = filteredWholeCatalog(store, std::nullopt, at1970(from), at1970(to));
    EXPECT_EQ(titles(whole), (std::vector<std::string>{"wins inside", "between", "spaced", "unspaced",
                                                       "damaged survivor", "claude", "other provider"}));
    EXPECT_EQ(startedIn(store, std::nullopt, at1970(from), at1970(to)), whole);
    // Reading one source folds only that source's copies. For example, mac-a alone keeps "lose
    // inside", because the later mac-b copy is not read.
    for (const char* source : {"mac-a", "mac-b", "mac-c"}) {
        EXPECT_EQ(startedIn(store, std::string(source), at1970(from), at1970(to)),
                  filteredWholeCatalog(store, std::string(source), at1970(from), at1970(to)))
            << source;
    }
}

// Every row of mac-a copied as another program might write it.
std::string copiedRows(const std::string& source, const std::string& id, const std::string& provider) {
    // The arguments are SQL expressions, not values. "'mac-b'" is a literal source, while
    // "source_id" keeps each row's own source, making the copy land in the same source.
    return copiedDescriptorRows(source, id, provider, "source_id = 'mac-a'");
}

// Other programs write this file too, and their columns need not say what the blob says:
// a started_at left NULL or not a number (ISO 8601 text, '', a blob), an id or provider
// written untrimmed or in another case. Where a row starts and which rows are copies of one
// session are the blob's to say, as in the whole-catalog read.
TEST_F(SessionCatalogStartedInTest, ColumnsAnotherProgramWroteDoNotOverruleTheBlob) {
    // laterCopy ends at 900, after s-one's 500, so it wins and takes s-one out of the range.
    // winningCopy ties s-out's end of 300 and wins on its 9 messages, bringing s-out into the
    // range.
    const double inside = from + 100, outside = from - 5'000;
    QuotaSessionDescriptor laterCopy = session("s-one", "mac-b", outside, 900, "one, later elsewhere");
    QuotaSessionDescriptor winningCopy = session("s-out", "mac-b", inside, 300, "outside, won inside");
    winningCopy.messageCount = 9;
    struct Case {
        const char* name;
        std::vector<QuotaSessionDescriptor> alsoWritten; // by this store, before the SQL
        std::vector<std::string> sql;
        std::vector<std::string> expected; // titles, every source read
    };
    // In every case the baseline is "one" and "two" inside, "outside" started 100 seconds before
    // the range, and "undated" with no start. Only blob contents may change that result, never the
    // edited columns.
    const std::vector<Case> cases = {
        {"started_at NULL on a row of the range",
         {},
         {"UPDATE session_descriptors SET started_at = NULL WHERE id = 's-one'"},
         {"one", "two"}},
        {"started_at NULL on rows outside the range",
         {},
         {"UPDATE session_descriptors SET started_at = NULL WHERE id IN ('s-out', 's-undated')"},
         {"one", "two"}},
        {"started_at ISO 8601 text on a row of the range",
         {},
         {"UPDATE session_descriptors SET started_at = strftime('%Y-%m-%dT%H:%M:%SZ', started_at, 'unixepoch') "
          "WHERE id = 's-one'"},
         {"one", "two"}},
        {"started_at '' on a row of the range",
         {},
         {"UPDATE session_descriptors SET started_at = '' WHERE id = 's-two'"},
         {"one", "two"}},
        {"started_at a blob on a row of the range",
         {},
         {"UPDATE session_descriptors SET started_at = X'00' WHERE id = 's-one'"},
         {"one", "two"}},
        {"started_at text, '' or a blob on rows outside the range",
         {},
         {"UPDATE session_descriptors SET started_at = strftime('%Y-%m-%dT%H:%M:%SZ', started_at, 'unixepoch') "
          "WHERE id = 's-out'",
          "UPDATE session_descriptors SET started_at = '' WHERE id = 's-undated'",
          "UPDATE session_descriptors SET started_at = X'' WHERE id = 's-two'"},
         {"one", "two"}},
        {"copied to another source, provider column in capitals",
         {},
         {copiedRows("'mac-b'", "id", "upper(provider_id)")},
         {"one", "two"}},
        {"copied to another source, id column in capitals",
         {},
         {copiedRows("'mac-b'", "upper(id)", "provider_id")},
         {"one", "two"}},
        {"copied to another source, id column untrimmed",
         {},
         {copiedRows("'mac-b'", "' ' || id || char(9)", "provider_id")},
         {"one", "two"}},
        {"copied to another source without started_at, provider column in lower case",
         {},
         {copiedRows("'mac-b'", "id", "lower(provider_id)"),
          "UPDATE session_descriptors SET started_at = NULL WHERE source_id = 'mac-b'"},
         {"one", "two"}},
        {"copied within the source, id column in capitals",
         {},
         {copiedRows("source_id", "upper(id)", "provider_id")},
         {"one", "two"}},
        {"a later copy started outside, its columns unlike the blob's, wins",
         {laterCopy},
         {"UPDATE session_descriptors SET started_at = NULL, id = upper(id), provider_id = upper(provider_id) "
          "WHERE source_id = 'mac-b'"},
         {"two"}},
        {"a copy started inside without started_at wins where the first copy stands",
         {winningCopy},
         {"UPDATE session_descriptors SET started_at = NULL, provider_id = upper(provider_id) "
          "WHERE source_id = 'mac-b'"},
         {"one", "two", "outside, won inside"}},
        {"a later copy started outside, started_at as text and id column in capitals, wins",
         {laterCopy},
         {"UPDATE session_descriptors SET started_at = strftime('%Y-%m-%dT%H:%M:%SZ', started_at, 'unixepoch'), "
          "id = upper(id) WHERE source_id = 'mac-b'"},
         {"two"}},
        {"a copy started inside with started_at '' wins where the first copy stands",
         {winningCopy},
         {"UPDATE session_descriptors SET started_at = '', provider_id = upper(provider_id) "
          "WHERE source_id = 'mac-b'"},
         {"one", "two", "outside, won inside"}},
        {"copied within the source, id column in capitals, the copies' started_at as text",
         {},
         {copiedRows("source_id", "upper(id)", "provider_id"),
          "UPDATE session_descriptors SET started_at = coalesce(strftime('%Y-%m-%dT%H:%M:%SZ', started_at, "
          "'unixepoch'), '') WHERE id GLOB 'S-*'"},
         {"one", "two"}},
    };
    // Each case gets its own database, under a path named after the case, so one case's raw SQL
    // edits cannot leak into the next.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QuotaSessionCatalogStore catalog(configuration, home.path() / testCase.name);
        catalog.upsertBatch({session("s-one", "mac-a", inside, 500, "one"),
                             session("s-two", "mac-a", from + 200, 400, "two"),
                             session("s-out", "mac-a", from - 100, 300, "outside"),
                             session("s-undated", "mac-a", std::nullopt, 200, "undated")},
                            "");
        if (!testCase.alsoWritten.empty()) catalog.upsertBatch(testCase.alsoWritten, "");
        // A raw connection writes behind the store's back, the way another program would, so the
        // store sees columns that disagree with its own blobs.
        auto connection = openRaw(catalog.databaseURL());
        for (const std::string& statement : testCase.sql) connection.execute(statement);

        const auto whole = filteredWholeCatalog(catalog, std::nullopt, at1970(from), at1970(to));
        const auto read = startedIn(catalog, std::nullopt, at1970(from), at1970(to));
        // The expected titles are checked on both reads, and then the two reads are checked
        // against each other in full.
        EXPECT_EQ(titles(whole), testCase.expected);
        EXPECT_EQ(titles(read), testCase.expected);
        EXPECT_EQ(read, whole);
        // Per-source reads are compared too, because folding within one source can pick a
        // different winner than folding across all sources.
        for (const char* source : {"mac-a", "mac-b"}) {
            EXPECT_EQ(startedIn(catalog, std::string(source), at1970(from), at1970(to)),
                      filteredWholeCatalog(catalog, std::string(source), at1970(from), at1970(to)))
                << source;
        }
    }
}

TEST_F(SessionCatalogStartedInTest, RowsEqualInEndAndChangeKeepThePageOrder) {
    std::vector<QuotaSessionDescriptor> rows;
    // All seven rows end at 700 with no transcript change, so nothing but source, row and id can
    // order them. The mac-b ids are inserted out of order on purpose.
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
    // Renaming the table makes every statement against session_descriptors fail to prepare or run.
    connection.execute("ALTER TABLE session_descriptors RENAME TO gone");
    int visited = 0;
    // A failed read returns false and never calls the callback, so a caller can tell failure from
    // an empty range.
    EXPECT_FALSE(store.visitDescriptorsStartedIn(std::nullopt, at1970(from), at1970(to),
                                                 [&](QuotaSessionDescriptor&&) { ++visited; }));
    EXPECT_EQ(visited, 0);
    // The whole-catalog read yields an empty list on the same failure, rather than throwing.
    EXPECT_TRUE(store.loadAllDescriptors(std::nullopt).empty());
}

// The plans of the month read's statements: the rows of the range and those whose start
// is not a number (NULL, text or a blob) come through idx_sd_started, the copies of their
// sessions through idx_sd_folded_id, never through a scan of the table or of the source's
// primary key.
TEST_F(SessionCatalogStartedInTest, TheRangeIsReadThroughItsIndex) {
    store.walCheckpoint();
    auto connection = side();
    // Column 3 of an SQLite EXPLAIN QUERY PLAN row is its detail text. All rows are joined so each
    // expected step can be found as a substring.
    const auto plan = [&](const std::string& sql) {
        std::string details;
        auto statement = connection.prepare("EXPLAIN QUERY PLAN " + sql);
        while (statement.stepRaw() == SQLITE_ROW) details += statement.columnText(3) + "\n";
        return details;
    };
    for (const bool oneSource : {false, true}) {
        SCOPED_TRACE(oneSource ? "one source" : "all sources");
        const std::string started = "USING INDEX idx_sd_started (started_at>? AND started_at<?)";
        // A NULL start is a lookup for equality on started_at; with one source, the index's second
        // column narrows it further.
        const std::string withoutStart = oneSource ? "USING INDEX idx_sd_started (started_at=? AND source_id=?)"
                                                   : "USING INDEX idx_sd_started (started_at=?)";
        // Text and blobs, after every number: one seek to where they begin.
        const std::string notANumber = "USING INDEX idx_sd_started (started_at>?)";
        // The aliases w, x and d belong to the shared-session statement. w reads the range rows; x
        // and d reach the other copies of those sessions through the folded-id index.
        const std::string shared = plan(catalog_started_in::sharedSessionRowsStatement(oneSource));
        const std::string range = plan(catalog_started_in::rangeRowsStatement(oneSource, {}));
        // Given a non-empty list of rowids, the range statement also seeks those rows by primary
        // key; the plan must show that seek as well.
        const std::string rangeAndRows = plan(catalog_started_in::rangeRowsStatement(oneSource, {7, 9}));
        const std::vector<std::pair<std::string, std::vector<std::string>>> plans = {
            {shared,
             {"SEARCH w " + started, "SEARCH w " + withoutStart, "SEARCH w " + notANumber,
              "SEARCH x USING INDEX idx_sd_folded_id", "SEARCH d USING INDEX idx_sd_folded_id"}},
            {range, {started, withoutStart, notANumber}},
            {rangeAndRows, {started, withoutStart, notANumber, "USING INTEGER PRIMARY KEY (rowid=?)"}},
        };
        for (const auto& [details, steps] : plans) {
            for (const std::string& step : steps) {
                EXPECT_NE(details.find(step), std::string::npos) << step << "\n" << details;
            }
            // A SCAN in any of these names would mean reading the whole table rather than the
            // range, which is what this test rules out.
            for (const char* scan : {"SCAN session_descriptors", "SCAN w", "SCAN x", "SCAN d"}) {
                EXPECT_EQ(details.find(scan), std::string::npos) << details;
            }
        }
    }
}

} // namespace session_catalog_started_in_tests
