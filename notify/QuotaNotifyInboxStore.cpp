#include "notify/QuotaNotifyInboxStore.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "notify/NotifyInboxColdExt.h"
#include "notify/NotifyInboxConnectionPool.h"
#include "notify/NotifyInboxPageCache.h"
#include "notify/QuotaNotifyArchiveBuilder.h"
#include "platform/Clock.h"
#include "platform/DispatchWorkItem.h"
#include "platform/FileSystem.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/Text.h"

namespace brinkvault {

// Everything copies of one store share: the connection pool, the page and count cache, and the
// flag that keeps background trims from piling up.
struct QuotaNotifyInboxStore::Shared {
    // A cached page or count was read through one read connection: its data_version means
    // nothing to the next, which may read another file at the path.
    explicit Shared(std::filesystem::path dbURL) : pool(std::move(dbURL), [this] { cache.invalidate(); }) {}

    NotifyInboxConnectionPool pool;
    // firstPage and totalCount hand it the generation read before their query and the data_version
    // read with the rows.
    NotifyInboxPageCache cache;
    // At most one background trim waits per file; later upserts ride on it.
    std::atomic<bool> trimPending{false};
};

namespace notify_inbox_store {
namespace {

namespace sqlite = platform::sqlite;

// Column order is the contract for both directions: decodeRow reads by index (0 envelope_id … 21
// cold_ext) and insertRow binds positions 1–22 in the same order, so a reorder must change both;
// thread_id (1) and category (15) are written but never decoded.
constexpr std::string_view columns =
    "envelope_id, thread_id, created_at, archived_at, origin, title, subtitle, body, source_id, source_name, "
    "source_line, provider_id, provider_display_name, group_id, icon_hint, category, level, is_archive, "
    "pairing_token, mailbox_record_name, delivered_via, cold_ext";

const std::string& selectPrefix() {
    // The function-local reference to a heap string is never destroyed, so the text stays usable
    // even while other statics are torn down at exit.
    static const std::string& prefix = *new std::string("SELECT " + std::string(columns) + " FROM notify_inbox");
    return prefix;
}

const std::string& firstPageSQL() {
    // envelope_id breaks ties in created_at, making the order total so consecutive pages neither
    // overlap nor skip rows with equal times.
    static const std::string& sql =
        *new std::string(selectPrefix() + " ORDER BY created_at DESC, envelope_id DESC LIMIT ?");
    return sql;
}

const std::string& offsetPageSQL() {
    // readEntries binds LIMIT at 1 and OFFSET at 2, so callers pass (limit, offset) in that order.
    static const std::string& sql =
        *new std::string(selectPrefix() + " ORDER BY created_at DESC, envelope_id DESC LIMIT ? OFFSET ?");
    return sql;
}

// Binds the cursor time at 1 and 2, its id at 3, the limit at 4. For a cursor at time 100 with id
// "b": (100,"a") passes, since 100 <= 100 and "a" < "b"; (100,"c") fails; (99,"z") passes, since
// 99 < 100.
const std::string& keysetPageSQL() {
    // The same rows as "created_at < ? OR (created_at = ? AND envelope_id < ?)"; the
    // leading bound lets SQLite seek in the created_at index instead of scanning to the
    // cursor, so a deep page costs what the first does.
    static const std::string& sql =
        *new std::string(selectPrefix() +
                         "\nWHERE created_at <= ? AND (created_at < ? OR envelope_id < ?)"
                         "\nORDER BY created_at DESC, envelope_id DESC LIMIT ?");
    return sql;
}

const std::string& allEntriesSQL() {
    // No LIMIT: every row is read, which loadAllEntries and the thread lookup of envelopeIDs rely
    // on.
    static const std::string& sql = *new std::string(selectPrefix() + " ORDER BY created_at DESC, envelope_id DESC");
    return sql;
}

const std::string& lookupSQL() {
    // upsert reads the stored row through this to merge channels, token, record name and archive
    // time before replacing it.
    static const std::string& sql = *new std::string(selectPrefix() + " WHERE envelope_id = ? LIMIT 1");
    return sql;
}

const std::string& insertSQL() {
    // INSERT OR REPLACE swaps a conflicting row out whole, so anything to keep from the old row
    // must be merged in before this runs; the 22 placeholders match the 22 names in `columns`.
    static const std::string& sql =
        *new std::string("INSERT OR REPLACE INTO notify_inbox (" + std::string(columns) +
                         ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    return sql;
}

// Cached statements fail to prepare with "prepare: " and SQLite's message.
constexpr std::string_view prepareText = "prepare";

// Atomic so a test can swap the function while another thread runs clear(); clear() compares its
// result with 3035000.
std::atomic<int (*)()> sqliteVersionNumber{&sqlite3_libversion_number};

// One serial queue for the whole process, so the debounce covers every store, not just copies of
// one.
platform::SerialQueue& changeNoticeQueue() {
    static platform::SerialQueue& queue =
        platform::SerialQueue::makeProcessLifetime("com.plov.brinkvault.notify-inbox.did-change");
    return queue;
}

// Touched only on changeNoticeQueue().
std::shared_ptr<platform::DispatchWorkItem>& pendingInboxDidChangeItem() {
    // Holds the last scheduled notice so the next call can cancel it; leaked like the SQL strings
    // so it outlives static destruction.
    static auto& item = *new std::shared_ptr<platform::DispatchWorkItem>;
    return item;
}

// Serial, so background trims run one at a time and off the caller's thread.
platform::SerialQueue& trimQueue() {
    static platform::SerialQueue& queue =
        platform::SerialQueue::makeProcessLifetime("com.plov.brinkvault.notify-inbox.trim");
    return queue;
}

// PASSIVE copies what it can from the WAL without waiting on readers or writers; the result is
// ignored, so a busy file only leaves more in the log.
void passiveCheckpoint(sqlite::Connection& connection) {
    (void)sqlite3_wal_checkpoint_v2(connection.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

// Optional texts: absent and empty are both NULL.
void bindOptional(sqlite::Statement& statement, int index, const std::optional<std::string>& value) {
    // Paired with optionalText: a stored "" comes back as nullopt, not as an empty string.
    if (value && !value->empty()) {
        statement.bind(index, *value);
    } else {
        statement.bindNull(index);
    }
}

std::optional<std::string> optionalText(const sqlite::Statement& statement, int column) {
    if (statement.isNull(column)) return std::nullopt;
    return statement.columnText(column);
}

// Returns nullopt only for an empty id, which collectEntries skips. Bad JSON in cold_ext or
// delivered_via drops just that part, so one damaged column never hides the row.
std::optional<QuotaNotifyArchiveEntry> decodeRow(const sqlite::Statement& row, const platform::JSONDecoder& decoder) {
    std::string envelopeID = row.columnText(0);
    if (envelopeID.empty()) return std::nullopt;
    std::optional<NotifyInboxColdExt> cold;
    if (!row.isNull(21)) {
        try {
            cold = decoder.decode<NotifyInboxColdExt>(row.columnText(21));
        } catch (const std::exception&) {
            cold.reset();
        }
    }
    QuotaNotifyArchiveEntry entry;
    QuotaNotifyEnvelope& envelope = entry.envelope;
    envelope.id = std::move(envelopeID);
    // Times are stored as seconds since 1970 in a double column.
    envelope.createdAt = platform::Date::fromTimeIntervalSince1970(row.columnDouble(2));
    envelope.title = row.columnText(5);
    envelope.subtitle = optionalText(row, 6);
    envelope.body = row.columnText(7);
    envelope.sourceID = optionalText(row, 8);
    envelope.sourceName = optionalText(row, 9);
    envelope.sourceLine = optionalText(row, 10);
    envelope.providerID = optionalText(row, 11);
    envelope.providerDisplayName = optionalText(row, 12);
    envelope.groupID = optionalText(row, 13);
    envelope.iconHint = optionalText(row, 14);
    envelope.level = optionalText(row, 16);
    envelope.isArchive = row.columnInt64(17) != 0;
    // Applied after the column fields, so any field the extension sets wins over the column value.
    if (cold) cold->applyTo(envelope);

    // A NULL origin column leaves localAPI; the result of fromString is not checked.
    QuotaNotifyArchiveOrigin origin = QuotaNotifyArchiveOrigin::localAPI;
    if (!row.isNull(4)) (void)fromString(row.columnText(4), origin);
    entry.origin = origin;
    if (!row.isNull(20)) {
        try {
            entry.deliveredVia = decoder.decode<std::vector<std::string>>(row.columnText(20));
        } catch (const std::exception&) {
            entry.deliveredVia.clear();
        }
    }
    entry.archivedAt = platform::Date::fromTimeIntervalSince1970(row.columnDouble(3));
    entry.pairingToken = optionalText(row, 18);
    entry.mailboxRecordName = optionalText(row, 19);
    return entry;
}

struct CollectedEntries {
    std::vector<QuotaNotifyArchiveEntry> entries;
    bool complete = false; // every row read; a step that failed ends the list early
};

// Skipped rows do not make the list incomplete; only a step result other than ROW or DONE does,
// and it returns what was read so far.
CollectedEntries collectEntries(CachedStatement& statement, const platform::JSONDecoder& decoder) {
    CollectedEntries collected;
    while (true) {
        const int result = statement.step();
        if (result == SQLITE_ROW) {
            if (auto entry = decodeRow(*statement, decoder)) collected.entries.push_back(std::move(*entry));
            continue;
        }
        collected.complete = result == SQLITE_DONE;
        return collected;
    }
}

// An encoding failure falls back to "[]" or "{}" so the row is still written. thread_id and
// category are derived here and stored so SQL can filter on them without decoding.
void insertRow(sqlite::Connection& connection, const QuotaNotifyArchiveEntry& entry,
               const platform::JSONEncoder& encoder) {
    const QuotaNotifyEnvelope& envelope = entry.envelope;
    std::string deliveredVia;
    try {
        deliveredVia = encoder.encodeToString(entry.deliveredVia);
    } catch (const std::exception&) {
        deliveredVia = "[]";
    }
    std::string cold;
    try {
        cold = encoder.encodeToString(NotifyInboxColdExt::from(envelope));
    } catch (const std::exception&) {
        cold = "{}";
    }
    CachedStatement insert(connection, insertSQL(), prepareText);
    // All 22 binds run in one runSQLiteStep call labelled with the same text as the execute below.
    runSQLiteStep("execute upsert", [&] {
        insert->bind(1, envelope.id);
        insert->bind(2, QuotaNotifyArchiveBuilder::defaultThreadID(envelope));
        insert->bind(3, envelope.createdAt.timeIntervalSince1970());
        insert->bind(4, entry.archivedAt.timeIntervalSince1970());
        insert->bind(5, toString(entry.origin));
        insert->bind(6, std::string_view(envelope.title));
        bindOptional(*insert, 7, envelope.subtitle);
        insert->bind(8, std::string_view(envelope.body));
        bindOptional(*insert, 9, envelope.sourceID);
        bindOptional(*insert, 10, envelope.sourceName);
        bindOptional(*insert, 11, envelope.sourceLine);
        bindOptional(*insert, 12, envelope.providerID);
        bindOptional(*insert, 13, envelope.providerDisplayName);
        bindOptional(*insert, 14, envelope.groupID);
        bindOptional(*insert, 15, envelope.iconHint);
        insert->bind(16, toString(envelope.inferredCategory()));
        bindOptional(*insert, 17, envelope.level);
        // Stored as 0 or 1; decodeRow treats any non-zero value as true.
        insert->bind(18, envelope.isArchive ? 1 : 0);
        bindOptional(*insert, 19, entry.pairingToken);
        bindOptional(*insert, 20, entry.mailboxRecordName);
        insert->bind(21, std::string_view(deliveredVia));
        insert->bind(22, std::string_view(cold));
    });
    insert.execute("execute upsert");
}

// The read connection's count of commits by other connections (ours included): a cached
// value read at another count is stale.
std::int64_t dataVersion(sqlite::Connection& connection) {
    // Throws when no row comes back, so the caller's catch hands out its fallback and nothing is
    // cached.
    CachedStatement statement(connection, "PRAGMA data_version", prepareText);
    if (statement.step() != SQLITE_ROW) throw statement.failure("read data_version");
    return statement->columnInt64(0);
}

// The shared identifier step: column 0 trimmed, empty ones dropped, in row order.
std::vector<std::string> collectIdentifiers(CachedStatement& statement) {
    // Stops at the first non-ROW result, DONE or error alike, so a failing step yields a shorter
    // list without any error.
    std::vector<std::string> identifiers;
    while (statement.step() == SQLITE_ROW) {
        std::string identifier = platform::trimmed(statement->columnText(0));
        if (!identifier.empty()) identifiers.push_back(std::move(identifier));
    }
    return identifiers;
}

} // namespace
} // namespace notify_inbox_store

using namespace notify_inbox_store;

void postInboxDidChange() {
    changeNoticeQueue().async([] {
        auto& pending = pendingInboxDidChangeItem();
        if (pending) pending->cancel();
        pending = platform::DispatchWorkItem::make([] {
            platform::MainQueue::async([] {
                auto& center = platform::NotificationCenter::defaultCenter();
                center.post(std::string(quotaNotifyInboxDidChange));
                center.post(std::string(quotaNotifyArchiveDidChange));
            });
        });
        changeNoticeQueue().asyncAfter(0.12, pending);
    });
}

// All three coders use ISO 8601 dates. The upsert lookup decodes with writeDecoder_, and reads use
// readDecoder_. Failures of the directory step and of the first passive checkpoint are swallowed,
// so construction itself never throws from them.
QuotaNotifyInboxStore::QuotaNotifyInboxStore(QuotaSyncConfiguration configuration,
                                             std::optional<std::filesystem::path> databaseURL)
    : configuration_(std::move(configuration)) {
    writeEncoder_.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    writeDecoder_.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    readDecoder_.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    auto location = databaseURL ? std::move(*databaseURL) : defaultDatabaseURL(configuration_);
    try {
        ensureParentDirectory(location);
    } catch (const std::exception&) {
        // The open below (or the next operation) reports what is wrong.
    }
    shared_ = std::make_shared<Shared>(std::move(location));
    try {
        shared_->pool.withWriteConnection([](sqlite::Connection& connection) { passiveCheckpoint(connection); });
    } catch (const std::exception&) {
        // The next operation tries again.
    }
}

// The group ID is trimmed first; a blank ID or a missing container falls back to the temporary
// directory.
std::filesystem::path QuotaNotifyInboxStore::defaultDatabaseURL(const QuotaSyncConfiguration& configuration) {
    const std::string groupID = platform::trimmed(configuration.appGroupID);
    if (!groupID.empty()) {
        if (auto container = platform::FileSystem::appGroupContainer(groupID)) {
            return *container / std::string(defaultFilename);
        }
    }
    return platform::FileSystem::temporaryDirectory() / std::string(defaultFilename);
}

const std::filesystem::path& QuotaNotifyInboxStore::databaseURL() const {
    return shared_->pool.dbURL();
}

// Only the two SQLite error types are translated; any other exception passes through unchanged.
// The return type is whatever the body returns.
template <typename Body>
auto QuotaNotifyInboxStore::withWrite(Body&& body) const {
    try {
        return shared_->pool.withWriteConnection(std::forward<Body>(body));
    } catch (const SQLiteStepFailure& failure) {
        throw QuotaNotifyInboxStoreError::sqliteFailure(failure.message());
    } catch (const sqlite::SQLiteError& error) {
        throw QuotaNotifyInboxStoreError::sqliteFailure(error.description());
    }
}

// Clears the cache before queuing the notice, so any read after this returns must query the file.
void QuotaNotifyInboxStore::didChange() const {
    shared_->cache.invalidate();
    postInboxDidChange();
}

void QuotaNotifyInboxStore::scheduleTrim() const {
    // exchange returns the old flag: true means a trim is already queued and this call adds
    // nothing.
    if (shared_->trimPending.exchange(true)) return;
    // The copied store shares shared_, so the pool stays alive until the job runs even if the
    // caller's store is gone.
    trimQueue().async([store = *this]() mutable {
        // Cleared before trimming, so an upsert that commits during the trim queues another one
        // rather than being missed.
        store.shared_->trimPending.store(false);
        try {
            store.trimOldEntries(retentionInterval);
        } catch (const std::exception&) {
            // The next upsert trims again.
        }
    });
}

// Example merge: stored channels {"push","mail"} with new {"mail","watch"} gives
// ["mail","push","watch"], sorted and unique through std::set. A stored archive time later than
// now is kept. A given token replaces the stored one even when it is "", which is then bound as
// NULL; nullopt keeps the stored value. The lookup and the insert run in one withWrite call.
QuotaNotifyArchiveEntry QuotaNotifyInboxStore::upsert(const QuotaNotifyEnvelope& envelope,
                                                      QuotaNotifyArchiveOrigin origin,
                                                      const std::vector<std::string>& deliveredVia,
                                                      const std::optional<std::string>& pairingToken,
                                                      const std::optional<std::string>& mailboxRecordName) {
    QuotaNotifyArchiveEntry merged = withWrite([&](sqlite::Connection& connection) {
        std::optional<QuotaNotifyArchiveEntry> stored;
        {
            CachedStatement lookup(connection, lookupSQL(), prepareText);
            lookup->bind(1, envelope.id);
            const int result = lookup.step();
            // A lookup that fails must not pass for "not stored": the row would be
            // replaced without its channels, token and archive time.
            if (result == SQLITE_ROW) {
                stored = decodeRow(*lookup, writeDecoder_);
            } else if (result != SQLITE_DONE) {
                throw lookup.failure("execute upsert");
            }
        }
        QuotaNotifyArchiveEntry entry;
        entry.envelope = envelope;
        entry.origin = origin;
        std::set<std::string> channels(deliveredVia.begin(), deliveredVia.end());
        if (stored) channels.insert(stored->deliveredVia.begin(), stored->deliveredVia.end());
        entry.deliveredVia.assign(channels.begin(), channels.end());
        const platform::Date now = platform::Clock::now();
        entry.archivedAt = stored && stored->archivedAt > now ? stored->archivedAt : now;
        entry.pairingToken = pairingToken ? pairingToken : (stored ? stored->pairingToken : std::nullopt);
        entry.mailboxRecordName =
            mailboxRecordName ? mailboxRecordName : (stored ? stored->mailboxRecordName : std::nullopt);
        insertRow(connection, entry, writeEncoder_);
        passiveCheckpoint(connection);
        return entry;
    });
    // Reached only when withWrite returned; a thrown write posts nothing and queues no trim.
    didChange();
    scheduleTrim();
    return merged;
}

// parameterCount picks how many of first and second are bound, from 0 to 2. A partial list from a
// failed step is returned as is and is never cached.
std::vector<QuotaNotifyArchiveEntry> QuotaNotifyInboxStore::readEntries(std::string_view sql, std::int64_t first,
                                                                        std::int64_t second,
                                                                        int parameterCount) const {
    try {
        return shared_->pool.withReadConnection([&](sqlite::Connection& connection) {
            CachedStatement statement(connection, sql, prepareText);
            if (parameterCount >= 1) statement->bind(1, first);
            if (parameterCount >= 2) statement->bind(2, second);
            return collectEntries(statement, readDecoder_).entries;
        });
    } catch (const std::exception&) {
        return {};
    }
}

// A hit costs one data_version query. On a miss, the version and the rows are read in one call on
// the read connection. Any exception gives an empty page.
std::vector<QuotaNotifyArchiveEntry> QuotaNotifyInboxStore::firstPage(std::int64_t limit) const {
    auto& cache = shared_->cache;
    const std::uint64_t generation = cache.generation();
    try {
        const std::int64_t currentVersion = shared_->pool.withReadConnection(dataVersion);
        if (auto cached = cache.firstPage(static_cast<std::size_t>(limit), currentVersion)) return std::move(*cached);
        // The version is read before the rows: a commit in between makes the stored page
        // look older than it is (read again later), never newer.
        auto [collected, readVersion] = shared_->pool.withReadConnection([&](sqlite::Connection& connection) {
            const std::int64_t version = dataVersion(connection);
            CachedStatement statement(connection, firstPageSQL(), prepareText);
            statement->bind(1, limit);
            return std::pair(collectEntries(statement, readDecoder_), version);
        });
        // Only a list read to SQLITE_DONE is stored, so a step that failed halfway never becomes
        // the cached page.
        if (collected.complete) cache.storeFirstPage(collected.entries, readVersion, generation);
        return std::move(collected.entries);
    } catch (const std::exception&) {
        return {};
    }
}

// Offset 20 with limit 10 returns rows 21–30 of the order. Non-positive offsets go to the cached
// first page; deeper offset pages are always read from the file.
std::vector<QuotaNotifyArchiveEntry> QuotaNotifyInboxStore::loadPage(std::int64_t offset, std::int64_t limit) const {
    if (limit < 1) return {};
    if (offset <= 0) return firstPage(limit);
    return readEntries(offsetPageSQL(), limit, offset, 2);
}

// Uncached. A limit below 1 returns before any read, and a step failure returns the rows read so
// far.
std::vector<QuotaNotifyArchiveEntry> QuotaNotifyInboxStore::loadPage(const std::optional<QuotaNotifyInboxCursor>& before,
                                                                     std::int64_t limit) const {
    if (limit < 1) return {};
    if (!before) return firstPage(limit);
    try {
        return shared_->pool.withReadConnection([&](sqlite::Connection& connection) {
            CachedStatement statement(connection, keysetPageSQL(), prepareText);
            const double time = before->createdAt.timeIntervalSince1970();
            statement->bind(1, time);
            statement->bind(2, time);
            statement->bind(3, std::string_view(before->envelopeID));
            statement->bind(4, limit);
            return collectEntries(statement, readDecoder_).entries;
        });
    } catch (const std::exception&) {
        return {};
    }
}

// Binds nothing (parameterCount 0) and reads every row into memory.
std::vector<QuotaNotifyArchiveEntry> QuotaNotifyInboxStore::loadAllEntries() const {
    return readEntries(allEntriesSQL(), 0, 0, 0);
}

// Same check, read and store pattern as firstPage, keyed on the same data_version.
std::int64_t QuotaNotifyInboxStore::totalCount() const {
    auto& cache = shared_->cache;
    const std::uint64_t generation = cache.generation();
    try {
        const std::int64_t currentVersion = shared_->pool.withReadConnection(dataVersion);
        if (auto cached = cache.count(currentVersion)) return *cached;
        auto [count, readVersion] = shared_->pool.withReadConnection([&](sqlite::Connection& connection) {
            const std::int64_t version = dataVersion(connection);
            CachedStatement statement(connection, "SELECT COUNT(1) FROM notify_inbox", prepareText);
            if (statement.step() != SQLITE_ROW) throw statement.failure("execute totalCount");
            return std::pair(statement->columnInt64(0), version);
        });
        cache.storeCount(count, readVersion, generation);
        return count;
    } catch (const std::exception&) {
        // A failed count is not a count of 0: nothing is cached.
        return 0;
    }
}

// A failed read answers false, the same as an absent id.
bool QuotaNotifyInboxStore::contains(const std::string& envelopeID) const {
    try {
        return shared_->pool.withReadConnection([&](sqlite::Connection& connection) {
            CachedStatement statement(connection, "SELECT 1 FROM notify_inbox WHERE envelope_id = ? LIMIT 1",
                                      prepareText);
            statement->bind(1, envelopeID);
            return statement.step() == SQLITE_ROW;
        });
    } catch (const std::exception&) {
        return false;
    }
}

// Unlike collectIdentifiers, ids are kept untrimmed; a failing step silently ends the set early.
std::set<std::string> QuotaNotifyInboxStore::knownEnvelopeIDs() const {
    try {
        return shared_->pool.withReadConnection([&](sqlite::Connection& connection) {
            CachedStatement statement(connection, "SELECT envelope_id FROM notify_inbox", prepareText);
            std::set<std::string> identifiers;
            while (statement.step() == SQLITE_ROW) identifiers.insert(statement->columnText(0));
            return identifiers;
        });
    } catch (const std::exception&) {
        return {};
    }
}

// Loads every row and lets threadSummary pick the thread, then sorts by created_at then id, both
// descending, to match the SQL order. A failed read loads nothing, so the result is empty.
std::vector<std::string> QuotaNotifyInboxStore::envelopeIDs(const std::string& threadID,
                                                            QuotaNotifyArchiveGrouping grouping) const {
    auto thread = QuotaNotifyArchiveBuilder::threadSummary(loadAllEntries(), QuotaNotifyThreadSelection{threadID, grouping});
    if (!thread) return {};
    auto& entries = thread->entries;
    std::sort(entries.begin(), entries.end(), [](const auto& left, const auto& right) {
        if (left.envelope.createdAt != right.envelope.createdAt) return left.envelope.createdAt > right.envelope.createdAt;
        return left.envelope.id > right.envelope.id;
    });
    std::vector<std::string> identifiers;
    identifiers.reserve(entries.size());
    for (const auto& entry : entries) identifiers.push_back(entry.envelope.id);
    return identifiers;
}

// Filters on the category column written by insertRow from inferredCategory.
std::vector<std::string> QuotaNotifyInboxStore::envelopeIDs(QuotaNotifyMessageCategory matchingCategory) const {
    try {
        return shared_->pool.withReadConnection([&](sqlite::Connection& connection) {
            CachedStatement statement(
                connection,
                "SELECT envelope_id FROM notify_inbox WHERE category = ? ORDER BY created_at DESC, envelope_id DESC",
                prepareText);
            statement->bind(1, toString(matchingCategory));
            return collectIdentifiers(statement);
        });
    } catch (const std::exception&) {
        return {};
    }
}

// Offset 0 makes this the cached first page.
QuotaNotifyInbox QuotaNotifyInboxStore::load() const {
    return QuotaNotifyInbox(1, loadPage(0, 100), {});
}

// changes() is read on the same connection inside the same write call, so it counts only this
// delete; the notice goes out only when a row was removed.
std::int64_t QuotaNotifyInboxStore::deleteByText(std::string_view sql, const std::string& value,
                                                 std::string_view stepText) {
    const std::int64_t removed = withWrite([&](sqlite::Connection& connection) {
        CachedStatement statement(connection, sql, prepareText);
        statement->bind(1, value);
        statement.execute(stepText);
        const std::int64_t changes = connection.changes();
        passiveCheckpoint(connection);
        return changes;
    });
    if (removed > 0) didChange();
    return removed;
}

void QuotaNotifyInboxStore::deleteMessage(const std::string& envelopeID) {
    (void)deleteByText("DELETE FROM notify_inbox WHERE envelope_id = ?", envelopeID, "execute deleteMessage");
}

std::int64_t QuotaNotifyInboxStore::deleteMessages(QuotaNotifyMessageCategory matchingCategory) {
    return deleteByText("DELETE FROM notify_inbox WHERE category = ?", std::string(toString(matchingCategory)),
                        "execute deleteMessages(category:)");
}

// ["a","b","a"] becomes two placeholders, "(?,?)", bound in set order. An empty list returns 0
// without touching the file.
std::int64_t QuotaNotifyInboxStore::deleteMessages(const std::vector<std::string>& envelopeIDs) {
    const std::set<std::string> unique(envelopeIDs.begin(), envelopeIDs.end());
    if (unique.empty()) return 0;
    std::string sql = "DELETE FROM notify_inbox WHERE envelope_id IN (";
    for (std::size_t index = 0; index < unique.size(); ++index) sql += index == 0 ? "?" : ",?";
    sql += ")";
    const std::int64_t removed = withWrite([&](sqlite::Connection& connection) {
        // Its text changes with the number of ids, so it stays out of the statement cache.
        sqlite::Statement statement;
        runSQLiteStep("prepare deleteMessages(envelopeIDs:)", [&] { statement = connection.prepare(sql); });
        runSQLiteStep("execute deleteMessages(envelopeIDs:)", [&] {
            int index = 1;
            for (const auto& identifier : unique) statement.bind(index++, identifier);
        });
        // Any result but DONE throws, and withWrite reports it as sqliteFailure.
        if (statement.stepRaw() != SQLITE_DONE) {
            throw sqliteStepFailure(connection, "execute deleteMessages(envelopeIDs:)");
        }
        const std::int64_t changes = connection.changes();
        passiveCheckpoint(connection);
        return changes;
    });
    if (removed > 0) didChange();
    return removed;
}

// A failed read yields no ids, so nothing is deleted.
void QuotaNotifyInboxStore::deleteThread(const std::string& threadID, QuotaNotifyArchiveGrouping grouping) {
    (void)deleteMessages(envelopeIDs(threadID, grouping));
}

// RETURNING needs SQLite 3.35.0, which 3035000 encodes. The fallback selects the ids, then deletes
// them inside the same write call. didChange runs even when nothing was removed.
std::vector<std::string> QuotaNotifyInboxStore::clear() {
    auto removed = withWrite([&](sqlite::Connection& connection) {
        std::vector<std::string> identifiers;
        if (sqliteVersionNumber.load()() >= 3035000) {
            CachedStatement statement(connection, "DELETE FROM notify_inbox RETURNING envelope_id", prepareText);
            int result;
            while ((result = statement.step()) == SQLITE_ROW) identifiers.push_back(statement->columnText(0));
            if (result != SQLITE_DONE) throw statement.failure("execute clear");
        } else {
            CachedStatement statement(connection, "SELECT envelope_id FROM notify_inbox", prepareText);
            int result;
            while ((result = statement.step()) == SQLITE_ROW) identifiers.push_back(statement->columnText(0));
            // An incomplete list would report fewer ids than the delete removes.
            if (result != SQLITE_DONE) throw statement.failure("execute clear fallback");
            runSQLiteStep("execute clear fallback", [&] { connection.execute("DELETE FROM notify_inbox"); });
        }
        passiveCheckpoint(connection);
        return identifiers;
    });
    didChange();
    return removed;
}

// With now at 1,000,000 and olderThan 604800, the cutoff is 395200: a row at 395199 goes, a row at
// 395200 stays.
std::int64_t QuotaNotifyInboxStore::trimOldEntries(double olderThan) {
    const double cutoff = platform::Clock::now().timeIntervalSince1970() - olderThan;
    const std::int64_t removed = withWrite([&](sqlite::Connection& connection) {
        CachedStatement statement(connection, "DELETE FROM notify_inbox WHERE created_at < ?", prepareText);
        statement->bind(1, cutoff);
        statement.execute("execute trimOldEntries");
        const std::int64_t changes = connection.changes();
        passiveCheckpoint(connection);
        return changes;
    });
    if (removed > 0) didChange();
    return removed;
}

// TRUNCATE waits for readers and writers, then shrinks the WAL file to zero bytes; its result is
// ignored.
void QuotaNotifyInboxStore::walCheckpoint() {
    shared_->pool.withOpenWriteConnection([](sqlite::Connection& connection) {
        (void)sqlite3_wal_checkpoint_v2(connection.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    });
}

// nullptr puts back sqlite3_libversion_number.
void QuotaNotifyInboxStore::setSQLiteVersionNumberForTesting(int (*versionNumber)()) {
    sqliteVersionNumber.store(versionNumber ? versionNumber : &sqlite3_libversion_number);
}

// An empty sync block waits for everything queued before it. Trim is drained first because a
// trim's didChange queues work on changeNoticeQueue.
void QuotaNotifyInboxStore::drainBackgroundWorkForTesting() {
    trimQueue().sync([] {});
    changeNoticeQueue().sync([] {});
}

} // namespace brinkvault
