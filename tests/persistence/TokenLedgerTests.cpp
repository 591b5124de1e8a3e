/*
 * Exercises the per-day token ledger through its public calls and, where needed, a raw SQLite
 * connection to the same file. Each test gets a fresh home, a clock pinned at 09:00 UTC on 10
 * March 2025 and an en_US Berlin locale, so "today" is 2025-03-10 unless a test changes the zone.
 * Snapshots go in through upsert. Results are checked through dailySummary or by reading
 * provider_token_snapshot rows directly. Several tests reach under the ledger to force failures
 * and races it must report or survive: they drop tables, add triggers or trace its connection.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "persistence/QuotaSessionTokenLedger.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "support/TemporaryHome.h"
#include "tests/persistence/PersistenceTestSupport.h"

namespace token_ledger_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using platform::Date;

// Members are built in declaration order, so the home, clock and locale are in place before the
// ledger is constructed from the configuration.
class TokenLedgerTest : public ::testing::Test {
protected:
    TemporaryHome home;
    // 10:00 on 2025-03-10 in Berlin.
    platform::ScopedManualClock clock{instant("2025-03-10T09:00:00Z")};
    platform::ScopedLocaleOverride locale{platform::LocaleOverride{"en_US", "Europe/Berlin", std::nullopt}};
    QuotaSyncConfiguration configuration;
    QuotaSessionTokenLedger ledger{configuration};

    // This is the path the ledger derives from this configuration; rows() and the raw connections
    // open this same file.
    std::filesystem::path file() const { return QuotaSessionTokenLedger::databaseURL(configuration); }

    // One row per (id, provider name, tokens, recorded_at), ordered by id.
    std::vector<std::string> rows() {
        // Each string is id|source_id|provider_id|provider_name|day_key|total_tokens|cost_usd,
        // with a missing provider name shown as NULL, so one comparison checks every stored field.
        auto raw = openRaw(file());
        return column(raw,
                      "SELECT id || '|' || source_id || '|' || provider_id || '|' || COALESCE(provider_name, 'NULL') "
                      "|| '|' || day_key || '|' || total_tokens || '|' || cost_usd FROM provider_token_snapshot "
                      "ORDER BY id");
    }

    // Wraps the entries in a snapshot with a single provider whose id is claude, so tests vary
    // only the time, entries, name and source; the source defaults to mac-1.
    QuotaSnapshot daily(Date generatedAt, std::vector<QuotaDailyTokenEntry> entries, std::string providerName = "Claude",
                        std::optional<QuotaSnapshotSource> source = snapshotSource("mac-1")) {
        return snapshot(generatedAt, std::move(source), {provider("claude", std::move(providerName), std::move(entries))});
    }
};

// Keeps the order the summary returned, so tests check both which days came back and in what
// order.
std::vector<std::string> dayKeys(const std::vector<QuotaDailyTokenEntry>& entries) {
    std::vector<std::string> keys;
    for (const auto& entry : entries) keys.push_back(entry.dayKey);
    return keys;
}

TEST_F(TokenLedgerTest, RowsAreKeyedBySourceProviderAndDay) {
    const Date at = instant("2025-03-10T08:00:00Z", 0.5);
    // Without a source, rows fall under unknown. Names are trimmed, and a blank provider id
    // becomes unknown with a NULL name. An entry with an empty day key adds no row, and neither do
    // providers with no entries. The trailing space of '2025-03-10 ' is kept in both the key and
    // the id.
    ledger.upsert(snapshot(at, std::nullopt,
                           {provider("claude", " Claude ", std::vector{dailyEntry("2025-03-09", 10, 0.5)}),
                            provider("  ", "  ", std::vector{dailyEntry("2025-03-10 ", 20, 1.25), dailyEntry("", 99, 9)}),
                            provider("codex", "Codex", std::vector<QuotaDailyTokenEntry>{}),
                            provider("gemini", "Gemini")}));
    // Source and provider ids are trimmed too, so this row lands as mac-1_claude_2025-03-10 beside
    // the unknown rows rather than replacing any of them.
    ledger.upsert(snapshot(at, snapshotSource(" mac-1 "),
                           {provider(" claude ", "Claude", std::vector{dailyEntry("2025-03-10", 30, 2)})}));

    EXPECT_EQ(rows(), (std::vector<std::string>{
                          "mac-1_claude_2025-03-10|mac-1|claude|Claude|2025-03-10|30|2.0",
                          "unknown_claude_2025-03-09|unknown|claude|Claude|2025-03-09|10|0.5",
                          "unknown_unknown_2025-03-10 |unknown|unknown|NULL|2025-03-10 |20|1.25",
                      }));
    // Both upserts used the same instant, so there is one distinct value: 2025-03-10T08:00:00Z is
    // 1741593600 seconds after the epoch, and the 0.5 passed to instant stays.
    auto raw = openRaw(file());
    // Seconds since 1970, fraction kept.
    EXPECT_EQ(column(raw, "SELECT DISTINCT recorded_at FROM provider_token_snapshot"),
              std::vector<std::string>{"1741593600.5"});

    // The unknown source holds the 2025-03-09 row and the '2025-03-10 ' row, both within seven
    // days of today. The source argument is trimmed, even of a newline, and an empty one matches
    // nothing.
    EXPECT_EQ(ledger.dailySummary("unknown", 7).size(), 2u);
    EXPECT_EQ(ledger.dailySummary(" unknown\n", "claude", 7).size(), 1u);
    EXPECT_TRUE(ledger.dailySummary("", 7).empty());
}

TEST_F(TokenLedgerTest, OnlyALaterSnapshotReplacesARow) {
    const Date first = instant("2025-03-10T08:00:00Z");
    ledger.upsert(daily(first, {dailyEntry("2025-03-10", 100, 1)}));
    const auto original = rows();

    struct Case {
        const char* name;
        Date generatedAt;
        bool replaces;
    };
    // Each case compares against the original rows, so the two that must not replace run before
    // the one that does.
    const std::vector<Case> cases = {
        {"same snapshot again", first, false},
        {"earlier snapshot", first.addingTimeInterval(-60), false},
        {"a fraction later", first.addingTimeInterval(0.001), true},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The name and figures differ from the stored row, so a replacement shows in every field.
        ledger.upsert(daily(entry.generatedAt, {dailyEntry("2025-03-10", 555, 5)}, "Claude Pro"));
        if (entry.replaces) {
            EXPECT_EQ(rows(), std::vector<std::string>{"mac-1_claude_2025-03-10|mac-1|claude|Claude Pro|2025-03-10|555|5.0"});
        } else {
            EXPECT_EQ(rows(), original);
        }
    }
}

TEST_F(TokenLedgerTest, SummariesReachBackWholeCalendarDaysNewestFirst) {
    std::vector<QuotaDailyTokenEntry> entries;
    for (const char* day : {"2025-03-02", "2025-03-03", "2025-03-04", "2025-03-05", "2025-03-06", "2025-03-07",
                            "2025-03-08", "2025-03-09", "2025-03-10", "2025-03-11"}) {
        entries.push_back(dailyEntry(day, 1, 0.1));
    }
    // Generated on 2025-03-10 with entries from 2025-03-02 through the following day, 2025-03-11.
    ledger.upsert(daily(instant("2025-03-10T08:00:00Z"), entries));

    struct Case {
        std::int64_t days;
        std::vector<std::string> expected;
    };
    // A window of n days covers today and the n-1 days before it, and the later day 2025-03-11 is
    // included too. So 7 reaches back to 2025-03-04, and zero or a negative count gives the same
    // as 1.
    const std::vector<Case> cases = {
        {0, {"2025-03-11", "2025-03-10"}},
        {-5, {"2025-03-11", "2025-03-10"}},
        {1, {"2025-03-11", "2025-03-10"}},
        {7, {"2025-03-11", "2025-03-10", "2025-03-09", "2025-03-08", "2025-03-07", "2025-03-06", "2025-03-05",
             "2025-03-04"}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.days);
        EXPECT_EQ(dayKeys(ledger.dailySummary("mac-1", entry.days)), entry.expected);
        EXPECT_EQ(dayKeys(ledger.dailySummary("mac-1", "claude", entry.days)), entry.expected);
    }
    // Filtering by a provider with no rows gives nothing rather than falling back to the claude
    // rows.
    EXPECT_TRUE(ledger.dailySummary("mac-1", "codex", 7).empty());
}

TEST_F(TokenLedgerTest, TwoProvidersOfOneDayGiveTwoEntries) {
    ledger.upsert(snapshot(instant("2025-03-10T08:00:00Z"), snapshotSource("mac-1"),
                           {provider("claude", "Claude", std::vector{dailyEntry("2025-03-10", 1, 1)}),
                            provider("codex", "Codex", std::vector{dailyEntry("2025-03-10", 2, 2)})}));
    // Two providers on one day give one entry each, not one merged total.
    EXPECT_EQ(dayKeys(ledger.dailySummary("mac-1", 1)), (std::vector<std::string>{"2025-03-10", "2025-03-10"}));
}

TEST_F(TokenLedgerTest, TrimKeepsTheCutoffDay) {
    ledger.upsert(daily(instant("2025-03-10T08:00:00Z"),
                        {dailyEntry("2025-03-07", 1, 0), dailyEntry("2025-03-08", 1, 0), dailyEntry("2025-03-09", 1, 0),
                         dailyEntry("2025-03-10", 1, 0)}));
    // From 10:00 on 2025-03-10 in Berlin, a one-day interval puts the cutoff at 2025-03-09. That
    // day survives while 03-07 and 03-08 go, and a second pass with the negated interval removes
    // nothing more.
    for (double interval : {86400.0, -86400.0}) {
        SCOPED_TRACE(interval);
        ledger.trimOldEntries(interval);
        EXPECT_EQ(dayKeys(ledger.dailySummary("mac-1", 30)), (std::vector<std::string>{"2025-03-10", "2025-03-09"}));
    }
}

TEST_F(TokenLedgerTest, UpsertTrimsEntriesOlderThanAYear) {
    // Trimming on upsert uses a cutoff one year before today and keeps the cutoff day. So
    // 2024-03-10 stays and 2024-03-09 goes, although both came in the same snapshot.
    ledger.upsert(daily(instant("2025-03-10T08:00:00Z"),
                        {dailyEntry("2024-03-09", 1, 0), dailyEntry("2024-03-10", 1, 0), dailyEntry("2025-03-10", 1, 0)}));
    EXPECT_EQ(dayKeys(ledger.dailySummary("mac-1", 10000)), (std::vector<std::string>{"2025-03-10", "2024-03-10"}));
}

TEST_F(TokenLedgerTest, DayKeysAreGregorianInTheCurrentZoneWhateverTheUsersCalendar) {
    struct Case {
        const char* locale;
        const char* zone;
        Date at;
        const char* key;
    };
    // At 22:30 UTC it is 23:30 in Berlin (UTC+1) but 07:30 the next day in Tokyo (UTC+9), so the
    // key follows the zone. The Buddhist and Japanese calendars must still give the Gregorian
    // year.
    const std::vector<Case> cases = {
        {"en_US", "Europe/Berlin", instant("2025-03-10T22:30:00Z"), "2025-03-10"},
        {"en_US", "Asia/Tokyo", instant("2025-03-10T22:30:00Z"), "2025-03-11"},
        {"th_TH@calendar=buddhist", "Asia/Bangkok", instant("2025-03-10T09:00:00Z"), "2025-03-10"},
        {"ja_JP@calendar=japanese", "Asia/Tokyo", instant("2025-03-10T09:00:00Z"), "2025-03-10"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.locale);
        platform::ScopedLocaleOverride pinned(platform::LocaleOverride{entry.locale, entry.zone, std::nullopt});
        EXPECT_EQ(ledger.dayKey(entry.at), entry.key);
    }

    // A Buddhist-calendar user: the year's trim must not take this year's rows for ancient ones.
    platform::ScopedLocaleOverride buddhist(platform::LocaleOverride{"th_TH@calendar=buddhist", "Asia/Bangkok", std::nullopt});
    ledger.upsert(daily(instant("2025-03-10T08:00:00Z"), {dailyEntry("2025-03-10", 1, 0)}));
    EXPECT_EQ(dayKeys(ledger.dailySummary("mac-1", 1)), std::vector<std::string>{"2025-03-10"});
}

TEST_F(TokenLedgerTest, FailureTextsOfClearAndDeleteAll) {
    // Uses the ledger's connection before its handle is taken; the assertion below needs that
    // handle to be non-null.
    ledger.walCheckpoint();
    sqlite3* handle = ledger.connectionHolder()->connectionHandleForTesting();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(sqlite3_exec(handle, "DROP TABLE provider_token_snapshot", nullptr, nullptr, nullptr), SQLITE_OK);

    // Returns the text of a thrown SQLite-failure error, or "no failure" when the operation
    // returns normally, so an error that never came shows up as a mismatch.
    const auto messageOf = [](auto&& operation) -> std::string {
        try {
            operation();
        } catch (const QuotaSessionTokenLedgerError& error) {
            EXPECT_EQ(error.kind(), QuotaSessionTokenLedgerError::Kind::sqliteFailure);
            return error.text();
        }
        return "no failure";
    };
    // The two calls word their failures differently: deleteAll gives only its step, while clear
    // appends SQLite's own message.
    EXPECT_EQ(messageOf([&] { ledger.deleteAll(); }), "prepare deleteAll");
    EXPECT_EQ(messageOf([&] { ledger.clear(); }), "prepare clear: no such table: provider_token_snapshot");

    // A statement prepared by an earlier call fails the same way once its table is gone.
    ASSERT_EQ(sqlite3_exec(handle, "CREATE TABLE provider_token_snapshot (id TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    // Both succeed on the recreated table, so each has run against it once before the table is
    // dropped again.
    ledger.clear();
    ledger.deleteAll();
    ASSERT_EQ(sqlite3_exec(handle, "DROP TABLE provider_token_snapshot", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(messageOf([&] { ledger.deleteAll(); }), "prepare deleteAll");
    EXPECT_EQ(messageOf([&] { ledger.clear(); }), "prepare clear: no such table: provider_token_snapshot");
}

TEST_F(TokenLedgerTest, WithoutAnAppGroupContainerEveryOperationSaysSo) {
    // An empty app group id leaves the ledger without a container.
    QuotaSyncConfiguration noGroup;
    noGroup.appGroupID = "";
    QuotaSessionTokenLedger homeless(noGroup);
    // Each write operation must throw the missing-container kind with empty text; returning
    // normally is recorded as a failure.
    const auto expectMissing = [](auto&& operation) {
        try {
            operation();
            ADD_FAILURE() << "no failure";
        } catch (const QuotaSessionTokenLedgerError& error) {
            EXPECT_EQ(error.kind(), QuotaSessionTokenLedgerError::Kind::missingAppGroupContainer);
            EXPECT_EQ(error.text(), "");
        }
    };
    expectMissing([&] { homeless.upsert(daily(instant("2025-03-10T08:00:00Z"), {dailyEntry("2025-03-10", 1, 0)})); });
    expectMissing([&] { homeless.trimOldEntries(60); });
    expectMissing([&] { homeless.clear(); });
    expectMissing([&] { homeless.deleteAll(); });
    // Checkpointing and reading do not throw: the summary is simply empty, and the fallback file
    // in the temporary directory is never created.
    homeless.walCheckpoint();
    EXPECT_TRUE(homeless.dailySummary("mac-1", 7).empty());
    EXPECT_EQ(QuotaSessionTokenLedger::databaseURL(noGroup),
              platform::FileSystem::temporaryDirectory() / "quota-token-ledger.sqlite");
    EXPECT_FALSE(platform::FileSystem::fileExists(QuotaSessionTokenLedger::databaseURL(noGroup)));
}

// A write refused part-way through a snapshot leaves none of that snapshot's rows.
TEST_F(TokenLedgerTest, UpsertIsAllOrNothing) {
    ledger.walCheckpoint();
    auto raw = openRaw(file());
    // Aborts only the insert of the middle entry, which comes after 2025-03-09 in the same
    // snapshot.
    raw.execute("CREATE TRIGGER refuse BEFORE INSERT ON provider_token_snapshot WHEN NEW.day_key = 'refused' "
                "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END");
    try {
        ledger.upsert(daily(instant("2025-03-10T08:00:00Z"),
                            {dailyEntry("2025-03-09", 1, 0), dailyEntry("refused", 1, 0), dailyEntry("2025-03-10", 1, 0)}));
        FAIL() << "the refused write went unreported";
    } catch (const QuotaSessionTokenLedgerError& error) {
        EXPECT_EQ(error.text(), "execute upsert: refused by trigger");
    }
    // No rows remain, so any entry written before the refused one was undone along with it.
    EXPECT_TRUE(rows().empty());
}

// Another writer of the file (another process) gets in after the ledger has read a row's
// time and before it writes: it must not see its newer row replaced by an older snapshot.
TEST_F(TokenLedgerTest, AnotherWriterBetweenCheckAndWriteIsNeverOverwrittenByOlderFigures) {
    const Date first = instant("2025-03-10T08:00:00Z");
    ledger.upsert(daily(first, {dailyEntry("2025-03-10", 100, 1)}));

    // Holds the state shared with the trace callback: the intruder's own connection to the file,
    // the newer time it writes, whether it has tried, and whether its update committed.
    struct Intruder {
        platform::sqlite::Connection connection;
        double newerRecordedAt;
        bool tried = false;
        bool committed = false;
    } intruder{openRaw(file()), first.addingTimeInterval(120).timeIntervalSince1970()};
    // With no busy wait, the update fails at once if the ledger holds a lock. Waiting would hang,
    // because the callback runs on the ledger's own thread.
    intruder.connection.setBusyTimeout(0);

    // Runs while the ledger's row lookup holds its result, on the ledger's own thread.
    sqlite3* handle = ledger.connectionHolder()->connectionHandleForTesting();
    // With SQLITE_TRACE_ROW, the callback runs for each result row a statement on the ledger's
    // handle yields; the tried flag limits the intrusion to the first row.
    sqlite3_trace_v2(
        handle, SQLITE_TRACE_ROW,
        [](unsigned, void* context, void*, void*) -> int {
            auto& intruder = *static_cast<Intruder*>(context);
            if (intruder.tried) return 0;
            intruder.tried = true;
            // recorded_at becomes first plus 120 seconds, which is newer than the first-plus-60
            // snapshot the ledger is writing.
            const std::string update = "UPDATE provider_token_snapshot SET total_tokens = 999, recorded_at = " +
                                       std::to_string(intruder.newerRecordedAt);
            intruder.committed =
                sqlite3_exec(intruder.connection.handle(), update.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
            return 0;
        },
        &intruder);
    ledger.upsert(daily(first.addingTimeInterval(60), {dailyEntry("2025-03-10", 111, 1)}));
    // Removes the callback before the checks, so later statements on the handle are not traced.
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);

    ASSERT_TRUE(intruder.tried);
    auto raw = openRaw(file());
    // If the intruder committed, its newer 999 must survive. If the ledger's lock refused it, the
    // ledger's 111 is the only later write and must land.
    EXPECT_EQ(column(raw, "SELECT total_tokens FROM provider_token_snapshot"),
              std::vector<std::string>{intruder.committed ? "999" : "111"});
}

}  // namespace token_ledger_tests
