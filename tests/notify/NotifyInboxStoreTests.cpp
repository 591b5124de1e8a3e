/*
 * Exercises QuotaNotifyInboxStore, the SQLite-backed archive of notify entries, together with its
 * first-page cache. A fixture gives each test a temporary home, a manual clock and observers on
 * the inbox and archive change notifications. makeStore builds a new store over one path on every
 * call, so two stores share only the file, as separate processes would. Tests open the file
 * through raw connections to check schema, permissions and stored columns, and damage rows or
 * tables to check fallbacks and errors. Change notices are debounced and posted through the main
 * queue, so tests drain background work, advance the clock and run the queue before reading the
 * collected notices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "NotifyTestSupport.h"
#include "notify/NotifyInboxPageCache.h"
#include "notify/QuotaNotifyInboxStore.h"
#include "persistence/PersistenceTestSupport.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "support/TemporaryHome.h"

namespace brinkvault {
namespace notify_inbox_store_tests {

using testsupport::archiveEntry;
using testsupport::notifyEnvelope;
using testsupport::notifyInstant;

// Keeps entry order so tests can assert the order of pages.
std::vector<std::string> idsOf(const std::vector<QuotaNotifyArchiveEntry>& entries) {
    std::vector<std::string> identifiers;
    for (const auto& entry : entries) identifiers.push_back(entry.id());
    return identifiers;
}

class NotifyInboxStoreTest : public ::testing::Test {
protected:
    // The main queue is reset before observers are registered, so work queued by an earlier test
    // is not delivered here. Each observer appends a tag, so tests can assert both which notices
    // came and in what order.
    void SetUp() override {
        platform::MainQueue::reset();
        observers_.push_back(std::make_unique<platform::ScopedNotificationObserver>(
            platform::NotificationCenter::defaultCenter(), std::string(quotaNotifyInboxDidChange),
            [this] { notices_.push_back("inbox"); }));
        observers_.push_back(std::make_unique<platform::ScopedNotificationObserver>(
            platform::NotificationCenter::defaultCenter(), std::string(quotaNotifyArchiveDidChange),
            [this] { notices_.push_back("archive"); }));
    }

    // Settling first delivers pending debounced notices while the observers still exist. The
    // observers are then removed before the queue reset, so nothing reaches this fixture after it
    // is torn down.
    void TearDown() override {
        settle();
        observers_.clear();
        platform::MainQueue::reset();
    }

    // Each call builds an independent store over the same path with a default configuration.
    QuotaNotifyInboxStore makeStore() const { return QuotaNotifyInboxStore(QuotaSyncConfiguration{}, path_); }

    // Lets the debounce run out and delivers what it posts.
    void settle(double seconds = 0.2) {
        // Work is drained on both sides of the clock advance. The first drain finishes anything
        // already queued at the old time, and the second runs what became due after the advance.
        // The posts reach the observers only when the main queue runs.
        QuotaNotifyInboxStore::drainBackgroundWorkForTesting();
        clock_.advance(seconds);
        QuotaNotifyInboxStore::drainBackgroundWorkForTesting();
        platform::MainQueue::runUntilIdle();
    }

    // Settles first so the result holds everything the earlier calls caused. The list is then
    // emptied so the next assertion sees only new notices.
    std::vector<std::string> takeNotices() {
        settle();
        return std::exchange(notices_, {});
    }

    // Creation times are relative to the manual clock, and a larger value means an older entry.
    // That time decides page order and trimming.
    QuotaNotifyEnvelope envelopeAt(std::string id, double secondsBeforeNow) const {
        return notifyEnvelope(std::move(id), clock_.now().addingTimeInterval(-secondsBeforeNow));
    }

    testsupport::TemporaryHome home_;
    // A fixed start time makes creation and archive times exact and comparable.
    platform::ScopedManualClock clock_{notifyInstant("2025-03-01T12:00:00Z")};
    std::filesystem::path path_ = home_.path() / "inbox" / "quota-notify-inbox.sqlite";
    std::vector<std::string> notices_;
    std::vector<std::unique_ptr<platform::ScopedNotificationObserver>> observers_;
};

// A real change is expected to post one inbox notice followed by one archive notice.
const std::vector<std::string> onePair{"inbox", "archive"};

// A new file must have user_version 2, five idx_ni_ indexes and a 22-column notify_inbox table.
// Its permissions must be read and write for the owner only (0600).
TEST_F(NotifyInboxStoreTest, NewFileGetsTheSchemaPrivately) {
    makeStore();
    auto raw = testsupport::openRaw(path_);
    EXPECT_EQ(testsupport::column(raw, "PRAGMA user_version"), std::vector<std::string>{"2"});
    EXPECT_EQ(testsupport::column(raw, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_ni_%' "
                                       "ORDER BY name"),
              (std::vector<std::string>{"idx_ni_category", "idx_ni_created", "idx_ni_provider", "idx_ni_source",
                                        "idx_ni_thread"}));
    EXPECT_EQ(testsupport::column(raw, "SELECT COUNT(*) FROM pragma_table_info('notify_inbox')"),
              std::vector<std::string>{"22"});
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A table under any other user_version (1, 3 or 0) is discarded. The store reads zero rows and
// sets the version to 2. The directory is rebuilt each round so files left by the previous round
// cannot affect the next one.
TEST_F(NotifyInboxStoreTest, OtherSchemaVersionsComeBackEmpty) {
    for (const int version : {1, 3, 0}) {
        std::filesystem::remove_all(path_.parent_path());
        std::filesystem::create_directories(path_.parent_path());
        {
            auto raw = testsupport::openRaw(path_);
            raw.execute("CREATE TABLE notify_inbox (other TEXT); INSERT INTO notify_inbox VALUES ('x');");
            raw.execute("PRAGMA user_version = " + std::to_string(version));
        }
        const auto store = makeStore();
        EXPECT_EQ(store.totalCount(), 0) << version;
        auto raw = testsupport::openRaw(path_);
        EXPECT_EQ(testsupport::column(raw, "PRAGMA user_version"), std::vector<std::string>{"2"}) << version;
    }
    // Version 2 keeps its rows.
    makeStore().upsert(envelopeAt("kept", 10), QuotaNotifyArchiveOrigin::localAPI, {});
    // A second store over the same file still sees the row, so opening a version 2 file does not
    // reset it.
    EXPECT_EQ(makeStore().loadAllEntries().size(), 1u);
}

// Another connection holds an immediate transaction on a version 1 WAL file while the store opens.
// The store reads nothing, and after the commit the old table and its row are still there. A
// schema reset that cannot get the write lock therefore leaves the file alone.
TEST_F(NotifyInboxStoreTest, SchemaChangeWaitingForAnotherWriterDropsNothing) {
    std::filesystem::create_directories(path_.parent_path());
    auto side = testsupport::openRaw(path_);
    side.execute("PRAGMA journal_mode=WAL");
    side.execute("CREATE TABLE notify_inbox (other TEXT); INSERT INTO notify_inbox VALUES ('x');");
    side.execute("PRAGMA user_version = 1");
    side.execute("BEGIN IMMEDIATE");
    const auto store = makeStore();
    EXPECT_TRUE(store.loadAllEntries().empty());
    side.execute("COMMIT");
    EXPECT_EQ(testsupport::column(side, "SELECT other FROM notify_inbox"), std::vector<std::string>{"x"});
}

// The rules for merging with the stored row: deliveredVia becomes the sorted union without
// duplicates. The pairing token and mailbox record keep their stored values when omitted and
// change when given. Origin and title follow the latest call, and archivedAt is the current time.
TEST_F(NotifyInboxStoreTest, UpsertMergesWithTheStoredRow) {
    auto store = makeStore();
    auto envelope = envelopeAt("m", 60);
    const auto first = store.upsert(envelope, QuotaNotifyArchiveOrigin::localAPI, {"b", "a"}, "token-1", "record-1");
    EXPECT_EQ(first.deliveredVia, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(first.archivedAt, clock_.now());

    clock_.advance(30);
    envelope.title = "Changed";
    const auto second = store.upsert(envelope, QuotaNotifyArchiveOrigin::iOSMailbox, {"a", "c"});
    EXPECT_EQ(second.deliveredVia, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(second.pairingToken, "token-1");
    EXPECT_EQ(second.mailboxRecordName, "record-1");
    EXPECT_EQ(second.archivedAt, clock_.now());
    EXPECT_EQ(second.origin, QuotaNotifyArchiveOrigin::iOSMailbox);

    // nullopt leaves the stored record name in place rather than clearing it.
    const auto third = store.upsert(envelope, QuotaNotifyArchiveOrigin::iOSMailbox, {}, "token-2", std::nullopt);
    EXPECT_EQ(third.pairingToken, "token-2");
    EXPECT_EQ(third.mailboxRecordName, "record-1");

    // A clock set back never moves the archive time backwards.
    clock_.advance(-3600);
    // With the clock an hour back, archivedAt keeps the later stored value, so it is the larger of
    // the stored time and now.
    const auto fourth = store.upsert(envelope, QuotaNotifyArchiveOrigin::iOSMailbox, {});
    EXPECT_EQ(fourth.archivedAt, second.archivedAt);

    // The entry returned by the last upsert must equal what the store reads back.
    const auto stored = store.loadAllEntries();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front(), fourth);
    EXPECT_EQ(stored.front().envelope.title, "Changed");
}

// The quarter-second offset checks that sub-second creation times survive storage. Empty texts
// differ by field: title stays empty, while subtitle and sourceID read back as absent.
TEST_F(NotifyInboxStoreTest, ColumnsRoundTrip) {
    auto store = makeStore();
    auto envelope = envelopeAt("full", 0);
    envelope.createdAt = envelope.createdAt.addingTimeInterval(-0.25);
    envelope.title = "";
    envelope.subtitle = "";
    envelope.sourceID = "";
    envelope.level = "critical";
    envelope.url = "";
    envelope.badge = -4;
    envelope.autoCopy = true;
    envelope.isArchive = false;
    envelope.extras = {{"k", "v"}};
    store.upsert(envelope, QuotaNotifyArchiveOrigin::localQuotaRefreshAlert, {"mac_local"});

    const auto entry = store.loadAllEntries().at(0);
    EXPECT_EQ(entry.envelope.createdAt, envelope.createdAt);
    EXPECT_EQ(entry.envelope.title, "");
    EXPECT_FALSE(entry.envelope.subtitle);
    EXPECT_FALSE(entry.envelope.sourceID);
    EXPECT_FALSE(entry.envelope.category);
    EXPECT_EQ(entry.envelope.url, "");  // the cold part keeps empty texts
    EXPECT_EQ(entry.envelope.badge, -4);
    EXPECT_TRUE(entry.envelope.autoCopy);
    EXPECT_FALSE(entry.envelope.isArchive);
    EXPECT_EQ(entry.envelope.extras, envelope.extras);
    auto raw = testsupport::openRaw(path_);
    // No category was set, yet the column holds timeSensitive, the value inferred from level
    // critical. envelopeIDs filters on that column, while the envelope field still reads back
    // absent.
    EXPECT_EQ(testsupport::column(raw, "SELECT category FROM notify_inbox"), std::vector<std::string>{"timeSensitive"});
    EXPECT_EQ(testsupport::column(raw, "SELECT subtitle FROM notify_inbox"), std::vector<std::string>{"NULL"});
    EXPECT_EQ(store.envelopeIDs(QuotaNotifyMessageCategory::timeSensitive), std::vector<std::string>{"full"});
}

// Each case rewrites one column of a freshly upserted row. A cold_ext that is empty, not JSON or
// names an unknown category drops url, category and extras together instead of losing the row. An
// unknown origin reads as localAPI, and an unreadable delivered_via reads as empty.
TEST_F(NotifyInboxStoreTest, DamagedRowsReadBackWithTheirFallbacks) {
    auto store = makeStore();
    auto envelope = envelopeAt("row", 0);
    envelope.url = "https://example.com";
    envelope.category = QuotaNotifyMessageCategory::approval;
    envelope.extras = {{"k", "v"}};
    struct Case {
        const char* update;
        bool coldKept;
        QuotaNotifyArchiveOrigin origin;
        std::vector<std::string> deliveredVia;
    };
    const Case cases[] = {
        {"UPDATE notify_inbox SET cold_ext = '{}'", false, QuotaNotifyArchiveOrigin::iOSMailbox, {"x"}},
        {"UPDATE notify_inbox SET cold_ext = 'not json'", false, QuotaNotifyArchiveOrigin::iOSMailbox, {"x"}},
        {"UPDATE notify_inbox SET cold_ext = '{\"autoCopy\":false,\"extras\":{},\"category\":\"bogus\"}'", false,
         QuotaNotifyArchiveOrigin::iOSMailbox, {"x"}},
        {"UPDATE notify_inbox SET origin = 'satellite'", true, QuotaNotifyArchiveOrigin::localAPI, {"x"}},
        {"UPDATE notify_inbox SET delivered_via = 'oops'", true, QuotaNotifyArchiveOrigin::iOSMailbox, {}},
    };
    for (const auto& testCase : cases) {
        store.clear();
        store.upsert(envelope, QuotaNotifyArchiveOrigin::iOSMailbox, {"x"});
        testsupport::openRaw(path_).execute(testCase.update);
        const auto entries = store.loadAllEntries();
        ASSERT_EQ(entries.size(), 1u) << testCase.update;
        const auto& read = entries.front();
        EXPECT_EQ(read.envelope.url.has_value(), testCase.coldKept) << testCase.update;
        EXPECT_EQ(read.envelope.category.has_value(), testCase.coldKept) << testCase.update;
        EXPECT_EQ(read.envelope.extras.empty(), !testCase.coldKept) << testCase.update;
        EXPECT_EQ(read.origin, testCase.origin) << testCase.update;
        EXPECT_EQ(read.deliveredVia, testCase.deliveredVia) << testCase.update;
    }
    // Rows with an empty envelope_id are skipped by both full loads and pages.
    testsupport::openRaw(path_).execute("UPDATE notify_inbox SET envelope_id = ''");
    EXPECT_TRUE(store.loadAllEntries().empty());
    EXPECT_TRUE(store.loadPage(0, 10).empty());
}

// IDs that differ only after an embedded NUL are separate rows, and the prefix before the NUL
// matches nothing. Texts are therefore stored with their full length.
TEST_F(NotifyInboxStoreTest, TextsKeepEmbeddedNuls) {
    auto store = makeStore();
    store.upsert(envelopeAt(std::string("a\0x", 3), 0), QuotaNotifyArchiveOrigin::localAPI, {});
    store.upsert(envelopeAt(std::string("a\0y", 3), 0), QuotaNotifyArchiveOrigin::localAPI, {});
    EXPECT_EQ(store.totalCount(), 2);
    EXPECT_TRUE(store.contains(std::string("a\0y", 3)));
    EXPECT_FALSE(store.contains("a"));
}

// Pages run newest createdAt first, and equal times are ordered by id descending (c, b, a). A
// negative offset acts as zero, and a zero limit gives an empty page.
TEST_F(NotifyInboxStoreTest, PagesByOffsetAndKeyset) {
    auto store = makeStore();
    for (const char* id : {"a", "c", "b"}) store.upsert(envelopeAt(id, 10), QuotaNotifyArchiveOrigin::localAPI, {});
    store.upsert(envelopeAt("newest", 1), QuotaNotifyArchiveOrigin::localAPI, {});

    EXPECT_EQ(idsOf(store.loadPage(0, 10)), (std::vector<std::string>{"newest", "c", "b", "a"}));
    EXPECT_EQ(idsOf(store.loadPage(-5, 2)), (std::vector<std::string>{"newest", "c"}));
    EXPECT_EQ(idsOf(store.loadPage(2, 10)), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(store.loadPage(0, 0).empty());

    std::vector<std::string> walked;
    std::optional<QuotaNotifyInboxCursor> cursor;
    // The cursor holds the last entry's createdAt and id, and the next page starts after it. The
    // cap of 10 pages stops the loop if a cursor ever fails to advance.
    for (int page = 0; page < 10; ++page) {
        const auto entries = store.loadPage(cursor, 1);
        if (entries.empty()) break;
        walked.push_back(entries.back().id());
        cursor = QuotaNotifyInboxCursor{entries.back().envelope.createdAt, entries.back().id()};
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"newest", "c", "b", "a"}));
    EXPECT_EQ(store.load().entries.size(), 4u);
    EXPECT_TRUE(store.load().mutations.empty());
    EXPECT_EQ(store.knownEnvelopeIDs(), (std::set<std::string>{"a", "b", "c", "newest"}));
}

// The cache holds one first page tagged with a data version (7 here) and a generation. It answers
// only for the same data version and a limit no larger than the stored page. invalidate bumps the
// generation, and stores tagged with an older generation are then refused.
TEST(NotifyInboxPageCache, AnswersOnlyWhileCurrent) {
    NotifyInboxPageCache cache;
    const auto t0 = notifyInstant("2025-03-01T09:00:00Z");
    std::vector<QuotaNotifyArchiveEntry> page{archiveEntry(notifyEnvelope("c", t0)),
                                              archiveEntry(notifyEnvelope("b", t0)),
                                              archiveEntry(notifyEnvelope("a", t0))};
    cache.storeFirstPage(page, 7, cache.generation());
    EXPECT_EQ(idsOf(cache.firstPage(2, 7).value()), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(cache.firstPage(3, 7)->size(), 3u);
    EXPECT_FALSE(cache.firstPage(10, 7));
    EXPECT_FALSE(cache.firstPage(2, 8)); // another connection committed since

    const auto before = cache.generation();
    cache.invalidate();
    EXPECT_FALSE(cache.firstPage(1, 7));
    cache.storeFirstPage(page, 7, before); // a read that raced the write
    cache.storeCount(3, 7, before);
    EXPECT_FALSE(cache.firstPage(1, 7));
    EXPECT_FALSE(cache.count(7));
    // A count stored with the current generation is accepted.
    cache.storeCount(3, 7, cache.generation());
    EXPECT_EQ(cache.count(7), 3);
}

// A separate store's insert and a raw delete must both show in this store's next first page and
// count. The cache therefore cannot serve results from before another connection's commit.
TEST_F(NotifyInboxStoreTest, AnotherWriterIsSeenByTheNextFirstPageAndCount) {
    auto store = makeStore();
    store.upsert(envelopeAt("mine", 5), QuotaNotifyArchiveOrigin::localAPI, {});
    EXPECT_EQ(idsOf(store.loadPage(0, 50)), std::vector<std::string>{"mine"});
    EXPECT_EQ(store.totalCount(), 1);

    // A store made separately (as another process would) shares only the file.
    auto other = makeStore();
    other.upsert(envelopeAt("theirs", 1), QuotaNotifyArchiveOrigin::iOSMailbox, {});
    EXPECT_EQ(idsOf(store.loadPage(0, 1)), std::vector<std::string>{"theirs"});
    EXPECT_EQ(store.totalCount(), 2);
    testsupport::openRaw(path_).execute("DELETE FROM notify_inbox WHERE envelope_id = 'theirs'");
    EXPECT_EQ(idsOf(store.loadPage(0, 1)), std::vector<std::string>{"mine"});
    EXPECT_EQ(store.totalCount(), 1);
}

// Empty ID lists, unknown IDs and a trim with nothing old enough change nothing and post nothing.
// Duplicate IDs count once, so a, a, b removes 2. Each real change posts one pair, and a clear on
// an empty store still posts.
TEST_F(NotifyInboxStoreTest, DeletesAndTheirNotices) {
    auto store = makeStore();
    for (const char* id : {"a", "b", "c"}) store.upsert(envelopeAt(id, 10), QuotaNotifyArchiveOrigin::localAPI, {});
    EXPECT_EQ(takeNotices(), onePair);

    EXPECT_EQ(store.deleteMessages(std::vector<std::string>{}), 0);
    EXPECT_EQ(store.deleteMessages(std::vector<std::string>{"x", "y"}), 0);
    store.deleteMessage("zz");
    EXPECT_EQ(store.trimOldEntries(3600), 0);
    EXPECT_TRUE(takeNotices().empty());

    EXPECT_EQ(store.deleteMessages(std::vector<std::string>{"a", "a", "b"}), 2);
    EXPECT_EQ(takeNotices(), onePair);
    store.deleteMessage("c");
    EXPECT_EQ(store.totalCount(), 0);
    EXPECT_EQ(takeNotices(), onePair);

    EXPECT_TRUE(store.clear().empty());
    EXPECT_EQ(takeNotices(), onePair);
}

// Provider thread keys take the form provider.<id>, match case-sensitively and list newest first.
// Envelopes with no category or level infer general, while level error falls under taskFail.
TEST_F(NotifyInboxStoreTest, ThreadAndCategoryDeletes) {
    auto store = makeStore();
    auto first = envelopeAt("p1", 20);
    first.providerID = "acme";
    auto second = envelopeAt("p2", 10);
    second.providerID = "acme";
    auto other = envelopeAt("o1", 5);
    other.providerID = "beta";
    other.level = "error";
    for (const auto& envelope : {first, second, other}) store.upsert(envelope, QuotaNotifyArchiveOrigin::localAPI, {});

    EXPECT_EQ(store.envelopeIDs("provider.acme", QuotaNotifyArchiveGrouping::provider),
              (std::vector<std::string>{"p2", "p1"}));
    EXPECT_TRUE(store.envelopeIDs("provider.ACME", QuotaNotifyArchiveGrouping::provider).empty());
    EXPECT_EQ(store.envelopeIDs(QuotaNotifyMessageCategory::general), (std::vector<std::string>{"p2", "p1"}));
    store.deleteThread("provider.acme", QuotaNotifyArchiveGrouping::provider);
    EXPECT_EQ(idsOf(store.loadAllEntries()), std::vector<std::string>{"o1"});
    EXPECT_EQ(store.deleteMessages(QuotaNotifyMessageCategory::general), 0);
    EXPECT_EQ(store.deleteMessages(QuotaNotifyMessageCategory::taskFail), 1);
}

// SQLite added RETURNING in 3.35.0, and clear must report removed IDs on both sides of that
// version. The unary plus turns each captureless lambda into a function pointer so the conditional
// has one type. The hook is reset to nullptr afterwards so later tests see the real version.
TEST_F(NotifyInboxStoreTest, ClearReportsTheIdsOnBothLibraryPaths) {
    auto store = makeStore();
    for (const int version : {3045000, 3034000}) {
        QuotaNotifyInboxStore::setSQLiteVersionNumberForTesting(version >= 3035000 ? +[] { return 3045000; }
                                                                                   : +[] { return 3034000; });
        for (const char* id : {"a", "b"}) store.upsert(envelopeAt(id, 10), QuotaNotifyArchiveOrigin::localAPI, {});
        auto removed = store.clear();
        std::sort(removed.begin(), removed.end());
        EXPECT_EQ(removed, (std::vector<std::string>{"a", "b"})) << version;
        EXPECT_EQ(store.totalCount(), 0) << version;
    }
    QuotaNotifyInboxStore::setSQLiteVersionNumberForTesting(nullptr);
}

// The trim removes entries created before now minus the interval, and an entry exactly at the
// cutoff is kept.
TEST_F(NotifyInboxStoreTest, TrimGoesByCreationTimeAndKeepsTheCutoff) {
    auto store = makeStore();
    store.upsert(envelopeAt("old", 7200), QuotaNotifyArchiveOrigin::localAPI, {});
    store.upsert(envelopeAt("edge", 3600), QuotaNotifyArchiveOrigin::localAPI, {});
    store.upsert(envelopeAt("new", 10), QuotaNotifyArchiveOrigin::localAPI, {});
    EXPECT_EQ(store.trimOldEntries(3600), 1);
    EXPECT_EQ(idsOf(store.loadAllEntries()), (std::vector<std::string>{"new", "edge"}));

    // The upsert's own trim removes a week-old message archived just now.
    store.upsert(envelopeAt("stale", 604800 + 5), QuotaNotifyArchiveOrigin::localAPI, {});
    // Drains so the trim started by the upsert has finished before the check.
    QuotaNotifyInboxStore::drainBackgroundWorkForTesting();
    EXPECT_FALSE(store.contains("stale"));
}

// Each upsert is followed by a 0.05 s clock advance. No notices have come 0.11 s after the last
// upsert, and by 0.13 s exactly one pair has. The debounce restarts on every upsert and fires once
// for the burst.
TEST_F(NotifyInboxStoreTest, BurstOfUpsertsGivesOnePairOfNotices) {
    auto store = makeStore();
    takeNotices();
    for (int index = 0; index < 10; ++index) {
        store.upsert(envelopeAt("m" + std::to_string(index), 1), QuotaNotifyArchiveOrigin::localAPI, {});
        QuotaNotifyInboxStore::drainBackgroundWorkForTesting();
        clock_.advance(0.05);
    }
    settle(0.11 - 0.05);
    EXPECT_TRUE(notices_.empty());
    settle(0.02);
    EXPECT_EQ(notices_, onePair);
}

TEST_F(NotifyInboxStoreTest, FailedUpsertPostsNothingAndStartsNoTrim) {
    auto store = makeStore();
    // This upsert and drain let its own trim finish before the old row is planted, so a later
    // removal could come only from a new trim.
    store.upsert(envelopeAt("week-old", 604800 + 60), QuotaNotifyArchiveOrigin::localAPI, {});
    QuotaNotifyInboxStore::drainBackgroundWorkForTesting();
    takeNotices();
    auto raw = testsupport::openRaw(path_);
    raw.execute("INSERT INTO notify_inbox (envelope_id, thread_id, created_at, archived_at, origin) "
                "VALUES ('ancient', 't', 0, 0, 'localAPI')");
    // The trigger makes only the insert of bad fail. The ancient row surviving then shows that the
    // failed upsert started no trim.
    raw.execute("CREATE TRIGGER refuse BEFORE INSERT ON notify_inbox WHEN NEW.envelope_id = 'bad' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    try {
        store.upsert(envelopeAt("bad", 1), QuotaNotifyArchiveOrigin::localAPI, {});
        FAIL() << "the insert should fail";
    } catch (const QuotaNotifyInboxStoreError& error) {
        EXPECT_EQ(error.kind(), QuotaNotifyInboxStoreError::Kind::sqliteFailure);
        // The message is the failing step followed by the SQLite error text.
        EXPECT_EQ(error.message(), "execute upsert: refused");
    }
    EXPECT_TRUE(takeNotices().empty());
    EXPECT_TRUE(store.contains("ancient"));

    // With the table gone, upsert fails at statement preparation, while reads return empty and
    // zero instead of throwing.
    raw.execute("DROP TABLE notify_inbox");
    try {
        store.upsert(envelopeAt("gone", 1), QuotaNotifyArchiveOrigin::localAPI, {});
        FAIL() << "the lookup should fail";
    } catch (const QuotaNotifyInboxStoreError& error) {
        EXPECT_EQ(error.message(), "prepare: no such table: notify_inbox");
    }
    EXPECT_TRUE(store.loadAllEntries().empty());
    EXPECT_EQ(store.totalCount(), 0);
}

// The path runs through a regular file, so the database cannot be opened. Checkpoint and page
// loads then do nothing, but a delete throws the open-failure error. A blank app group ID places
// the default file in the temporary directory.
TEST_F(NotifyInboxStoreTest, UnopenableFileAndFallbackLocation) {
    std::filesystem::create_directories(home_.path() / "blocked");
    std::ofstream(home_.path() / "blocked" / "file") << "x";
    QuotaNotifyInboxStore broken(QuotaSyncConfiguration{}, home_.path() / "blocked" / "file" / "inbox.sqlite");
    broken.walCheckpoint();
    EXPECT_TRUE(broken.loadPage(0, 10).empty());
    try {
        broken.deleteMessage("x");
        FAIL();
    } catch (const QuotaNotifyInboxStoreError& error) {
        EXPECT_TRUE(error.message().starts_with("Unable to open inbox database at ")) << error.message();
    }

    QuotaSyncConfiguration blank;
    blank.appGroupID = "  ";
    EXPECT_EQ(QuotaNotifyInboxStore::defaultDatabaseURL(blank),
              platform::FileSystem::temporaryDirectory() / "quota-notify-inbox.sqlite");
    QuotaNotifyInboxStore fallback(blank);
    fallback.upsert(envelopeAt("t", 1), QuotaNotifyArchiveOrigin::localAPI, {});
    EXPECT_EQ(fallback.totalCount(), 1);
    EXPECT_EQ(QuotaNotifyInboxStore::defaultDatabaseURL(QuotaSyncConfiguration{}).filename(),
              "quota-notify-inbox.sqlite");
}

// Three writers, each with its own copy of the store, insert 40 distinct IDs and trim with a
// one-week window every tenth insert. Two readers run until the writers finish. Every entry is at
// most 39 s old, so no trim removes anything and all 120 rows must remain. The final first page
// must equal the head of the full load.
TEST_F(NotifyInboxStoreTest, ReadersWritersAndTrimsAtOnce) {
    auto store = makeStore();
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < 3; ++writer) {
        threads.emplace_back([&, writer, copy = store]() mutable {
            for (int index = 0; index < 40; ++index) {
                copy.upsert(envelopeAt("w" + std::to_string(writer) + "-" + std::to_string(index), index),
                            QuotaNotifyArchiveOrigin::localAPI, {"x"});
                if (index % 10 == 0) copy.trimOldEntries(604800);
            }
        });
    }
    for (int reader = 0; reader < 2; ++reader) {
        threads.emplace_back([&, copy = store] {
            while (!done.load()) {
                (void)copy.loadPage(0, 20);
                (void)copy.totalCount();
            }
        });
    }
    // The writers fill the first three slots, and the readers are stopped only after all writers
    // have joined.
    for (int index = 0; index < 3; ++index) threads[static_cast<std::size_t>(index)].join();
    done.store(true);
    for (std::size_t index = 3; index < threads.size(); ++index) threads[index].join();
    QuotaNotifyInboxStore::drainBackgroundWorkForTesting();

    const auto all = store.loadAllEntries();
    EXPECT_EQ(all.size(), 120u);
    EXPECT_EQ(store.totalCount(), 120);
    const auto page = store.loadPage(0, 20);
    EXPECT_EQ(page, std::vector<QuotaNotifyArchiveEntry>(all.begin(), all.begin() + 20));
}

// The inbox file removed (its log and shared memory left, as a reset leaves them) and made
// again by another store between two uses of one store: both of its connections leave the
// removed file, its first page and count come from the new one, not from memory, and its
// next write is stored there.
TEST_F(NotifyInboxStoreTest, AStoreWhoseFileWasRemovedReadsAndWritesTheFileAtThePath) {
    QuotaNotifyInboxStore store = makeStore();
    store.upsert(envelopeAt("e1", 30), QuotaNotifyArchiveOrigin::localAPI, {});
    EXPECT_EQ(idsOf(store.loadPage(0, 10)), std::vector<std::string>{"e1"});
    EXPECT_EQ(store.totalCount(), 1);

    // Only the main database file is removed, while this store stays open.
    std::filesystem::remove(path_);
    makeStore().upsert(envelopeAt("e2", 20), QuotaNotifyArchiveOrigin::localAPI, {});
    makeStore().upsert(envelopeAt("e3", 10), QuotaNotifyArchiveOrigin::localAPI, {});
    // The file recreated by the two fresh stores has e3 and e2 but not e1, and the old store must
    // read that file rather than its cache.
    EXPECT_EQ(idsOf(store.loadPage(0, 10)), (std::vector<std::string>{"e3", "e2"}));
    EXPECT_EQ(store.totalCount(), 2);

    // A write through the old store must land in the recreated file, where a fresh store reads it.
    store.upsert(envelopeAt("e4", 0), QuotaNotifyArchiveOrigin::localAPI, {});
    EXPECT_EQ(idsOf(makeStore().loadPage(0, 10)), (std::vector<std::string>{"e4", "e3", "e2"}));
}

}  // namespace notify_inbox_store_tests
} // namespace brinkvault
