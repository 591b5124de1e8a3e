/*
 * Keeps the snapshot history in one SQLite table, one row per id built from the snapshot's ISO
 * 8601 instant and its trimmed source ID, so rewriting a snapshot of the same source and instant
 * replaces its row. Every public operation goes through withDatabase, which resolves the path
 * (running the legacy copy first), creates the parent directory and runs its body on the shared
 * connection holder, turning SQLite step failures into QuotaHistoryStoreError. Rows are written
 * LZFSE-compressed when compression succeeds, else as plain JSON, and the encoding column tells
 * the reader which. Reads return rows oldest first and skip any row that cannot be decoded.
 */
#include "persistence/QuotaHistoryStore.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/compression/LZFSE.h"

namespace brinkvault {
namespace {

namespace sqlite = platform::sqlite;

// generated_at holds seconds since 1970 as a double, the value both the time-ranged reads and the
// trims compare against; snapshot_json holds the bytes in the form named by snapshot_encoding.
constexpr std::string_view historySchemaScript = R"(CREATE TABLE IF NOT EXISTS snapshot_history (
    id            TEXT PRIMARY KEY,
    source_id     TEXT NOT NULL DEFAULT '',
    source_name   TEXT,
    generated_at  REAL NOT NULL,
    snapshot_json BLOB NOT NULL,
    snapshot_encoding TEXT NOT NULL DEFAULT 'plain'
);
CREATE INDEX IF NOT EXISTS idx_sh_generated_at ON snapshot_history (generated_at DESC);
CREATE INDEX IF NOT EXISTS idx_sh_source_id    ON snapshot_history (source_id);)";

// INSERT OR REPLACE replaces a row whose id already exists as a whole, which is how a snapshot of
// the same source and instant overwrites the earlier one.
constexpr std::string_view insertStatement = R"(INSERT OR REPLACE INTO snapshot_history (
    id,
    source_id,
    source_name,
    generated_at,
    snapshot_json,
    snapshot_encoding
) VALUES (?, ?, ?, ?, ?, ?))";

// snapshotOfRow reads these columns by index, so their order matters: index 3 is the bytes and
// index 4 the encoding.
constexpr std::string_view loadAllQuery = R"(SELECT source_id, source_name, generated_at, snapshot_json, snapshot_encoding
FROM snapshot_history
ORDER BY generated_at ASC)";

// The bound is inclusive, so a row generated exactly at the cutoff is returned.
constexpr std::string_view loadSinceQuery = R"(SELECT source_id, source_name, generated_at, snapshot_json, snapshot_encoding
FROM snapshot_history
WHERE generated_at >= ?
ORDER BY generated_at ASC)";

constexpr double secondsPerDay = 86400;

// The legacy database that historyURL hands to migrateFromICloudIfNeeded; its file name matches
// the local one.
const LegacyICloudDatabase legacyDatabase{"quota.historyStore.migratedFromICloud", "quota-history.sqlite"};

// How a row's bytes are kept; stored as its text.
enum class SnapshotEncoding { plain, lzfse };

std::string_view toString(SnapshotEncoding encoding) {
    // Any value other than lzfse maps to "plain".
    return encoding == SnapshotEncoding::lzfse ? "lzfse" : "plain";
}

// One row as the store writes it.
struct SnapshotRow {
    // The ISO 8601 instant, "_", then the trimmed source ID, or "unknown" when that is empty.
    std::string id;
    std::string sourceID;
    std::string sourceName;
    double generatedAt = 0;
    platform::Data snapshotData;
    SnapshotEncoding snapshotEncoding = SnapshotEncoding::plain;
};

// Tables made before the encoding column existed hold plain JSON; the column's default says so.
void ensureSchema(sqlite::Connection& connection) {
    runSQLiteStep("ensure schema", [&] { connection.execute(historySchemaScript); });

    sqlite::Statement columns;
    runSQLiteStep("prepare snapshot_history pragma",
                  [&] { columns = connection.prepare("PRAGMA table_info(snapshot_history);"); });
    // Column 1 of each table_info row is a column name; finding snapshot_encoding returns early,
    // so the ALTER runs only on older tables.
    while (true) {
        const int result = columns.stepRaw();
        if (result == SQLITE_DONE) break;
        // A step result that is neither a row nor the end throws instead of deciding from a
        // partial column list.
        if (result != SQLITE_ROW) throw sqliteStepFailure(connection, "execute snapshot_history pragma");
        if (!columns.isNull(1) && columns.columnText(1) == "snapshot_encoding") return;
    }
    // The default 'plain' makes the rows already stored read as uncompressed JSON.
    runSQLiteStep("alter snapshot_history add snapshot_encoding", [&] {
        connection.execute("ALTER TABLE snapshot_history ADD COLUMN snapshot_encoding TEXT DEFAULT 'plain'");
    });
}

SQLiteConnectionSettings historySettings() {
    SQLiteConnectionSettings settings;
    // FULLMUTEX opens the connection in SQLite's serialized mode, so the one handle may be used
    // from several threads.
    settings.openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    // Waits up to two seconds for a lock held by another connection before a step fails as busy.
    settings.busyTimeoutMilliseconds = 2000;
    settings.setupStatements = standardSQLiteSetupStatements();
    settings.ensureSchema = ensureSchema;
    settings.openFailureText = "Unable to open history database at ";
    return settings;
}

double secondsSince1970(platform::Date date) { return date.timeIntervalSince1970(); }

// Now (or `from`) minus whole days, in doubles so no day count can overflow.
double cutoffBefore(double seconds1970, std::int64_t days) {
    // Example: seconds1970 = 1,000,000 and days = 7 give 1,000,000 − 604,800 = 395,200; a negative
    // day count is clamped to 0 and returns the instant itself.
    return seconds1970 - static_cast<double>(std::max<std::int64_t>(days, 0)) * secondsPerDay;
}

// The snapshot of one row, or nothing when the row cannot be read back.
std::optional<QuotaSnapshot> snapshotOfRow(sqlite::Statement& row, const platform::JSONDecoder& decoder) {
    // A NULL encoding counts as plain; a NULL blob yields no snapshot at all.
    const std::string encoding = row.isNull(4) ? "plain" : row.columnText(4);
    if (row.isNull(3)) return std::nullopt;
    try {
        platform::Data bytes = row.columnBlob(3);
        // Any encoding text other than "lzfse" is decoded as the stored bytes; decompression and
        // decoding errors are caught below so one bad row does not fail the whole read.
        if (encoding == toString(SnapshotEncoding::lzfse)) bytes = platform::compression::decompress(bytes);
        return decoder.decode<QuotaSnapshot>(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Reads every row the query yields. A step that is neither a row nor the end fails the
// read rather than passing a truncated history off as the whole.
QuotaHistoryTimeline collectTimeline(CachedStatement& query, const platform::JSONDecoder& decoder,
                                     std::string_view executeStepText) {
    std::vector<QuotaSnapshot> snapshots;
    while (true) {
        const int result = query.step();
        if (result == SQLITE_DONE) break;
        if (result != SQLITE_ROW) throw query.failure(executeStepText);
        // Rows snapshotOfRow cannot read are skipped, so the timeline may hold fewer snapshots
        // than the table has rows.
        if (auto snapshot = snapshotOfRow(*query, decoder)) snapshots.push_back(std::move(*snapshot));
    }
    // Version 1; the constructor stable-sorts by generatedAt, keeping the query's order for equal
    // instants.
    return QuotaHistoryTimeline(1, std::move(snapshots));
}

SnapshotRow makeRow(const QuotaSnapshot& snapshot, const platform::JSONEncoder& encoder) {
    SnapshotRow row;
    // An encoding error is not caught here and leaves append or saveTimeline before anything is
    // bound.
    platform::Data json = encoder.encode(snapshot);
    try {
        // A compression failure falls back to plain JSON instead of failing the write.
        row.snapshotData = platform::compression::compress(json);
        row.snapshotEncoding = SnapshotEncoding::lzfse;
    } catch (const std::exception&) {
        row.snapshotData = std::move(json);
        row.snapshotEncoding = SnapshotEncoding::plain;
    }
    if (snapshot.source) {
        row.sourceID = platform::trimmed(snapshot.source->sourceID);
        row.sourceName = platform::trimmed(snapshot.source->sourceName);
    }
    // A snapshot without a source, or with a blank sourceID, gets the id suffix "_unknown" while
    // its source_id column stays "", which is what removeSnapshots("") matches.
    const std::string sourceKey = row.sourceID.empty() ? "unknown" : row.sourceID;
    row.id = platform::ISO8601::format(snapshot.generatedAt) + "_" + sourceKey;
    // Stored in the same unit cutoffBefore produces, so the trims and range reads compare like
    // with like.
    row.generatedAt = secondsSince1970(snapshot.generatedAt);
    return row;
}

void bindRow(sqlite::Statement& statement, const SnapshotRow& row) {
    statement.bind(1, std::string_view(row.id));
    statement.bind(2, std::string_view(row.sourceID));
    // An empty name is stored as NULL rather than "".
    if (row.sourceName.empty()) {
        statement.bindNull(3);
    } else {
        statement.bind(3, std::string_view(row.sourceName));
    }
    statement.bind(4, row.generatedAt);
    statement.bind(5, std::span<const std::uint8_t>(row.snapshotData));
    statement.bind(6, toString(row.snapshotEncoding));
}

} // namespace

// Dates are coded as ISO 8601 both ways, so rows this store writes decode with its own decoder.
QuotaHistoryStore::QuotaHistoryStore(QuotaSyncConfiguration configuration)
    : configuration(std::move(configuration)),
      connectionHolder_(std::make_shared<SQLiteConnectionHolder>(historySettings())) {
    encoder_.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    decoder_.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
}

std::filesystem::path QuotaHistoryStore::databaseURL(const QuotaSyncConfiguration& configuration) {
    if (auto container = platform::FileSystem::appGroupContainer(configuration.appGroupID)) {
        return *container / defaultHistoryFilename;
    }
    // This platform always has an Application Support folder, so the temporary directory
    // is never needed as a last resort.
    return platform::FileSystem::applicationSupportDirectory() / defaultHistoryFilename;
}

std::filesystem::path QuotaHistoryStore::historyURL() const {
    std::filesystem::path location = databaseURL(configuration);
    // Runs on every lookup, before withDatabase opens the file, so the connection sees any copied
    // database.
    migrateFromICloudIfNeeded(location, configuration, legacyDatabase);
    return location;
}

template <typename Body>
auto QuotaHistoryStore::withDatabase(Body&& body) const {
    // Path resolution and directory creation sit outside the try, so their file-system errors pass
    // through unchanged; only SQLiteStepFailure is converted, and the body's return value is
    // passed back as it is.
    const std::filesystem::path location = historyURL();
    ensureParentDirectory(location);
    try {
        return connectionHolder_->withDatabase(location, std::forward<Body>(body));
    } catch (const SQLiteStepFailure& failure) {
        throw QuotaHistoryStoreError::sqliteFailure(failure.message());
    }
}

QuotaHistoryTimeline QuotaHistoryStore::loadTimeline() const {
    return withDatabase([&](sqlite::Connection& connection) {
        CachedStatement query(connection, loadAllQuery, "prepare loadTimeline");
        return collectTimeline(query, decoder_, "execute loadTimeline");
    });
}

QuotaHistoryTimeline QuotaHistoryStore::loadTimelineOrEmpty() const {
    try {
        // Any std::exception, file errors included, yields the shared empty timeline of version 1.
        return loadTimeline();
    } catch (const std::exception&) {
        return QuotaHistoryTimeline::empty();
    }
}

QuotaHistoryTimeline QuotaHistoryStore::loadTimeline(std::int64_t days) const {
    return withDatabase([&](sqlite::Connection& connection) {
        CachedStatement query(connection, loadSinceQuery, "prepare loadTimeline(days)");
        // The cutoff is taken from the clock at the time of the call.
        query->bind(1, cutoffBefore(secondsSince1970(platform::Clock::now()), days));
        return collectTimeline(query, decoder_, "execute loadTimeline(days)");
    });
}

std::optional<QuotaSnapshot> QuotaHistoryStore::latestSnapshot() const {
    QuotaHistoryTimeline timeline = loadTimelineOrEmpty();
    if (timeline.snapshots.empty()) return std::nullopt;
    // back() is the newest snapshot because the timeline is sorted ascending by generatedAt.
    return std::move(timeline.snapshots.back());
}

QuotaHistoryTimeline QuotaHistoryStore::append(const QuotaSnapshot& snapshot, std::int64_t retentionDays) const {
    withDatabase([&](sqlite::Connection& connection) {
        CachedStatement insert(connection, insertStatement, "prepare append");
        bindRow(*insert, makeRow(snapshot, encoder_));
        insert.execute("execute append");

        // A negative retention skips the trim; 0 deletes every row older than the snapshot itself.
        if (retentionDays < 0) return;
        CachedStatement trim(connection, "DELETE FROM snapshot_history WHERE generated_at < ?",
                             "prepare retention trim");
        // Relative to the snapshot, not now: a snapshot at t with 30 days deletes rows before t −
        // 2,592,000 seconds.
        trim->bind(1, cutoffBefore(secondsSince1970(snapshot.generatedAt), retentionDays));
        trim.execute("execute retention trim");
    });
    // The read-back is a separate withDatabase call made after the write body has finished.
    return loadTimeline();
}

void QuotaHistoryStore::saveTimeline(const QuotaHistoryTimeline& timeline) const {
    // The constructor's order, whatever order a decoded timeline came in.
    const QuotaHistoryTimeline sorted(timeline.version, timeline.snapshots);
    withDatabase([&](sqlite::Connection& connection) {
        CachedStatement insert(connection, insertStatement, "prepare saveTimeline");
        for (const QuotaSnapshot& snapshot : sorted.snapshots) {
            // Rewinding resets the prepared statement so it can be bound and stepped again for the
            // next snapshot; a repeated id within the timeline leaves the later one stored.
            insert.rewind();
            bindRow(*insert, makeRow(snapshot, encoder_));
            insert.execute("execute saveTimeline");
        }
    });
}

QuotaHistoryTimeline QuotaHistoryStore::removeSnapshots(const std::string& sourceID) const {
    withDatabase([&](sqlite::Connection& connection) {
        CachedStatement remove(connection, "DELETE FROM snapshot_history WHERE source_id = ?",
                               "prepare removeSnapshots");
        // Compared as given against the trimmed stored IDs.
        remove->bind(1, std::string_view(sourceID));
        remove.execute("execute removeSnapshots");
    });
    // Unlike append, a failed read-back returns an empty timeline instead of throwing.
    try {
        return loadTimeline();
    } catch (const std::exception&) {
        return QuotaHistoryTimeline::empty();
    }
}

void QuotaHistoryStore::trimOlderThan(std::int64_t days) const {
    // Computed from now before the database is opened, unlike append, which counts from the
    // snapshot's own instant.
    const double cutoff = cutoffBefore(secondsSince1970(platform::Clock::now()), days);
    withDatabase([&](sqlite::Connection& connection) {
        CachedStatement trim(connection, "DELETE FROM snapshot_history WHERE generated_at < ?",
                             "prepare trimOlderThan");
        trim->bind(1, cutoff);
        trim.execute("execute trimOlderThan");
    });
}

std::int64_t QuotaHistoryStore::clear() const {
    return withDatabase([&](sqlite::Connection& connection) -> std::int64_t {
        CachedStatement remove(connection, "DELETE FROM snapshot_history", "prepare clear");
        remove.execute("execute clear");
        // Read in the same body right after the DELETE, so it counts only that statement's deleted
        // rows.
        return connection.changes();
    });
}

void QuotaHistoryStore::walCheckpoint() const {
    try {
        withDatabase([](sqlite::Connection& connection) {
            // A null schema name checkpoints every attached database, TRUNCATE also cuts the log
            // file to zero bytes, and the result code is ignored.
            sqlite3_wal_checkpoint_v2(connection.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        });
    } catch (const std::exception&) {
        // A checkpoint is housekeeping: nothing to report.
    }
}

} // namespace brinkvault
