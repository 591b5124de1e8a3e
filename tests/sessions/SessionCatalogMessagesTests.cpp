/*
 * Tests for the message side of QuotaSessionCatalogStore and its change tracking: replacing,
 * removing and paging a session's messages, counting messages into day and hour buckets of a
 * calendar, reading changes since a date, per-device watermarks, incremental exports, clears and
 * trims. Rows are keyed by source, session and seq; the message calls trim the keys they are
 * given, stamp each written row with inserted_at and updated_at from the fixture clock one
 * microsecond apart, and leave the times of unchanged rows alone. Exports page by change time
 * above a device's stored watermark without writing it, and never split a run of equal change
 * times. Many tests reach into the database through side() to move times, add raw rows or install
 * triggers that abort a statement, showing which writes share one transaction and which commit
 * piece by piece.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/TimeZone.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "support/TemporaryHome.h"
#include "tests/persistence/PersistenceTestSupport.h"
#include "tests/sessions/CatalogStoreTestSupport.h"

namespace session_catalog_messages_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using platform::Date;
using MessageRow = QuotaSessionCatalogStore::MessageRow;
using KeyedMessageRow = QuotaSessionCatalogStore::KeyedMessageRow;

constexpr double now1970 = catalogClockStart1970;

// Content follows from seq: timestamp one hour before the clock start plus seq seconds, model
// "sonnet", token count 10 times seq. Seq 2 gives now1970 - 3598 and 20 tokens.
MessageRow messageRow(std::int64_t seq, std::string text, std::string role = "user") {
    return MessageRow{seq, std::move(role), std::move(text), now1970 - 3600 + double(seq), "sonnet", 10 * seq};
}

std::vector<MessageRow> fiveRows() {
    std::vector<MessageRow> rows;
    for (std::int64_t seq = 0; seq < 5; ++seq) rows.push_back(messageRow(seq, "message " + std::to_string(seq)));
    return rows;
}

// Absent texts appear as "-" so they stay visible in comparisons.
std::vector<std::string> texts(const std::vector<KeyedMessageRow>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) result.push_back(row.text.value_or("-"));
    return result;
}

class SessionCatalogMessagesTest : public CatalogStoreFixture {
protected:
    // "seq:inserted_at:updated_at" of every row of a session, as offsets from now1970.
    std::vector<std::string> times(const std::string& session = "s1") {
        // Reads the table directly through side(), so the check sees the stored times rather than
        // what the store's readers return.
        auto connection = side();
        auto query = connection.prepare("SELECT seq, inserted_at, updated_at FROM session_messages "
                                        "WHERE session_id = ? ORDER BY seq");
        query.bind(1, std::string_view(session));
        std::vector<std::string> result;
        while (query.step()) {
            result.push_back(std::to_string(query.columnInt64(0)) + ":" +
                             platform::cFormat("%.6f", query.columnDouble(1) - now1970) + ":" +
                             platform::cFormat("%.6f", query.columnDouble(2) - now1970));
        }
        return result;
    }

    void setUpdatedAt(const std::string& table, const std::string& where, double updatedAt) {
        // The value is written as shortest round-trip text so the exact double lands in the table.
        side().execute("UPDATE " + table + " SET updated_at = " + platform::shortestRoundTripText(updatedAt) +
                       " WHERE " + where);
    }
};

// MARK: Replacing a session

TEST_F(SessionCatalogMessagesTest, OnlyChangedRowsGetNewStaggeredTimes) {
    // The padded keys are trimmed to "mac" and "s1", which later unpadded calls match. The five
    // new rows get the clock time plus one microsecond per position in the batch.
    store.replaceMessagesForSession(" mac ", "s1 ", fiveRows());
    EXPECT_EQ(times(), (std::vector<std::string>{"0:0.000000:0.000000", "1:0.000001:0.000001", "2:0.000002:0.000002",
                                                 "3:0.000003:0.000003", "4:0.000004:0.000004"}));

    clock.advance(100);
    std::vector<MessageRow> changed = fiveRows();
    changed[2].text = "edited";
    // Only the edited row 2 is rewritten: both its times become the new clock time plus its own 2
    // µs step, 100.000002.
    store.replaceMessagesForSession("mac", "s1", changed);
    EXPECT_EQ(times(), (std::vector<std::string>{"0:0.000000:0.000000", "1:0.000001:0.000001",
                                                 "2:100.000002:100.000002", "3:0.000003:0.000003",
                                                 "4:0.000004:0.000004"}));
    // Only rows changed after the given date come back, here just the edited row, keyed by its
    // source and session.
    const auto since = store.messagesSince(at1970(now1970 + 50), 10);
    ASSERT_EQ(since.size(), 1u);
    EXPECT_EQ(since[0], (KeyedMessageRow{"mac", "s1", 2, "user", "edited", now1970 - 3598, "sonnet", 20}));

    // The same rows again change no time, so nothing is newer than the last change.
    clock.advance(100);
    store.replaceMessagesForSession("mac", "s1", changed);
    // The unchanged second write kept 100.000002, so nothing lies after now + 150.
    EXPECT_TRUE(store.messagesSince(at1970(now1970 + 150), 10).empty());
    // Reading back returns the rows exactly as last written.
    EXPECT_EQ(store.loadMessages("mac", "s1", 10, 0), changed);
}

TEST_F(SessionCatalogMessagesTest, EveryContentFieldCountsAsAChange) {
    const MessageRow base{3, "assistant", "answer", now1970, "opus", 7};
    struct Case {
        const char* what;
        std::function<void(MessageRow&)> edit;
        bool keepsTimes;
    };
    // A padded role compares equal after trimming, but an absent text differs from an empty one
    // and model names compare case by case.
    const std::vector<Case> cases = {
        {"nothing", [](MessageRow&) {}, true},
        {"role padded", [](MessageRow& row) { row.role = "  assistant\n"; }, true},
        {"text", [](MessageRow& row) { row.text = "caf\u00e9"; }, false},
        {"text absent", [](MessageRow& row) { row.text.reset(); }, false},
        {"text empty", [](MessageRow& row) { row.text = ""; }, false},
        {"timestamp", [](MessageRow& row) { row.timestamp = now1970 + 0.5; }, false},
        {"timestamp absent", [](MessageRow& row) { row.timestamp.reset(); }, false},
        {"model absent", [](MessageRow& row) { row.model.reset(); }, false},
        {"model case", [](MessageRow& row) { row.model = "Opus"; }, false},
        {"token count", [](MessageRow& row) { row.tokenCount = 8; }, false},
        {"role", [](MessageRow& row) { row.role = "user"; }, false},
    };
    for (const Case& testCase : cases) {
        // Each case starts again from the base row; the 10-second steps make any rewrite show up
        // as a new time.
        store.replaceMessagesForSession("mac", "s1", {base});
        const std::vector<std::string> before = times();
        clock.advance(10);
        MessageRow edited = base;
        testCase.edit(edited);
        store.replaceMessagesForSession("mac", "s1", {edited});
        EXPECT_EQ(times() == before, testCase.keepsTimes) << testCase.what;
        clock.advance(10);
    }
}

TEST_F(SessionCatalogMessagesTest, CanonicallyEquivalentTextsKeepTheirTimes) {
    // Stored composed by one program, sent decomposed by another (and the Kelvin sign
    // whose canonical form is the letter K).
    store.replaceMessagesForSession("mac", "s1",
                                    {MessageRow{0, "user", "caf\u00e9", std::nullopt, "m\u00f6del", 0},
                                     MessageRow{1, "user", "5 \u212a", std::nullopt, std::nullopt, 0}});
    const std::vector<std::string> before = times();
    clock.advance(60);
    store.replaceMessagesForSession("mac", "s1",
                                    {MessageRow{0, "user", "cafe\u0301", std::nullopt, "mo\u0308del", 0},
                                     MessageRow{1, "user", "5 K", std::nullopt, std::nullopt, 0}});
    // No time moves, because canonically equivalent texts and models count as unchanged.
    EXPECT_EQ(times(), before);
    // The new bytes are what is stored.
    EXPECT_EQ(store.loadMessages("mac", "s1", 1, 0)[0].text, "cafe\u0301");
}

TEST_F(SessionCatalogMessagesTest, BlankRolesAreDroppedWithoutAStaggerStep) {
    store.replaceMessagesForSession("mac", "s1",
                                    {messageRow(0, "a"), messageRow(1, "b", " \t"), messageRow(2, "c", " assistant ")});
    // Row 1, whose role is only blanks, is not stored, and row 2 takes the 1 µs step row 1 would
    // have had. Row 2's role is stored trimmed.
    EXPECT_EQ(times(), (std::vector<std::string>{"0:0.000000:0.000000", "2:0.000001:0.000001"}));
    EXPECT_EQ(store.loadMessages("mac", "s1", 10, 0)[1].role, "assistant");
}

TEST_F(SessionCatalogMessagesTest, EmptyListEmptiesOnlyThatSessionAndBlankKeysTouchNothing) {
    store.replaceMessagesForSession("mac", "s1", fiveRows());
    store.replaceMessagesForSession("mac", "s2", fiveRows());
    // A blank session or a blank source makes the call do nothing, so neither empties mac/s1.
    store.replaceMessagesForSession("mac", " ", {});
    store.replaceMessagesForSession("\n", "s1", {});
    EXPECT_EQ(store.messageCount("mac", "s1"), 5);
    store.replaceMessagesForSession("mac", "s1", {});
    EXPECT_EQ(store.messageCount("mac", "s1"), 0);
    // Counting trims its keys too.
    EXPECT_EQ(store.messageCount(" mac", "s2 "), 5);

    TemporaryHome otherHome;
    QuotaSessionCatalogStore fresh{configuration};
    // Under a second temporary home, a call with an empty source leaves no database file behind.
    fresh.replaceMessagesForSession("", "s1", fiveRows());
    EXPECT_FALSE(std::filesystem::exists(fresh.databaseURL()));
}

TEST_F(SessionCatalogMessagesTest, DuplicateSeqFailsAndLeavesTheSessionAsItWas) {
    store.replaceMessagesForSession("mac", "s1", fiveRows());
    const std::vector<std::string> before = times();
    clock.advance(5);
    // The second seq 0 breaks the unique key on source, session and seq; the replacement is rolled
    // back whole, so the session keeps its five rows and their times.
    EXPECT_EQ(errorText([&] {
                  store.replaceMessagesForSession("mac", "s1", {messageRow(0, "x"), messageRow(0, "y")});
              }),
              "execute replaceMessagesForSession.insert: UNIQUE constraint failed: session_messages.source_id, "
              "session_messages.session_id, session_messages.seq");
    EXPECT_EQ(times(), before);
    EXPECT_EQ(store.loadMessages("mac", "s1", 10, 0), fiveRows());
}

TEST_F(SessionCatalogMessagesTest, RemovingSessionsIsAllOrNothing) {
    for (const char* session : {"s1", "s2", "s3"}) store.replaceMessagesForSession("mac", session, fiveRows());
    store.replaceMessagesForSession("pc", "s1", fiveRows());
    // Keys are trimmed, the blank entry and the unknown session are skipped, and pc/s1 survives
    // because removal is limited to the given source.
    store.removeMessagesForSessions(" mac ", {" s1", "s2\n", "  ", "absent"});
    EXPECT_EQ(store.loadMessageSessionIDs("mac"), std::set<std::string>{"s3"});
    // With no source, session ids of every source are listed, so s1 appears through pc.
    EXPECT_EQ(store.loadMessageSessionIDs(std::nullopt), (std::set<std::string>{"s1", "s3"}));

    store.replaceMessagesForSession("mac", "s1", fiveRows());
    // The trigger aborts deleting s3; since s1 still holds its five rows afterwards, both
    // deletions run in one transaction.
    side().execute("CREATE TRIGGER keep_s3 BEFORE DELETE ON session_messages WHEN old.session_id = 's3' "
                   "BEGIN SELECT RAISE(ABORT, 'kept'); END");
    EXPECT_EQ(errorText([&] { store.removeMessagesForSessions("mac", {"s1", "s3"}); }),
              "execute removeMessagesForSessions: kept");
    EXPECT_EQ(store.messageCount("mac", "s1"), 5);
}

// MARK: Reading a session

TEST_F(SessionCatalogMessagesTest, PagesOfASessionInSeqOrder) {
    store.replaceMessagesForSession("mac", "s1",
                                    {messageRow(2, "c"), messageRow(0, "a"),
                                     MessageRow{1, "tool", std::nullopt, std::nullopt, std::nullopt, 0}});
    // Rows come back in seq order whatever the input order; limit 2 at offset 1 skips seq 0, and
    // the tool row with absent fields round-trips.
    const std::vector<MessageRow> page = store.loadMessages(" mac", "s1 ", 2, 1);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0], (MessageRow{1, "tool", std::nullopt, std::nullopt, std::nullopt, 0}));
    EXPECT_EQ(page[1], messageRow(2, "c"));
    // A zero limit or a negative offset gives an empty page.
    EXPECT_TRUE(store.loadMessages("mac", "s1", 0, 0).empty());
    EXPECT_TRUE(store.loadMessages("mac", "s1", 5, -1).empty());
    EXPECT_EQ(store.messageCount("mac", "s1"), 3);
    EXPECT_EQ(store.messageCount("mac", "none"), 0);
}

TEST_F(SessionCatalogMessagesTest, InvalidLimitsAnswerWithoutADatabase) {
    QuotaSyncConfiguration noGroup = configuration;
    noGroup.appGroupID = "";
    // An empty app group leaves this store without a database.
    const QuotaSessionCatalogStore orphan(noGroup);
    // Zero or negative limits, and a negative offset, return empty results.
    EXPECT_TRUE(orphan.descriptorsSince(Date(0), 0).empty());
    EXPECT_TRUE(orphan.messagesSince(Date(0), -1).empty());
    EXPECT_TRUE(orphan.exportIncrementalDescriptors("phone", 0).descriptors.empty());
    EXPECT_EQ(orphan.exportIncrementalMessages("phone", 0), QuotaSessionCatalogStore::MessageExport{});
    EXPECT_TRUE(orphan.loadMessages("mac", "s1", 10, -1).empty());
    // Valid requests on a store that cannot open fall back too.
    EXPECT_TRUE(orphan.messagesSince(Date(0), 10).empty());
    EXPECT_EQ(orphan.messageCount("mac", "s1"), 0);
    EXPECT_EQ(orphan.watermark("phone", "session_messages"), QuotaSessionCatalogStore::Watermark{});
    // The watermark write is dropped quietly, while clearAll reports its failure by throwing.
    orphan.updateWatermark("phone", "session_messages", 5, 1);
    EXPECT_THROW(orphan.clearAll(), QuotaSessionCatalogStoreError);
}

// MARK: Buckets

struct BucketCase {
    const char* message; // UTC
    const char* bucket;  // UTC
};

class SessionCatalogBucketTest : public SessionCatalogMessagesTest {
protected:
    // One session whose messages are at the given instants, in that order.
    void storeMessagesAt(const std::vector<BucketCase>& cases, const std::string& source = "mac") {
        std::vector<MessageRow> rows;
        for (const BucketCase& testCase : cases) {
            rows.push_back(MessageRow{std::int64_t(rows.size()), "user", "x",
                                      instant(testCase.message).timeIntervalSince1970(), std::nullopt, 0});
        }
        store.replaceMessagesForSession(source, "s1", rows);
    }

    // Counts how many messages each expected bucket start should hold.
    static std::map<Date, std::int64_t> expectedCounts(const std::vector<BucketCase>& cases) {
        std::map<Date, std::int64_t> counts;
        for (const BucketCase& testCase : cases) ++counts[instant(testCase.bucket)];
        return counts;
    }

    // New York switches between -05:00 and -04:00, so day lengths and hour starts vary across the
    // cases.
    platform::Calendar newYork{*platform::TimeZone::named("America/New_York")};
};

TEST_F(SessionCatalogBucketTest, DaysInTheCalendarsZoneAcrossBothDaylightSavingChanges) {
    const std::vector<BucketCase> cases = {
        {"2025-06-10T03:59:00Z", "2025-06-09T04:00:00Z"}, // 23:59 EDT
        {"2025-06-10T04:01:00Z", "2025-06-10T04:00:00Z"}, // 00:01 EDT the next day
        {"2025-03-09T06:30:00Z", "2025-03-09T05:00:00Z"}, // 01:30 EST, the spring-forward day (23 h)
        {"2025-03-10T03:30:00Z", "2025-03-09T05:00:00Z"}, // 23:30 EDT of that day
        {"2025-11-02T05:30:00Z", "2025-11-02T04:00:00Z"}, // 01:30 EDT, the fall-back day (25 h)
        {"2025-11-02T06:30:00Z", "2025-11-02T04:00:00Z"}, // 01:30 EST
        {"2025-11-03T04:59:00Z", "2025-11-02T04:00:00Z"}, // 23:59 EST
    };
    storeMessagesAt(cases);
    // Day buckets start at local midnight in the calendar's zone: 23:59 EDT on June 9 is 03:59Z on
    // June 10, in the day that began at 00:00 EDT, 04:00Z. Keys read "source|session".
    const auto buckets = store.messageDayBuckets(Date(0), std::nullopt, newYork);
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets.at("mac|s1"), expectedCounts(cases));
}

TEST_F(SessionCatalogBucketTest, HoursInTheCalendarsZoneAcrossBothDaylightSavingChanges) {
    const std::vector<BucketCase> cases = {
        {"2025-06-10T17:45:10Z", "2025-06-10T17:00:00Z"}, // 13:45:10 EDT
        {"2025-06-10T17:59:59Z", "2025-06-10T17:00:00Z"},
        {"2025-06-10T18:00:00Z", "2025-06-10T18:00:00Z"},
        {"2025-03-09T06:59:00Z", "2025-03-09T06:00:00Z"}, // 01:59 EST
        {"2025-03-09T07:00:00Z", "2025-03-09T07:00:00Z"}, // 03:00 EDT: 02:00 never happens
        {"2025-03-09T07:30:00Z", "2025-03-09T07:00:00Z"},
        // The repeated 01:00 hour of the fall-back night is one bucket, its first occurrence.
        {"2025-11-02T05:10:00Z", "2025-11-02T05:00:00Z"}, // 01:10 EDT
        {"2025-11-02T05:50:00Z", "2025-11-02T05:00:00Z"}, // 01:50 EDT
        {"2025-11-02T06:10:00Z", "2025-11-02T05:00:00Z"}, // 01:10 EST
        {"2025-11-02T06:50:00Z", "2025-11-02T05:00:00Z"}, // 01:50 EST
        {"2025-11-02T07:10:00Z", "2025-11-02T07:00:00Z"}, // 02:10 EST
    };
    storeMessagesAt(cases);
    // Hour buckets start at the local top of the hour, given as its UTC instant.
    const auto buckets = store.messageHourBuckets(Date(0), std::nullopt, newYork);
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets.at("mac|s1"), expectedCounts(cases));
}

TEST_F(SessionCatalogBucketTest, HoursOfAZoneWithAHalfHourOffset) {
    const platform::Calendar kolkata{*platform::TimeZone::named("Asia/Kolkata")};
    const std::vector<BucketCase> cases = {
        {"2025-06-10T08:15:10Z", "2025-06-10T07:30:00Z"}, // 13:45:10 IST
        {"2025-06-10T08:29:59Z", "2025-06-10T07:30:00Z"}, // 13:59:59
        {"2025-06-10T08:30:00Z", "2025-06-10T08:30:00Z"}, // 14:00:00
    };
    storeMessagesAt(cases);
    // With a +05:30 offset the local hour 13:00 begins at 07:30Z, so 08:29:59Z still falls in it
    // and 08:30:00Z opens the next.
    EXPECT_EQ(store.messageHourBuckets(Date(0), std::nullopt, kolkata).at("mac|s1"), expectedCounts(cases));
}

TEST_F(SessionCatalogBucketTest, HoursAroundAHalfHourDaylightSavingChange) {
    // Lord Howe Island turns 02:00 (+11:00) back to 01:30 (+10:30): the half hour from
    // 01:30 repeats, and its second pass still belongs to the 01:00 hour.
    const platform::Calendar lordHowe{*platform::TimeZone::named("Australia/Lord_Howe")};
    const std::vector<BucketCase> cases = {
        {"2025-04-05T14:40:00Z", "2025-04-05T14:00:00Z"}, // 01:40 +11:00
        {"2025-04-05T14:59:59Z", "2025-04-05T14:00:00Z"},
        {"2025-04-05T15:10:00Z", "2025-04-05T14:00:00Z"}, // 01:40 +10:30
        {"2025-04-05T15:29:59Z", "2025-04-05T14:00:00Z"},
        {"2025-04-05T15:35:00Z", "2025-04-05T15:30:00Z"}, // 02:05 +10:30
    };
    storeMessagesAt(cases);
    EXPECT_EQ(store.messageHourBuckets(Date(0), std::nullopt, lordHowe).at("mac|s1"), expectedCounts(cases));
}

TEST_F(SessionCatalogBucketTest, WhatCountsAndUnderWhichKey) {
    store.replaceMessagesForSession("mac", "s1",
                                    {MessageRow{0, "user", "x", 0.0, std::nullopt, 0},
                                     MessageRow{1, "user", "x", -5.0, std::nullopt, 0},
                                     MessageRow{2, "user", "x", std::nullopt, std::nullopt, 0},
                                     MessageRow{3, "user", "x", 1000.0, std::nullopt, 0},
                                     MessageRow{4, "user", "x", 999.0, std::nullopt, 0}});
    // Keys are the stored texts: rows another program wrote untrimmed or without a source.
    side().execute("INSERT INTO session_messages (session_id, source_id, seq, role, timestamp, inserted_at, "
                   "updated_at) VALUES ('s2', ' mac', 0, 'user', 1000, 1, 1), ('s3', '', 0, 'user', 1000, 1, 1)");
    const platform::Calendar utc{platform::TimeZone::gmt()};
    const std::map<Date, std::int64_t> oneAtEpochDay = {{at1970(0), 1}};
    const std::map<Date, std::int64_t> twoAtEpochDay = {{at1970(0), 2}};
    // Rows timed at 0 and before never count, even when `since` lies before them.
    EXPECT_EQ(store.messageDayBuckets(at1970(-100), std::nullopt, utc),
              (QuotaSessionCatalogStore::MessageBucketMap{
                  {"mac|s1", twoAtEpochDay}, {" mac|s2", oneAtEpochDay}, {"|s3", oneAtEpochDay}}));
    // The filter "mac " is trimmed and matches only the stored "mac", not " mac".
    EXPECT_EQ(store.messageHourBuckets(at1970(-100), "mac ", utc),
              (QuotaSessionCatalogStore::MessageBucketMap{{"mac|s1", twoAtEpochDay}}));
    // Since 999.5 admits 1000 but not 999; both would fall in the hour starting at 0.
    EXPECT_EQ(store.messageHourBuckets(at1970(999.5), "mac", utc),
              (QuotaSessionCatalogStore::MessageBucketMap{{"mac|s1", oneAtEpochDay}}));
    // A source of blanks matches the empty source only.
    EXPECT_EQ(store.messageDayBuckets(at1970(0), "  ", utc),
              (QuotaSessionCatalogStore::MessageBucketMap{{"|s3", oneAtEpochDay}}));
}

// MARK: Changes and watermarks

TEST_F(SessionCatalogMessagesTest, ChangedSinceReadsAreOrderedAndLimited) {
    store.upsertBatch({descriptorOf("a", "mac", at1970(100)), descriptorOf("b", "mac", at1970(300)),
                       descriptorOf("c", "mac", at1970(200))},
                      "");
    // Only descriptors after the given date come back, latest first: a at 100 is excluded from
    // since 100, and a limit of 2 from 0 cuts the oldest, a.
    EXPECT_EQ(ids(store.descriptorsSince(at1970(100), 10)), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(ids(store.descriptorsSince(at1970(0), 2)), (std::vector<std::string>{"b", "c"}));

    store.replaceMessagesForSession("mac", "s1", fiveRows());
    // Moving seq 0 to now + 9 puts it last, since messages come oldest change first, so the limit
    // of 3 keeps messages 1 to 3.
    setUpdatedAt("session_messages", "seq = 0", now1970 + 9);
    EXPECT_EQ(texts(store.messagesSince(at1970(now1970), 3)),
              (std::vector<std::string>{"message 1", "message 2", "message 3"}));
}

TEST_F(SessionCatalogMessagesTest, WatermarksAreKeptPerTrimmedDeviceAndTable) {
    EXPECT_EQ(store.watermark("phone", "session_messages"), QuotaSessionCatalogStore::Watermark{});
    // Device and table names are trimmed; each pair keeps its own date and row id, and a later
    // write to the same pair replaces the earlier one.
    store.updateWatermark(" phone ", "session_messages\n", 12.5, 7);
    store.updateWatermark("phone", "session_descriptors", 3, 1);
    store.updateWatermark("phone", "session_messages", 20.25, 9);
    EXPECT_EQ(store.watermark("phone", " session_messages"), (QuotaSessionCatalogStore::Watermark{20.25, 9}));
    EXPECT_EQ(store.watermark("phone\t", "session_descriptors"), (QuotaSessionCatalogStore::Watermark{3, 1}));
    EXPECT_EQ(store.watermark("tablet", "session_descriptors"), QuotaSessionCatalogStore::Watermark{});

    // A refused write is dropped and changes nothing.
    side().execute("CREATE TRIGGER frozen BEFORE INSERT ON sync_watermarks BEGIN SELECT RAISE(ABORT, 'no'); END");
    // The trigger refuses inserts, so this write fails quietly and the earlier value stays.
    store.updateWatermark("phone", "session_messages", 99, 99);
    EXPECT_EQ(store.watermark("phone", "session_messages"), (QuotaSessionCatalogStore::Watermark{20.25, 9}));

    store.clearAllWatermarks();
    EXPECT_EQ(store.watermark("phone", "session_messages"), QuotaSessionCatalogStore::Watermark{});
}

// MARK: Incremental exports

class SessionCatalogExportTest : public SessionCatalogMessagesTest {
protected:
    // One message per entry of `changeTimes`, in session s1, seq = position, text "m<seq>".
    void storeMessagesChangedAt(const std::vector<double>& changeTimes) {
        std::vector<MessageRow> rows;
        for (std::size_t seq = 0; seq < changeTimes.size(); ++seq) {
            // Rows are written first and their change times set afterwards, so updated_at holds
            // the given values rather than the clock's.
            rows.push_back(MessageRow{std::int64_t(seq), "user", "m" + std::to_string(seq), std::nullopt,
                                      std::nullopt, 0});
        }
        store.replaceMessagesForSession("mac", "s1", rows);
        for (std::size_t seq = 0; seq < changeTimes.size(); ++seq) {
            setUpdatedAt("session_messages", "seq = " + std::to_string(seq), changeTimes[seq]);
        }
    }

    // The texts of the page and its watermark, "m0 m1 @20". Rows of one change time come
    // in no fixed order, so the texts are sorted.
    std::string exported(const std::string& device, std::int64_t limit) {
        // The export reads the device's stored watermark itself; the page's newWatermarkDate is
        // not saved.
        const auto page = store.exportIncrementalMessages(device, limit);
        std::vector<std::string> rowTexts = texts(page.messages);
        std::sort(rowTexts.begin(), rowTexts.end());
        std::string text;
        for (const auto& rowText : rowTexts) text += rowText + " ";
        return text + "@" + platform::shortestRoundTripText(page.newWatermarkDate);
    }
};

TEST_F(SessionCatalogExportTest, PagesFollowTheStoredWatermarkAndNeverSplitARunOfEqualTimes) {
    storeMessagesChangedAt({0, 10, 20, 30, 30, 30, 30, 30, 40});
    struct Step {
        double storedWatermark; // before the export; negative: none stored
        std::int64_t limit;
        const char* page;
    };
    const std::vector<Step> steps = {
        {-1, 1, "m1 @10"},                 // the first export starts above 0: m0 never goes
        {-1, 2, "m1 m2 @20"},
        {-1, 3, "m1 m2 @20"},              // m3 would begin a run of five beyond the limit
        {-1, 9, "m1 m2 m3 m4 m5 m6 m7 m8 @40"},
        {20, 3, "m3 m4 m5 m6 m7 @30"},     // one run fills the page: the whole run goes
        {20, 5, "m3 m4 m5 m6 m7 @30"},
        {20, 6, "m3 m4 m5 m6 m7 m8 @40"},
        {30, 3, "m8 @40"},
        {40, 3, "@40"},                    // nothing newer: the stored value comes back
    };
    for (const Step& step : steps) {
        // A negative entry stores nothing, so the export starts from no watermark; later entries
        // overwrite the previous value.
        if (step.storedWatermark >= 0) store.updateWatermark("phone", "session_messages", step.storedWatermark, 0);
        EXPECT_EQ(exported("phone", step.limit), step.page) << step.storedWatermark << " " << step.limit;
        // Exports write no watermark: the same export again gives the same page.
        EXPECT_EQ(exported("phone", step.limit), step.page);
    }
    // A device with no watermark pages like phone did at its first step.
    EXPECT_EQ(exported("tablet", 1), "m1 @10");
}

TEST_F(SessionCatalogExportTest, MessageRowsCarryTheirKeysAndContent) {
    store.replaceMessagesForSession("mac", "s1", {messageRow(4, "hello")});
    const auto page = store.exportIncrementalMessages("phone", 10);
    EXPECT_EQ(page.messages,
              (std::vector<KeyedMessageRow>{{"mac", "s1", 4, "user", "hello", now1970 - 3596, "sonnet", 40}}));
    // As first in its batch, the row's change time is the clock time itself, which becomes the new
    // watermark.
    EXPECT_EQ(page.newWatermarkDate, now1970);
}

TEST_F(SessionCatalogExportTest, UnreadableDescriptorsStillMoveTheWatermark) {
    store.upsertBatch({descriptorOf("a", "mac", at1970(100)), descriptorOf("b", "mac", at1970(200)),
                       descriptorOf("c", "mac", at1970(300))},
                      "");
    // b's data becomes undecodable, and c's change time drops to 0, below anything an export
    // returns.
    side().execute("UPDATE session_descriptors SET descriptor_data = X'00FF' WHERE id = 'b';"
                   "UPDATE session_descriptors SET updated_at = 0 WHERE id = 'c'");
    // The padded device name is trimmed. The page of two reads a and b; b cannot be decoded and is
    // left out, yet the watermark still moves to its 200.
    const auto first = store.exportIncrementalDescriptors(" phone", 2);
    EXPECT_EQ(ids(first.descriptors), std::vector<std::string>{"a"});
    EXPECT_EQ(first.newWatermarkDate, 200);
    store.updateWatermark("phone", "session_descriptors", first.newWatermarkDate, 0);
    const auto second = store.exportIncrementalDescriptors("phone", 2);
    EXPECT_TRUE(second.descriptors.empty());
    // Nothing lies above 200, so the stored value comes back.
    EXPECT_EQ(second.newWatermarkDate, 200);

    // A run of equal change times is never split for descriptors either.
    setUpdatedAt("session_descriptors", "1", 500);
    store.clearAllWatermarks();
    // With limit 1 the run at 500 goes whole; a and c come back while b still fails to decode.
    std::vector<std::string> run = ids(store.exportIncrementalDescriptors("phone", 1).descriptors);
    std::sort(run.begin(), run.end());
    EXPECT_EQ(run, (std::vector<std::string>{"a", "c"}));
}

TEST_F(SessionCatalogExportTest, WatermarkThatCannotBeReadGivesTheEmptyExport) {
    storeMessagesChangedAt({10, 20});
    // Without the watermark table the export returns no rows and a watermark of 0.
    side().execute("DROP TABLE sync_watermarks");
    EXPECT_EQ(exported("phone", 5), "@0");
}

// MARK: Bulk removals, clears and trims

TEST_F(SessionCatalogMessagesTest, RemovingDescriptorsByRowIdentifier) {
    store.upsertBatch({descriptorOf("a|b", "s"), descriptorOf("abc", "s"), descriptorOf("x", "s"),
                       descriptorOf("z", "y")},
                      "");
    store.replaceMessagesForSession("s", "a|b", fiveRows());
    // Row ids read "source|id" split at the first bar, so "s|a|b" names descriptor "a|b" of source
    // s. "abc", "|x", "y|" and " s|x" match nothing; the leading space keeps " s|x" from naming
    // s|x.
    store.removeDescriptors({"abc", "|x", "y|", "s|a|b", " s|x"});
    EXPECT_EQ(store.loadDescriptorRowIDs(std::nullopt), (std::set<std::string>{"s|abc", "s|x", "y|z"}));
    // Removing a descriptor leaves its messages in place.
    EXPECT_EQ(store.messageCount("s", "a|b"), 5);

    // Each deletion commits on its own: the one before a failure stays.
    side().execute("CREATE TRIGGER keep_x BEFORE DELETE ON session_descriptors WHEN old.id = 'x' "
                   "BEGIN SELECT RAISE(ABORT, 'kept'); END");
    // Each id is deleted and committed on its own: s|abc is gone although the trigger aborts at
    // s|x, and y|z after it stays.
    EXPECT_EQ(errorText([&] { store.removeDescriptors({"s|abc", "s|x", "y|z"}); }), "removeDescriptors step: kept");
    EXPECT_EQ(store.loadDescriptorRowIDs(std::nullopt), (std::set<std::string>{"s|x", "y|z"}));
}

TEST_F(SessionCatalogMessagesTest, KeyListingsSkipEmptyParts) {
    store.upsertBatch({descriptorOf("a", "mac"), descriptorOf("b", "pc")}, "");
    // Raw rows with an empty id and with an empty source.
    side().execute("INSERT INTO session_descriptors (id, source_id, provider_id, inserted_at, updated_at, "
                   "descriptor_data) VALUES ('', 'mac', 'p', 1, 1, X'00'), ('c', '', 'p', 1, 1, X'00')");
    store.replaceMessagesForSession("mac", "s1", fiveRows());
    side().execute("INSERT INTO session_messages (session_id, source_id, seq, role, inserted_at, updated_at) "
                   "VALUES ('', 'mac', 0, 'user', 1, 1)");
    // Listings skip rows with an empty id, source or session, so none of the raw rows appear.
    EXPECT_EQ(store.loadDescriptorRowIDs(std::nullopt), (std::set<std::string>{"mac|a", "pc|b"}));
    EXPECT_EQ(store.loadDescriptorRowIDs(" pc"), std::set<std::string>{"pc|b"});
    EXPECT_EQ(store.loadDescriptorSessionKeys("mac"),
              (std::vector<QuotaSessionCatalogStore::DescriptorSessionKey>{{"mac", "a"}}));
    // Without a source filter both mac/a and pc/b are listed.
    EXPECT_EQ(store.loadDescriptorSessionKeys(std::nullopt).size(), 2u);
    EXPECT_EQ(store.loadMessageSessionIDs("mac"), std::set<std::string>{"s1"});
    EXPECT_TRUE(store.loadMessageSessionIDs("pc").empty());
}

TEST_F(SessionCatalogMessagesTest, ClearsTouchOnlyTheirTables) {
    store.upsertBatch({descriptorOf("a", "mac")}, "");
    store.replaceMessagesForSession("mac", "a", fiveRows());
    store.updateWatermark("phone", "session_messages", 1, 1);
    // clearDescriptors leaves messages alone, and clearMessages leaves watermarks alone.
    store.clearDescriptors();
    EXPECT_EQ(store.totalCount(std::nullopt), 0);
    EXPECT_EQ(store.messageCount("mac", "a"), 5);
    store.clearMessages();
    EXPECT_EQ(store.messageCount("mac", "a"), 0);
    EXPECT_EQ(store.watermark("phone", "session_messages").lastRowID, 1);
}

TEST_F(SessionCatalogMessagesTest, ClearAllIsAllOrNothing) {
    store.upsertBatch({descriptorOf("a", "mac")}, "");
    store.replaceMessagesForSession("mac", "a", fiveRows());
    store.updateWatermark("phone", "session_messages", 1, 1);
    side().execute("CREATE TRIGGER keep_messages BEFORE DELETE ON session_messages "
                   "BEGIN SELECT RAISE(ABORT, 'kept'); END");
    // clearAll empties descriptors, messages and watermarks in one transaction, so the trigger on
    // messages makes all three tables keep their data.
    EXPECT_EQ(errorText([&] { store.clearAll(); }), "clearAll: kept");
    EXPECT_EQ(store.totalCount(std::nullopt), 1);
    EXPECT_EQ(store.messageCount("mac", "a"), 5);
    EXPECT_EQ(store.watermark("phone", "session_messages").lastRowID, 1);

    side().execute("DROP TRIGGER keep_messages");
    store.clearAll();
    EXPECT_EQ(store.totalCount(std::nullopt), 0);
    EXPECT_EQ(store.countSessionMessages(std::nullopt), 0);
    EXPECT_EQ(store.watermark("phone", "session_messages"), QuotaSessionCatalogStore::Watermark{});
}

TEST_F(SessionCatalogMessagesTest, TrimsCountWholeDaysBackFromNow) {
    const double day = 86400;
    store.upsertBatch({descriptorOf("ended-4d", "mac", at1970(now1970 - 4 * day)),
                       descriptorOf("ended-1s", "mac", at1970(now1970 - 1)),
                       descriptorOf("ended-now", "mac", at1970(now1970)), descriptorOf("open", "mac")},
                      "");
    std::vector<MessageRow> rows = {MessageRow{0, "user", "x", now1970 - 4 * day, std::nullopt, 0},
                                    MessageRow{1, "user", "x", now1970 - 1, std::nullopt, 0},
                                    MessageRow{2, "user", "x", std::nullopt, std::nullopt, 0}};
    store.replaceMessagesForSession("mac", "s1", rows);

    struct Case {
        std::int64_t days;
        std::set<std::string> descriptorsLeft;
        std::int64_t messagesLeft;
    };
    // Cases run in order on the same data, each trimming what is left. The cutoff is that many
    // whole days before now: the int64 maximum removes nothing, 3 removes the four-day-old
    // entries, and a negative count acts as 0. An open descriptor, a message without timestamp and
    // a descriptor ended exactly now stay in every case.
    const std::vector<Case> cases = {
        {std::numeric_limits<std::int64_t>::max(), {"mac|ended-4d", "mac|ended-1s", "mac|ended-now", "mac|open"}, 3},
        {3, {"mac|ended-1s", "mac|ended-now", "mac|open"}, 2},
        {-3, {"mac|ended-now", "mac|open"}, 1}, // below 0 counts as 0: everything before now
        {0, {"mac|ended-now", "mac|open"}, 1},
    };
    for (const Case& testCase : cases) {
        store.trimDescriptorsOlderThan(testCase.days);
        store.trimMessagesOlderThan(testCase.days);
        EXPECT_EQ(store.loadDescriptorRowIDs(std::nullopt), testCase.descriptorsLeft) << testCase.days;
        EXPECT_EQ(store.messageCount("mac", "s1"), testCase.messagesLeft) << testCase.days;
    }
}

TEST_F(SessionCatalogMessagesTest, LargeTrimsGoInChunksThatEachCommit) {
    // 12,000 rows, every third one recent; old rows span three chunks of the trim.
    std::vector<MessageRow> rows;
    for (std::int64_t seq = 0; seq < 12000; ++seq) {
        // Every third row is timed now, the rest ten days back: 4000 recent and 8000 old per
        // session.
        rows.push_back(MessageRow{seq, "user", "x", seq % 3 == 0 ? now1970 : now1970 - 86400 * 10, std::nullopt, 0});
    }
    store.replaceMessagesForSession("mac", "s1", rows);
    store.replaceMessagesForSession("mac", "s2", rows);
    side().execute("CREATE TRIGGER keep_late_row BEFORE DELETE ON session_messages "
                   "WHEN old.session_id = 's2' AND old.seq = 11998 BEGIN SELECT RAISE(ABORT, 'kept'); END");
    // The trigger aborts the chunk holding s2 seq 11998, yet all 8000 old rows of s1 are already
    // gone and only some of s2's were removed.
    EXPECT_EQ(errorText([&] { store.trimMessagesOlderThan(1); }), "execute trimMessagesOlderThan: kept");
    EXPECT_EQ(store.messageCount("mac", "s1"), 4000); // earlier chunks stay removed
    EXPECT_GT(store.messageCount("mac", "s2"), 4000);

    side().execute("DROP TRIGGER keep_late_row");
    store.trimMessagesOlderThan(1);
    EXPECT_EQ(store.messageCount("mac", "s2"), 4000);
    // Recent rows are the multiples of 3 from 0 to 11997, 4000 in all, so the row at offset 3999
    // is seq 11997.
    EXPECT_EQ(store.loadMessages("mac", "s2", 1, 3999)[0].seq, 11997);
}

}  // namespace session_catalog_messages_tests
