/*
 * Tests QuotaSourceSnapshotStore, which keeps one row per snapshot source in a source_snapshots
 * table inside a SQLite file in the app group container. Each snapshot is stored as JSON,
 * compressed by default, next to source, token, channel and receipt columns. The fixture pins a
 * manual clock at storeTime and gives each test a temporary home. Tests read and write rows
 * through a raw connection of their own, and they hook the store's connection with SQLite trace
 * and progress callbacks to inject interruptions and a competing writer. The tests cover row
 * identity, merging, pairing conflicts, unreadable rows, ordering, trimming, all-or-nothing saves,
 * deletes, legacy JSON import, open failures, two racing processes, file permissions and the
 * schema.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/compression/LZFSE.h"
#include "support/FreshProcess.h"
#include "support/TemporaryHome.h"
#include "tests/persistence/PersistenceTestSupport.h"

namespace source_snapshot_store_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using platform::Date;
using Channel = QuotaSourceSyncChannel;

namespace FileSystem = platform::FileSystem;

// The blob must equal these settings' output byte for byte: pretty printed, keys sorted, dates in
// ISO 8601.
platform::JSONEncoder storeEncoder() {
    platform::JSONEncoder encoder;
    encoder.prettyPrinted = true;
    encoder.sortedKeys = true;
    encoder.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    return encoder;
}

// Builds providers p0 to p(count-1). The merge cases use the count to tell which side's snapshot
// survived.
std::vector<ProviderQuota> providers(int count) {
    std::vector<ProviderQuota> list;
    for (int index = 0; index < count; ++index) {
        list.push_back(provider("p" + std::to_string(index), "Provider " + std::to_string(index)));
    }
    return list;
}

// Returns the store error's text after checking its kind. It returns "no failure" when nothing is
// thrown, so the caller's comparison fails visibly. Other exception types pass through uncaught.
std::string errorText(const std::function<void()>& operation, QuotaSourceSnapshotStoreError::Kind expectedKind) {
    try {
        operation();
    } catch (const QuotaSourceSnapshotStoreError& error) {
        EXPECT_EQ(error.kind(), expectedKind) << error.text();
        return error.text();
    }
    return "no failure";
}

// 2025-01-31T12:00:00Z is epoch 1738324800, the received_at that the row expectations spell out.
constexpr const char* storeTime = "2025-01-31T12:00:00Z";
constexpr const char* racingSnapshotsBase = "2025-01-31T08:00:00Z";
constexpr int racingRounds = 40;

// One of the two processes of TwoProcessesUpsertingOneSourceNeverGoBackwards (argument:
// its parity): upserts snapshots of one source, its own every other second, and after
// each checks the row is at least as new: 1 when a row went backwards.
const FreshProcessRole racingUpserter(
    "SourceSnapshotStoreTest.racingUpserter", [](const std::vector<std::string>& arguments) {
        // Round r writes second base + 2r + parity, so the two processes interleave even and odd
        // seconds. The overall newest is 79, the odd process's last round.
        const int parity = std::stoi(arguments.at(0));
        const platform::ScopedManualClock clock{instant(storeTime)};
        const Date base = instant(racingSnapshotsBase);
        // A default configuration, so both processes open the same database file.
        const QuotaSourceSnapshotStore own{QuotaSyncConfiguration{}};
        for (int round = 0; round < racingRounds; ++round) {
            const int step = round * 2 + parity;
            own.upsert(snapshot(base.addingTimeInterval(step), snapshotSource("mac-1")), std::nullopt, Channel::kvs);
            // Whatever the other process wrote, the row is now at least this new.
            const auto loaded = own.load();
            // Fails if the row count is not exactly one, or if the row is older than the snapshot
            // this process just wrote.
            if (loaded.entries.size() != 1 || loaded.entries[0].snapshot.generatedAt < base.addingTimeInterval(step)) {
                return 1;
            }
        }
        return 0;
    });

class SourceSnapshotStoreTest : public ::testing::Test {
protected:
    TemporaryHome home;
    platform::ScopedManualClock clock{instant(storeTime)};
    QuotaSyncConfiguration configuration;
    // Dereferencing the optional means the container must resolve inside the temporary home. file
    // is where the store keeps its database.
    std::filesystem::path container = *FileSystem::appGroupContainer(configuration.appGroupID);
    std::filesystem::path file = container / "quota-source-snapshots.sqlite";

    QuotaSourceSnapshotStore makeStore() const { return QuotaSourceSnapshotStore(configuration); }

    // The stored row of `id` as "column=value" texts, NULL spelled out.
    std::vector<std::string> rawRow(const std::string& id) {
        auto raw = openRaw(file);
        auto row = raw.prepare(
            "SELECT id, source_id, source_name, host_name, platform_label, pairing_token, channel, received_at, "
            "snapshot_encoding FROM source_snapshots WHERE id = ?");
        row.bind(1, std::string_view(id));
        std::vector<std::string> values;
        if (!row.step()) return values;
        for (int index = 0; index < row.columnCount(); ++index) {
            values.push_back(row.columnName(index) + "=" + (row.isNull(index) ? "NULL" : row.columnText(index)));
        }
        return values;
    }

    // Writes a row behind the store's back with source_name 'Raw', a receipt of 08:00 on
    // storeTime's day, and the other source columns NULL. This lets load's handling of channel,
    // blob and encoding be probed directly.
    void insertRaw(const std::string& id, const std::string& channel, const platform::Data& bytes,
                   const std::string& encoding) {
        auto raw = openRaw(file);
        auto insert = raw.prepare(
            "INSERT OR REPLACE INTO source_snapshots (id, source_name, channel, received_at, snapshot_data, "
            "snapshot_encoding) VALUES (?, 'Raw', ?, 1738310400, ?, ?)");
        insert.bind(1, std::string_view(id)).bind(2, std::string_view(channel));
        insert.bind(3, std::span<const std::uint8_t>(bytes)).bind(4, std::string_view(encoding));
        insert.step();
    }
};

TEST_F(SourceSnapshotStoreTest, UpsertDerivesTheRowIdentity) {
    const auto store = makeStore();
    struct Case {
        const char* name;
        std::optional<QuotaSnapshotSource> source;
        std::optional<std::string> token;
        Channel channel;
        std::vector<std::string> row;
    };
    // The receipt is the clock's current time, storeTime, stored as REAL seconds.
    const std::string received = "received_at=1738324800.0";
    // The id is the source id when there is one, otherwise the token, otherwise the channel name.
    // Empty host, platform and token become NULL, but an empty source name stays empty, and a
    // missing source is named "Unknown Source".
    const std::vector<Case> cases = {
        {"no source over kvs", std::nullopt, std::nullopt, Channel::kvs,
         {"id=kvs", "source_id=NULL", "source_name=Unknown Source", "host_name=NULL", "platform_label=NULL",
          "pairing_token=NULL", "channel=kvs", received, "snapshot_encoding=lzfse"}},
        {"no source over pairing", std::nullopt, "tok-1", Channel::pairing,
         {"id=tok-1", "source_id=NULL", "source_name=Unknown Source", "host_name=NULL", "platform_label=NULL",
          "pairing_token=tok-1", "channel=pairing", received, "snapshot_encoding=lzfse"}},
        {"no source, no token, over pairing", std::nullopt, std::nullopt, Channel::pairing,
         {"id=pairing", "source_id=NULL", "source_name=Unknown Source", "host_name=NULL", "platform_label=NULL",
          "pairing_token=NULL", "channel=pairing", received, "snapshot_encoding=lzfse"}},
        {"source wins over the token", snapshotSource("mac-1", "Studio", "studio.local", "macOS 14.5"), "tok-1",
         Channel::pairing,
         {"id=mac-1", "source_id=mac-1", "source_name=Studio", "host_name=studio.local", "platform_label=macOS 14.5",
          "pairing_token=tok-1", "channel=pairing", received, "snapshot_encoding=lzfse"}},
        {"empty texts are stored as NULL", snapshotSource("mac-2", "", "", ""), "", Channel::kvs,
         {"id=mac-2", "source_id=mac-2", "source_name=", "host_name=NULL", "platform_label=NULL",
          "pairing_token=NULL", "channel=kvs", received, "snapshot_encoding=lzfse"}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Clearing keeps each case's row alone in the table.
        store.clear();
        store.upsert(snapshot(instant("2025-01-31T08:00:00Z"), entry.source), entry.token, entry.channel);
        // row[0] is "id=...", so dropping its first three characters recovers the id to look up.
        EXPECT_EQ(rawRow(entry.row[0].substr(3)), entry.row);
    }

    // Empty texts read back as absent.
    const auto loaded = store.load();
    ASSERT_EQ(loaded.entries.size(), 1u);
    EXPECT_EQ(loaded.version, 1);
    EXPECT_FALSE(loaded.entries[0].hostName.has_value());
    EXPECT_FALSE(loaded.entries[0].pairingToken.has_value());
}

TEST_F(SourceSnapshotStoreTest, BlobHoldsPrettySortedISOJSONCompressed) {
    const auto store = makeStore();
    const QuotaSnapshot written = snapshot(instant("2025-01-31T08:00:05Z", 0.5), snapshotSource("mac-1"));
    store.upsert(written, std::nullopt, Channel::kvs);

    auto raw = openRaw(file);
    auto row = raw.prepare("SELECT snapshot_data FROM source_snapshots");
    ASSERT_TRUE(row.step());
    const platform::Data json = platform::compression::decompress(row.columnBlob(0));
    // Decompressing the stored blob must reproduce exactly what storeEncoder writes for the same
    // snapshot.
    EXPECT_EQ(json, storeEncoder().encode(written));
    // Sorted keys put generatedAt first, at the two-space indentation of pretty printing.
    EXPECT_EQ(platform::stringFromData(json).rfind("{\n  \"generatedAt\" : \"2025-01-31T08:00:05Z\",", 0), 0u);
}

TEST_F(SourceSnapshotStoreTest, MergeKeepsTheNewerSnapshotAndFillsGaps) {
    const Date early = instant("2025-01-31T08:00:00Z");
    const Date late = instant("2025-01-31T09:00:00Z");
    struct Side {
        Date generatedAt;
        int providerCount;
        QuotaSnapshotSource source;
        std::optional<std::string> token;
        Channel channel;
    };
    struct Expected {
        Date generatedAt;
        std::size_t providerCount;
        std::string sourceName;
        std::string hostName;
        std::optional<std::string> token;
        Channel channel;
    };
    struct Case {
        const char* name;
        Side stored;
        Side incoming;
        Expected merged;
    };
    const auto mac = [](std::string name, std::string host) {
        return snapshotSource("mac-1", std::move(name), std::move(host), "macOS");
    };
    // An older incoming snapshot changes nothing but a missing token. At the same instant with
    // fewer providers, the stored snapshot stays while name and host come from the incoming side.
    // A newer snapshot wins and inherits a stored token it lacks. A blank incoming name keeps the
    // stored one.
    const std::vector<Case> cases = {
        {"older incoming fills the token only",
         {late, 1, mac("Studio", "studio.local"), std::nullopt, Channel::kvs},
         {early, 3, mac("Other", "other.local"), "tok", Channel::kvs},
         {late, 1, "Studio", "studio.local", "tok", Channel::kvs}},
        {"older incoming keeps the stored channel",
         {late, 1, mac("Studio", "studio.local"), "tok", Channel::pairing},
         {early, 1, mac("Other", "other.local"), std::nullopt, Channel::kvs},
         {late, 1, "Studio", "studio.local", "tok", Channel::pairing}},
        {"same instant, fewer providers keeps the stored snapshot",
         {late, 2, mac("Studio", "studio.local"), std::nullopt, Channel::kvs},
         {late, 1, mac("Renamed", "renamed.local"), std::nullopt, Channel::kvs},
         {late, 2, "Renamed", "renamed.local", std::nullopt, Channel::kvs}},
        {"newer incoming takes over and inherits the token",
         {early, 3, mac("Studio", "studio.local"), "tok", Channel::kvs},
         {late, 1, mac("Renamed", "renamed.local"), std::nullopt, Channel::kvs},
         {late, 1, "Renamed", "renamed.local", "tok", Channel::kvs}},
        {"blank name is taken from the stored row",
         {early, 1, mac("Studio", "studio.local"), std::nullopt, Channel::kvs},
         {late, 1, mac(" \n", "renamed.local"), std::nullopt, Channel::kvs},
         {late, 1, "Studio", "renamed.local", std::nullopt, Channel::kvs}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto store = makeStore();
        store.clear();
        // Taken before the first upsert. Both upserts then add 60 seconds in total, and the merged
        // receipt must equal the second upsert's time.
        const Date storedAt = platform::Clock::now();
        store.upsert(snapshot(entry.stored.generatedAt, entry.stored.source, providers(entry.stored.providerCount)),
                     entry.stored.token, entry.stored.channel);
        clock.advance(60);
        store.upsert(
            snapshot(entry.incoming.generatedAt, entry.incoming.source, providers(entry.incoming.providerCount)),
            entry.incoming.token, entry.incoming.channel);

        const auto loaded = store.load();
        ASSERT_EQ(loaded.entries.size(), 1u);
        const QuotaSourceSnapshotRecord& record = loaded.entries[0];
        EXPECT_EQ(record.id, "mac-1");
        EXPECT_EQ(record.snapshot.generatedAt, entry.merged.generatedAt);
        EXPECT_EQ(record.snapshot.providers.size(), entry.merged.providerCount);
        EXPECT_EQ(record.sourceName, entry.merged.sourceName);
        EXPECT_EQ(record.hostName, entry.merged.hostName);
        EXPECT_EQ(record.pairingToken, entry.merged.token);
        EXPECT_EQ(record.channel, entry.merged.channel);
        // The receipt moves forward whichever side wins.
        EXPECT_EQ(record.receivedAt, storedAt.addingTimeInterval(60));
    }
}

TEST_F(SourceSnapshotStoreTest, PairedSnapshotCannotTakeOverAnotherSourcesRow) {
    const Date early = instant("2025-01-31T08:00:00Z");
    const Date late = instant("2025-01-31T09:00:00Z");
    struct Case {
        const char* name;
        std::optional<std::string> storedToken;
        Channel storedChannel;
        std::optional<std::string> incomingToken;
        Channel incomingChannel;
        bool refused;
    };
    // A pairing write is refused over a kvs row, under a different token, or without a token over
    // a tokened row. It is allowed under the same token, with no token on either side, or when the
    // incoming copy comes over kvs.
    const std::vector<Case> cases = {
        {"pairing over one of this account's Macs", std::nullopt, Channel::kvs, "tok-b", Channel::pairing, true},
        {"pairing over a kvs row that carries the same token", "tok-a", Channel::kvs, "tok-a", Channel::pairing, true},
        {"pairing under another token", "tok-a", Channel::pairing, "tok-b", Channel::pairing, true},
        {"pairing without a token over a paired row", "tok-a", Channel::pairing, std::nullopt, Channel::pairing, true},
        {"pairing under the same token", "tok-a", Channel::pairing, "tok-a", Channel::pairing, false},
        {"pairing without tokens on either side", std::nullopt, Channel::pairing, std::nullopt, Channel::pairing, false},
        {"this account's own copy over a paired row", "tok-a", Channel::pairing, std::nullopt, Channel::kvs, false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto store = makeStore();
        store.clear();
        store.upsert(snapshot(early, snapshotSource("mac-1", "Studio")), entry.storedToken, entry.storedChannel);
        const auto before = rawRow("mac-1");
        clock.advance(60);

        const auto attempt = [&] {
            store.upsert(snapshot(late, snapshotSource("mac-1", "Impostor")), entry.incomingToken, entry.incomingChannel);
        };
        if (entry.refused) {
            const std::string message = errorText(attempt, QuotaSourceSnapshotStoreError::Kind::pairingSourceConflict);
            // The refusal must not reveal either token, and the row must be unchanged in every
            // column read.
            EXPECT_EQ(message.find("tok-"), std::string::npos) << "a token reached an error text";
            EXPECT_EQ(rawRow("mac-1"), before);
        } else {
            attempt();
            EXPECT_EQ(store.load().entries.at(0).snapshot.generatedAt, late);
        }
    }
}

TEST_F(SourceSnapshotStoreTest, UnreadableRowsAreSkippedAndReplacedByUpsert) {
    const auto store = makeStore();
    // A checkpoint creates the schema, so insertRaw has a table to write into.
    store.walCheckpoint();
    const QuotaSnapshot sample = snapshot(instant("2025-01-31T08:00:00Z"), snapshotSource("mac-1"));
    const platform::Data json = storeEncoder().encode(sample);
    const platform::Data compressed = platform::compression::compress(json);
    struct Case {
        const char* name;
        std::string channel;
        platform::Data bytes;
        std::string encoding;
        bool readable;
    };
    // Any encoding other than exactly "lzfse" is read as plain JSON, so compressed bytes marked
    // "LZFSE" do not decode. Only the exact channels "kvs" and "pairing" load. An empty blob and a
    // cut-short stream are unreadable.
    const std::vector<Case> cases = {
        {"plain JSON", "kvs", json, "plain", true},
        {"unknown encoding is plain", "pairing", json, "zstd", true},
        {"lzfse", "kvs", compressed, "lzfse", true},
        {"capitalised encoding is taken as plain", "kvs", compressed, "LZFSE", false},
        {"channel of another kind", "icloud", json, "plain", false},
        {"channel in capitals", "KVS", json, "plain", false},
        {"empty blob", "kvs", {}, "plain", false},
        {"damaged stream", "kvs", platform::dataFromString("bvx2"), "lzfse", false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        store.clear();
        insertRaw("mac-1", entry.channel, entry.bytes, entry.encoding);
        EXPECT_EQ(store.load().entries.size(), entry.readable ? 1u : 0u);
        if (!entry.readable) {
            // Treated as nothing stored: the upsert writes its own record over it.
            store.upsert(sample, std::nullopt, Channel::kvs);
            ASSERT_EQ(store.load().entries.size(), 1u);
            EXPECT_EQ(store.load().entries[0].sourceName, "Studio");
        }
    }
}

TEST_F(SourceSnapshotStoreTest, LoadOrdersByNewestReceipt) {
    const auto store = makeStore();
    // Receipts are 10 seconds apart, and load returns the newest receipt first.
    for (const char* source : {"a", "b", "c"}) {
        store.upsert(snapshot(instant("2025-01-31T08:00:00Z"), snapshotSource(source)), std::nullopt, Channel::kvs);
        clock.advance(10);
    }
    const auto loaded = store.load();
    ASSERT_EQ(loaded.entries.size(), 3u);
    EXPECT_EQ(loaded.entries[0].id, "c");
    EXPECT_EQ(loaded.entries[2].id, "a");
}

TEST_F(SourceSnapshotStoreTest, ManyRowsLoadInReceiptOrderWithUnreadableOnesLeftOut) {
    // Enough rows to be decoded on several threads; every seventh one is damaged.
    const auto store = makeStore();
    std::vector<std::string> expected;
    // index % 7 == 3 damages indices 3, 10, ..., 94, which is 14 rows, so 86 are expected back.
    for (int index = 0; index < 100; ++index) {
        const std::string source = "mac-" + std::to_string(index);
        store.upsert(snapshot(instant("2025-01-31T08:00:00Z"), snapshotSource(source)), std::nullopt, Channel::kvs);
        clock.advance(10);
        if (index % 7 == 3) {
            auto raw = openRaw(file);
            // Four bytes that are not a valid compressed stream, with the encoding still lzfse.
            auto damage = raw.prepare("UPDATE source_snapshots SET snapshot_data = X'62767832' WHERE id = ?");
            damage.bind(1, std::string_view(source));
            damage.step();
        } else {
            // Each later row has a newer receipt, so it goes to the front.
            expected.insert(expected.begin(), source); // newest receipt first
        }
    }
    std::vector<std::string> loaded;
    for (const auto& entry : store.load().entries) loaded.push_back(entry.id);
    EXPECT_EQ(loaded, expected);
}

TEST_F(SourceSnapshotStoreTest, TrimKeepsTheNewestRowOfEachSource) {
    const auto store = makeStore();
    const Date now = platform::Clock::now();
    const auto record = [&](std::string id, std::optional<std::string> sourceID, std::optional<std::string> token,
                            double hoursAgo) {
        return QuotaSourceSnapshotRecord(std::move(id), std::move(sourceID), "Name", std::nullopt, std::nullopt,
                                         std::move(token), Channel::kvs,
                                         snapshot(instant("2025-01-31T08:00:00Z"), std::nullopt),
                                         now.addingTimeInterval(-hoursAgo * 3600));
    };
    // Source A has rows 10, 5, 3 and 0.5 hours old. b1 and b2 share token "tok" with no source id,
    // and a2 also carries "tok" yet stays in A's group. c1 stands alone at 9 hours.
    const QuotaSourceSnapshotRegistry rows{
        1,
        {record("a1", "A", std::nullopt, 10), record("a2", "A", "tok", 5), record("a3", "A", std::nullopt, 3),
         record("a4", "A", std::nullopt, 0.5), record("b1", std::nullopt, "tok", 8), record("b2", std::nullopt, "tok", 6),
         record("c1", std::nullopt, std::nullopt, 9)}};
    struct Case {
        double olderThan;
        std::vector<std::string> remaining;
    };
    // At 4 hours, a1, a2 and b1 go, while c1 survives at 9 hours as its group's newest. At plus or
    // minus one hour, only the newest of each group is left. At infinity, nothing is removed and
    // all rows come back in receipt order.
    const std::vector<Case> cases = {
        {4 * 3600, {"a4", "a3", "b2", "c1"}},
        {-3600, {"a4", "b2", "c1"}},
        {3600, {"a4", "b2", "c1"}},
        {std::numeric_limits<double>::infinity(), {"a4", "a3", "a2", "b2", "b1", "c1", "a1"}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.olderThan);
        // Restores every row before each case, since trimming deletes them.
        store.save(rows);
        store.trimOldEntries(entry.olderThan);
        std::vector<std::string> ids;
        for (const auto& kept : store.load().entries) ids.push_back(kept.id);
        EXPECT_EQ(ids, entry.remaining);
    }
}

TEST_F(SourceSnapshotStoreTest, SaveReplacesTheTableAllOrNothing) {
    const auto store = makeStore();
    const Date receivedAt = instant("2025-01-30T10:00:00Z", 0.25);
    QuotaSnapshot unencodable = snapshot(instant("2025-01-31T08:00:00Z"), std::nullopt);
    // Infinite credits cannot be encoded, so save skips that record and still writes the other.
    unencodable.providers[0].creditsRemaining = std::numeric_limits<double>::infinity();
    const QuotaSourceSnapshotRegistry registry{
        1,
        {QuotaSourceSnapshotRecord("kept-id", "mac-9", "Desk", "desk.local", "macOS", "tok", Channel::pairing,
                                   snapshot(instant("2025-01-31T08:00:00Z"), std::nullopt), receivedAt),
         QuotaSourceSnapshotRecord("skipped", std::nullopt, "Bad", std::nullopt, std::nullopt, std::nullopt,
                                   Channel::kvs, unencodable, receivedAt)}};

    // This row must be gone after save, showing that save replaces the whole table.
    store.upsert(snapshot(instant("2025-01-31T08:00:00Z"), snapshotSource("old")), std::nullopt, Channel::kvs);
    store.save(registry);
    auto loaded = store.load();
    ASSERT_EQ(loaded.entries.size(), 1u);
    EXPECT_EQ(loaded.entries[0].id, "kept-id");
    EXPECT_EQ(loaded.entries[0].sourceID, "mac-9");
    // The receipt from the record is kept as given, not restamped with the clock.
    EXPECT_EQ(loaded.entries[0].receivedAt, receivedAt);

    // A write refused part-way leaves the table as it was.
    auto raw = openRaw(file);
    // The trigger aborts only the insert of id 'refused'. The failing registry writes
    // "written-first" before that insert, yet afterwards only kept-id remains, so the whole save
    // is rolled back.
    raw.execute("CREATE TRIGGER refuse BEFORE INSERT ON source_snapshots WHEN NEW.id = 'refused' "
                "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END");
    QuotaSourceSnapshotRegistry failing = registry;
    failing.entries[0].id = "written-first";
    failing.entries[1] = registry.entries[0];
    failing.entries[1].id = "refused";
    EXPECT_EQ(errorText([&] { store.save(failing); }, QuotaSourceSnapshotStoreError::Kind::sqliteFailure),
              "execute save: refused by trigger");
    loaded = store.load();
    ASSERT_EQ(loaded.entries.size(), 1u);
    EXPECT_EQ(loaded.entries[0].id, "kept-id");

    // Saving an empty registry empties the table.
    store.save(QuotaSourceSnapshotRegistry::empty());
    EXPECT_TRUE(store.load().entries.empty());
}

TEST_F(SourceSnapshotStoreTest, DeletesMatchTheirColumn) {
    struct Case {
        const char* name;
        std::function<void(const QuotaSourceSnapshotStore&)> remove;
        std::vector<std::string> remaining;
    };
    // The setup stores mac-1, mac-2, and a sourceless pairing row whose id is tok-9, with receipts
    // 1 second apart, so load lists tok-9, mac-2, mac-1. remove and removeRecord both delete by
    // id.
    const std::vector<Case> cases = {
        {"by id", [](const auto& store) { store.remove("mac-1"); }, {"tok-9", "mac-2"}},
        {"by id, other spelling", [](const auto& store) { store.removeRecord("tok-9"); }, {"mac-2", "mac-1"}},
        {"by pairing token", [](const auto& store) { store.removeRecordsForPairingToken("tok-9"); }, {"mac-2", "mac-1"}},
        {"by source id", [](const auto& store) { store.removeRecordsForSourceID("mac-2"); }, {"tok-9", "mac-1"}},
        {"matching nothing", [](const auto& store) { store.removeRecordsForSourceID("nobody"); },
         {"tok-9", "mac-2", "mac-1"}},
        {"everything", [](const auto& store) { store.clear(); }, {}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto store = makeStore();
        store.clear();
        store.upsert(snapshot(instant("2025-01-31T08:00:00Z"), snapshotSource("mac-1")), std::nullopt, Channel::kvs);
        clock.advance(1);
        store.upsert(snapshot(instant("2025-01-31T08:00:00Z"), snapshotSource("mac-2")), std::nullopt, Channel::kvs);
        clock.advance(1);
        store.upsert(snapshot(instant("2025-01-31T08:00:00Z"), std::nullopt), "tok-9", Channel::pairing);
        entry.remove(store);
        std::vector<std::string> ids;
        for (const auto& kept : store.load().entries) ids.push_back(kept.id);
        EXPECT_EQ(ids, entry.remaining);
    }
}

TEST_F(SourceSnapshotStoreTest, LegacyFileIsImportedOnceAndRemoved) {
    const auto entry = [](std::string id, std::optional<QuotaSnapshotSource> source, std::optional<std::string> token,
                          Channel channel, const char* generatedAt) {
        return QuotaSourceSnapshotRecord(std::move(id), std::nullopt, "Ignored", "ignored.local", std::nullopt, token,
                                         channel, snapshot(instant(generatedAt), std::move(source)),
                                         instant("2020-01-01T00:00:00Z"));
    };
    // x and z share source mac-1, so they collapse into one row keyed mac-1 that holds the newer
    // 09:00 snapshot. y has no source and is keyed by its token.
    const QuotaSourceSnapshotRegistry legacy{
        1,
        {entry("x", snapshotSource("mac-1", "Studio"), std::nullopt, Channel::kvs, "2025-01-31T08:00:00Z"),
         entry("y", std::nullopt, "tok-1", Channel::pairing, "2025-01-31T08:00:00Z"),
         entry("z", snapshotSource("mac-1", "Studio"), std::nullopt, Channel::kvs, "2025-01-31T09:00:00Z")}};
    const std::filesystem::path legacyFile = container / "quota-source-snapshots.json";
    FileSystem::writeAtomically(legacyFile, storeEncoder().encode(legacy));

    // The import runs when the store is constructed, before any load, and deletes the JSON file.
    const auto store = makeStore();
    EXPECT_FALSE(FileSystem::fileExists(legacyFile));
    const auto loaded = store.load();
    ASSERT_EQ(loaded.entries.size(), 2u);
    for (const auto& record : loaded.entries) {
        // Imported rows are stamped with the import time, not the 2020 receipt.
        EXPECT_EQ(record.receivedAt, platform::Clock::now());
        EXPECT_NE(record.hostName, std::optional<std::string>("ignored.local"));
    }
    const auto mac = std::find_if(loaded.entries.begin(), loaded.entries.end(),
                                  [](const auto& record) { return record.id == "mac-1"; });
    ASSERT_NE(mac, loaded.entries.end());
    EXPECT_EQ(mac->snapshot.generatedAt, instant("2025-01-31T09:00:00Z"));
}

TEST_F(SourceSnapshotStoreTest, UndecodableLegacyFileStaysForTheNextStore) {
    const std::filesystem::path legacyFile = container / "quota-source-snapshots.json";
    // A document holding only an empty entries list does not decode as a registry, so the file is
    // kept and each new store tries again.
    FileSystem::writeAtomically(legacyFile, platform::dataFromString(R"({"entries": []})"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto store = makeStore();
        EXPECT_TRUE(FileSystem::fileExists(legacyFile));
        EXPECT_TRUE(store.load().entries.empty());
    }
}

TEST_F(SourceSnapshotStoreTest, WithoutAContainerReadsAreEmptyAndWritesFail) {
    QuotaSyncConfiguration noGroup;
    // An empty group id resolves no container.
    noGroup.appGroupID = "";
    const QuotaSourceSnapshotStore store(noGroup);
    const auto loaded = store.load();
    EXPECT_EQ(loaded.version, 1);
    EXPECT_TRUE(loaded.entries.empty());
    // Reads give an empty version-1 registry, and writes throw missingAppGroupContainer with empty
    // text. Trimming and checkpointing return without throwing.
    EXPECT_EQ(errorText([&] { store.upsert(snapshot(instant("2025-01-31T08:00:00Z"), std::nullopt), std::nullopt, Channel::kvs); },
                        QuotaSourceSnapshotStoreError::Kind::missingAppGroupContainer),
              "");
    store.trimOldEntries(60);
    store.walCheckpoint();
}

TEST_F(SourceSnapshotStoreTest, UnopenableDatabaseReadsEmptyAndFailsWrites) {
    const std::filesystem::path missingFolder = home.path() / "no-such-folder";
    // The second argument sets the folder for the database file. Here it names a folder that does
    // not exist, so opening fails.
    const QuotaSourceSnapshotStore store(configuration, missingFolder);
    EXPECT_TRUE(store.load().entries.empty());
    const std::string expected =
        "Unable to open source snapshot database at " + (missingFolder / "quota-source-snapshots.sqlite").string();
    EXPECT_EQ(errorText([&] { store.clear(); }, QuotaSourceSnapshotStoreError::Kind::sqliteFailure), expected);
    EXPECT_EQ(errorText([&] { store.upsert(snapshot(instant("2025-01-31T08:00:00Z"), std::nullopt), std::nullopt, Channel::kvs); },
                        QuotaSourceSnapshotStoreError::Kind::sqliteFailure),
              expected);
    // No connection handle is kept after the open fails.
    EXPECT_EQ(store.connectionHolder()->connectionHandleForTesting(), nullptr);
}

TEST_F(SourceSnapshotStoreTest, FailedLookupFailsTheUpsertAndWritesNothing) {
    const auto store = makeStore();
    store.upsert(snapshot(instant("2025-01-31T09:00:00Z"), snapshotSource("mac-1")), std::nullopt, Channel::kvs);
    // This is the store's own connection, so the callback below runs inside the store's
    // statements.
    sqlite3* handle = store.connectionHolder()->connectionHandleForTesting();
    // Breaks off the row lookup the moment it starts.
    sqlite3_trace_v2(
        handle, SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) -> int {
            const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
            // Interrupts the upsert's first SELECT, its lookup of the existing row, so the write
            // never starts.
            if (sql && std::strncmp(sql, "SELECT", 6) == 0) sqlite3_interrupt(static_cast<sqlite3*>(context));
            return 0;
        },
        handle);
    EXPECT_EQ(errorText([&] { store.upsert(snapshot(instant("2025-01-31T08:00:00Z"), snapshotSource("mac-1")), std::nullopt, Channel::kvs); },
                        QuotaSourceSnapshotStoreError::Kind::sqliteFailure),
              "execute loadRecord: interrupted");
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    // The earlier 09:00 row survives, so the failed upsert wrote nothing.
    EXPECT_EQ(store.load().entries.at(0).snapshot.generatedAt, instant("2025-01-31T09:00:00Z"));
}

TEST_F(SourceSnapshotStoreTest, LoadBrokenOffPartWayReadsAsEmpty) {
    const auto store = makeStore();
    for (int index = 0; index < 100; ++index) {
        store.upsert(snapshot(instant("2025-01-31T08:00:00Z"), snapshotSource("mac-" + std::to_string(index))),
                     std::nullopt, Channel::kvs);
    }
    sqlite3* handle = store.connectionHolder()->connectionHandleForTesting();
    int calls = 0;
    // The handler runs every 50 virtual-machine steps and aborts from its 21st call on. An
    // interrupted load must come back empty rather than partial or thrown.
    sqlite3_progress_handler(
        handle, 50, [](void* counter) { return ++*static_cast<int*>(counter) > 20 ? 1 : 0; }, &calls);
    EXPECT_TRUE(store.load().entries.empty());
    // With the handler removed, all 100 rows load again.
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    EXPECT_EQ(store.load().entries.size(), 100u);
}

// Another writer of the file gets in after the lookup and before the write: its newer
// snapshot must not be replaced by the merge of an older one.
TEST_F(SourceSnapshotStoreTest, AnotherWriterBetweenLookupAndWriteIsNeverOverwrittenByAnOlderSnapshot) {
    const auto store = makeStore();
    store.upsert(snapshot(instant("2025-01-31T08:00:00Z"), snapshotSource("mac-1")), std::nullopt, Channel::kvs);

    struct Intruder {
        platform::sqlite::Connection connection;
        platform::Data newerSnapshot;
        bool tried = false;
        bool committed = false;
    } intruder{openRaw(file), platform::compression::compress(storeEncoder().encode(
                                  snapshot(instant("2025-01-31T10:00:00Z"), snapshotSource("mac-1"))))};
    // A zero busy timeout makes the intruder's write fail at once, instead of waiting, if the
    // store holds a lock.
    intruder.connection.setBusyTimeout(0);

    sqlite3* handle = store.connectionHolder()->connectionHandleForTesting();
    sqlite3_trace_v2(
        handle, SQLITE_TRACE_ROW,
        [](unsigned, void* context, void*, void*) -> int {
            auto& intruder = *static_cast<Intruder*>(context);
            // Only the first row produced by the store's statements triggers the intruder. That
            // first row comes from the upsert's lookup.
            if (intruder.tried) return 0;
            intruder.tried = true;
            sqlite3_stmt* update = nullptr;
            sqlite3_prepare_v2(intruder.connection.handle(),
                               "UPDATE source_snapshots SET snapshot_data = ?, received_at = 1738330000", -1, &update,
                               nullptr);
            sqlite3_bind_blob(update, 1, intruder.newerSnapshot.data(), int(intruder.newerSnapshot.size()),
                              SQLITE_TRANSIENT);
            intruder.committed = sqlite3_step(update) == SQLITE_DONE;
            sqlite3_finalize(update);
            return 0;
        },
        &intruder);
    store.upsert(snapshot(instant("2025-01-31T09:00:00Z"), snapshotSource("mac-1")), std::nullopt, Channel::kvs);
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);

    ASSERT_TRUE(intruder.tried);
    // If the intruder committed, its 10:00 snapshot must survive the merge of 09:00. If it was
    // locked out, the store's 09:00 write stands.
    EXPECT_EQ(store.load().entries.at(0).snapshot.generatedAt,
              intruder.committed ? instant("2025-01-31T10:00:00Z") : instant("2025-01-31T09:00:00Z"));
}

// Two processes (the Mac application and the widget, say) upsert the same source at once.
TEST_F(SourceSnapshotStoreTest, TwoProcessesUpsertingOneSourceNeverGoBackwards) {
    // Creates the schema before the two processes start.
    makeStore().walCheckpoint();
    const auto statuses = runInFreshProcesses(2, 120, racingUpserter);
    EXPECT_EQ(statuses, allExited(2)) << "1: a row went backwards, 91: an upsert failed";
    const Date base = instant(racingSnapshotsBase);
    // The newest step is 79 (40 rounds × 2 − 1), written by the odd process, and it must be the
    // one left.
    EXPECT_EQ(makeStore().load().entries.at(0).snapshot.generatedAt, base.addingTimeInterval(racingRounds * 2 - 1));
}

TEST_F(SourceSnapshotStoreTest, DatabaseHoldingTokensIsPrivateToItsOwner) {
    const auto store = makeStore();
    store.upsert(snapshot(instant("2025-01-31T08:00:00Z"), std::nullopt), "secret-token", Channel::pairing);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        const std::filesystem::path path = file.string() + suffix;
        ASSERT_TRUE(FileSystem::fileExists(path));
        // 0600 gives only the owner read and write. This is checked on the main file and on its
        // -wal and -shm companions, since rows hold pairing tokens.
        EXPECT_EQ(FileSystem::attributesOfItem(path).permissions, 0600u);
    }
}

TEST_F(SourceSnapshotStoreTest, CheckpointCreatesTheSchema) {
    makeStore().walCheckpoint();
    auto raw = openRaw(file);
    // sql IS NOT NULL leaves out the indexes SQLite makes by itself, so only the two declared
    // indexes should be listed.
    EXPECT_EQ(column(raw, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
              (std::vector<std::string>{"idx_ss_received", "idx_ss_source"}));
    auto storeHandle = makeStore();
    storeHandle.walCheckpoint();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(storeHandle.connectionHolder()->connectionHandleForTesting(), "PRAGMA busy_timeout", -1,
                       &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    // The store's connection waits up to 3000 ms on a locked database.
    EXPECT_EQ(sqlite3_column_int(statement, 0), 3000);
    sqlite3_finalize(statement);
}

}  // namespace source_snapshot_store_tests
