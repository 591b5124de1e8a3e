#include "persistence/QuotaSourceSnapshotStore.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/compression/LZFSE.h"

namespace brinkvault {
namespace {

namespace sqlite = platform::sqlite;

constexpr std::string_view sourceSnapshotSchemaScript = R"(CREATE TABLE IF NOT EXISTS source_snapshots (
    id              TEXT PRIMARY KEY,
    source_id       TEXT,
    source_name     TEXT NOT NULL,
    host_name       TEXT,
    platform_label  TEXT,
    pairing_token   TEXT,
    channel         TEXT NOT NULL,
    received_at     REAL NOT NULL,
    snapshot_data   BLOB NOT NULL,
    snapshot_encoding TEXT NOT NULL DEFAULT 'plain'
);
CREATE INDEX IF NOT EXISTS idx_ss_source ON source_snapshots(source_id);
CREATE INDEX IF NOT EXISTS idx_ss_received ON source_snapshots(received_at DESC);)";

// Every column, in the order bindRecord binds them and readRow reads them.
constexpr std::string_view columnList = "id, source_id, source_name, host_name, platform_label, pairing_token, "
                                        "channel, received_at, snapshot_data, snapshot_encoding";

const std::string sourceSnapshotWriteStatement = "INSERT OR REPLACE INTO source_snapshots (" + std::string(columnList) +
                                   ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

const std::string loadRecordQuery =
    "SELECT " + std::string(columnList) + " FROM source_snapshots WHERE id = ? LIMIT 1";

const std::string loadAllSourcesQuery =
    "SELECT " + std::string(columnList) + " FROM source_snapshots ORDER BY received_at DESC";

constexpr std::string_view trimStatement = R"(DELETE FROM source_snapshots
WHERE received_at < ?
  AND id NOT IN (
    SELECT id FROM (
      SELECT id, ROW_NUMBER() OVER (
        PARTITION BY COALESCE(source_id, pairing_token, id)
        ORDER BY received_at DESC
      ) AS rn
      FROM source_snapshots
    ) WHERE rn = 1
  ))";

// The legacy file is small; anything far larger is not one of ours.
constexpr std::uint64_t legacyFileByteLimit = 64 * 1024 * 1024;

SQLiteConnectionSettings sourceSnapshotSettings() {
    SQLiteConnectionSettings settings;
    // No threading-mode flag: the holder's lock alone serializes this connection.
    settings.openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    settings.busyTimeoutMilliseconds = 3000;
    settings.setupStatements = standardSQLiteSetupStatements();
    settings.ensureSchema = [](sqlite::Connection& connection) {
        runSQLiteStep("ensure schema", [&] { connection.execute(sourceSnapshotSchemaScript); });
    };
    settings.openFailureText = "Unable to open source snapshot database at ";
    // Rows carry pairing tokens.
    settings.restrictsToOwner = true;
    return settings;
}

std::optional<std::string> optionalText(const sqlite::Statement& row, int column) {
    if (row.isNull(column)) return std::nullopt;
    return row.columnText(column);
}

void bindOptionalText(sqlite::Statement& statement, int index, const std::optional<std::string>& text) {
    if (text && !text->empty()) {
        statement.bind(index, std::string_view(*text));
    } else {
        statement.bindNull(index);
    }
}

// One row's columns, its snapshot still in stored bytes.
struct StoredRow {
    std::string id;
    std::optional<std::string> sourceID;
    std::string sourceName;
    std::optional<std::string> hostName;
    std::optional<std::string> platformLabel;
    std::optional<std::string> pairingToken;
    QuotaSourceSyncChannel channel{};
    platform::Date receivedAt;
    platform::Data snapshotBytes;
    std::string encoding;
};

// Nothing when a required column is missing or the channel is unknown.
std::optional<StoredRow> readRow(const sqlite::Statement& row) {
    if (row.isNull(0) || row.isNull(2) || row.isNull(6) || row.isNull(8)) return std::nullopt;
    StoredRow stored;
    if (!fromString(row.columnText(6), stored.channel)) return std::nullopt;
    stored.id = row.columnText(0);
    stored.sourceID = optionalText(row, 1);
    stored.sourceName = row.columnText(2);
    stored.hostName = optionalText(row, 3);
    stored.platformLabel = optionalText(row, 4);
    stored.pairingToken = optionalText(row, 5);
    stored.receivedAt = platform::Date::fromTimeIntervalSince1970(row.columnDouble(7));
    stored.snapshotBytes = row.columnBlob(8);
    stored.encoding = row.isNull(9) ? "plain" : row.columnText(9);
    return stored;
}

// The record of one row, or nothing when its snapshot cannot be read back. Touches
// nothing shared, so rows may be decoded on several threads at once.
std::optional<QuotaSourceSnapshotRecord> decodeRecord(StoredRow&& row, const platform::JSONDecoder& decoder) {
    std::optional<QuotaSnapshot> snapshot;
    try {
        // Local, so each row's JSON is freed as soon as it is decoded rather than when the
        // whole table is.
        platform::Data bytes = std::move(row.snapshotBytes);
        if (row.encoding == "lzfse") bytes = platform::compression::decompress(bytes);
        snapshot = decoder.decode<QuotaSnapshot>(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return QuotaSourceSnapshotRecord(std::move(row.id), std::move(row.sourceID), std::move(row.sourceName),
                                     std::move(row.hostName), std::move(row.platformLabel),
                                     std::move(row.pairingToken), row.channel, std::move(*snapshot), row.receivedAt);
}

std::optional<QuotaSourceSnapshotRecord> decodeRecord(const sqlite::Statement& row,
                                                      const platform::JSONDecoder& decoder) {
    std::optional<StoredRow> stored = readRow(row);
    if (!stored) return std::nullopt;
    return decodeRecord(std::move(*stored), decoder);
}

// Decoding dominates reading many rows (each holds a whole snapshot as JSON), so a
// large table is decoded by a few threads; the order of the rows is kept. Each thread
// brings its own allocator arena and stack, about a megabyte resident, which a widget
// extension reading a hundred rows cannot spare: a thread is added per 64 rows.
std::vector<QuotaSourceSnapshotRecord> decodeRecords(std::vector<StoredRow> rows,
                                                     const platform::JSONDecoder& decoder) {
    constexpr std::size_t rowsPerThread = 64;
    constexpr std::size_t maximumThreads = 4;
    std::vector<std::optional<QuotaSourceSnapshotRecord>> decoded(rows.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t index = next++; index < rows.size(); index = next++) {
            try {
                decoded[index] = decodeRecord(std::move(rows[index]), decoder);
            } catch (...) {
                decoded[index].reset(); // out of memory: the row counts as unreadable
            }
        }
    };
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers = std::min({maximumThreads, cores, rows.size() / rowsPerThread});
    std::vector<std::thread> threads;
    for (std::size_t count = 1; count < helpers; ++count) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads only means this one does more of the rows
        }
    }
    work();
    for (std::thread& thread : threads) thread.join();

    std::vector<QuotaSourceSnapshotRecord> records;
    records.reserve(decoded.size());
    for (auto& record : decoded) {
        if (record) records.push_back(std::move(*record));
    }
    return records;
}

// The snapshot as it is stored: pretty, sorted JSON with ISO dates, LZFSE-compressed.
std::optional<platform::Data> encodeSnapshot(const QuotaSnapshot& snapshot, const platform::JSONEncoder& encoder) {
    try {
        return platform::compression::compress(encoder.encode(snapshot));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void bindRecord(sqlite::Statement& statement, const QuotaSourceSnapshotRecord& record, const platform::Data& bytes) {
    statement.bind(1, std::string_view(record.id));
    bindOptionalText(statement, 2, record.sourceID);
    statement.bind(3, std::string_view(record.sourceName));
    bindOptionalText(statement, 4, record.hostName);
    bindOptionalText(statement, 5, record.platformLabel);
    bindOptionalText(statement, 6, record.pairingToken);
    statement.bind(7, toString(record.channel));
    statement.bind(8, record.receivedAt.timeIntervalSince1970());
    statement.bind(9, std::span<const std::uint8_t>(bytes));
    statement.bind(10, std::string_view("lzfse"));
}

// The record an upsert starts from, before it meets the stored row.
QuotaSourceSnapshotRecord incomingRecord(const QuotaSnapshot& snapshot, const std::optional<std::string>& pairingToken,
                                         QuotaSourceSyncChannel channel, platform::Date now) {
    if (snapshot.source) {
        const QuotaSnapshotSource& source = *snapshot.source;
        return QuotaSourceSnapshotRecord(source.sourceID, source.sourceID, source.sourceName, source.hostName,
                                         source.platformLabel, pairingToken, channel, snapshot, now);
    }
    std::string id = pairingToken ? *pairingToken : std::string(toString(channel));
    return QuotaSourceSnapshotRecord(std::move(id), std::nullopt, "Unknown Source", std::nullopt, std::nullopt,
                                     pairingToken, channel, snapshot, now);
}

QuotaSourceSnapshotRecord mergeRecords(const QuotaSourceSnapshotRecord& existing,
                                       const QuotaSourceSnapshotRecord& incoming) {
    const bool incomingWins = incoming.shouldReplaceDisplayDuplicate(existing);
    QuotaSourceSnapshotRecord primary = incomingWins ? incoming : existing;
    const QuotaSourceSnapshotRecord& secondary = incomingWins ? existing : incoming;

    if (!primary.sourceID) primary.sourceID = secondary.sourceID;
    if (!primary.hostName) primary.hostName = secondary.hostName;
    if (!primary.platformLabel) primary.platformLabel = secondary.platformLabel;
    if (!primary.pairingToken) primary.pairingToken = secondary.pairingToken;
    if (platform::isBlank(primary.sourceName)) primary.sourceName = secondary.sourceName;

    if (primary.snapshot.generatedAt == secondary.snapshot.generatedAt &&
        primary.snapshot.providers.size() < secondary.snapshot.providers.size()) {
        primary.snapshot = secondary.snapshot;
    }
    primary.receivedAt = std::max(primary.receivedAt, secondary.receivedAt);
    return primary;
}

// Absent and empty tokens are stored alike (NULL), so they compare alike.
std::string storedToken(const std::optional<std::string>& token) { return token.value_or(std::string()); }

// A paired device belongs to another account: it must not be able to take over the row of
// one of this account's own sources, or of another pairing, by naming the same identity.
void checkPeer(const QuotaSourceSnapshotRecord& stored, const QuotaSourceSnapshotRecord& incoming) {
    if (incoming.channel != QuotaSourceSyncChannel::pairing) return;
    if (stored.channel == QuotaSourceSyncChannel::kvs) {
        throw QuotaSourceSnapshotStoreError::pairingSourceConflict(
            "A snapshot received by pairing cannot replace a source received over iCloud");
    }
    if (storedToken(stored.pairingToken) != storedToken(incoming.pairingToken)) {
        throw QuotaSourceSnapshotStoreError::pairingSourceConflict(
            "A snapshot received by pairing cannot replace a source held under another pairing token");
    }
}

// "No row", "a row that cannot be read" and "a lookup that cannot be prepared" count as
// nothing stored (the write that follows needs the same table and reports the failure
// under its own name); a lookup that fails at its step fails the caller, since writing
// blindly could replace a newer row.
std::optional<QuotaSourceSnapshotRecord> loadRecord(sqlite::Connection& connection, const std::string& id,
                                                    const platform::JSONDecoder& decoder) {
    try {
        CachedStatement lookup(connection, loadRecordQuery, "prepare loadRecord");
        lookup->bind(1, std::string_view(id));
        const int result = lookup.step();
        if (result == SQLITE_DONE) return std::nullopt;
        if (result != SQLITE_ROW) throw lookup.failure("execute loadRecord");
        return decodeRecord(*lookup, decoder);
    } catch (const SQLitePrepareFailure&) {
        return std::nullopt;
    }
}

void writeRecord(sqlite::Connection& connection, const QuotaSourceSnapshotRecord& record,
                 const platform::JSONEncoder& encoder) {
    CachedStatement write(connection, sourceSnapshotWriteStatement, "prepare upsert");
    const std::optional<platform::Data> bytes = encodeSnapshot(record.snapshot, encoder);
    if (!bytes) throw QuotaSourceSnapshotStoreError::encodeFailure();
    bindRecord(*write, record, *bytes);
    write.execute("execute upsert");
}

} // namespace

QuotaSourceSnapshotStore::QuotaSourceSnapshotStore(QuotaSyncConfiguration configuration,
                                                   std::optional<std::filesystem::path> containerURLOverride)
    : configuration_(std::move(configuration)),
      containerURLOverride_(std::move(containerURLOverride)),
      connectionHolder_(std::make_shared<SQLiteConnectionHolder>(sourceSnapshotSettings())) {
    encoder_.prettyPrinted = true;
    encoder_.sortedKeys = true;
    encoder_.dateEncodingStrategy = platform::DateCodingStrategy::iso8601;
    decoder_.dateDecodingStrategy = platform::DateCodingStrategy::iso8601;
    importLegacyJSONIfNeeded();
}

std::filesystem::path QuotaSourceSnapshotStore::containerURL() const {
    if (containerURLOverride_) return *containerURLOverride_;
    if (auto container = platform::FileSystem::appGroupContainer(configuration_.appGroupID)) return *container;
    throw QuotaSourceSnapshotStoreError::missingAppGroupContainer(configuration_.appGroupID);
}

std::filesystem::path QuotaSourceSnapshotStore::databaseURL() const { return containerURL() / defaultFilename; }

std::filesystem::path QuotaSourceSnapshotStore::legacyURL() const { return containerURL() / legacyFilename; }

template <typename Body>
auto QuotaSourceSnapshotStore::withDatabase(Body&& body) const {
    const std::filesystem::path location = databaseURL();
    try {
        return connectionHolder_->withDatabase(location, std::forward<Body>(body));
    } catch (const SQLiteStepFailure& failure) {
        throw QuotaSourceSnapshotStoreError::sqliteFailure(failure.message());
    }
}

QuotaSourceSnapshotRegistry QuotaSourceSnapshotStore::load() const {
    try {
        return withDatabase([&](sqlite::Connection& connection) {
            CachedStatement query(connection, loadAllSourcesQuery, "prepare load");
            std::vector<StoredRow> rows;
            while (true) {
                const int result = query.step();
                if (result == SQLITE_DONE) break;
                // A read cut short is a failure, not a shorter list of sources.
                if (result != SQLITE_ROW) throw query.failure("execute load");
                if (auto row = readRow(*query)) rows.push_back(std::move(*row));
            }
            return QuotaSourceSnapshotRegistry{1, decodeRecords(std::move(rows), decoder_)};
        });
    } catch (const std::exception&) {
        return QuotaSourceSnapshotRegistry::empty();
    }
}

void QuotaSourceSnapshotStore::upsert(const QuotaSnapshot& snapshot, const std::optional<std::string>& pairingToken,
                                      QuotaSourceSyncChannel channel) const {
    const QuotaSourceSnapshotRecord incoming = incomingRecord(snapshot, pairingToken, channel, platform::Clock::now());
    withDatabase([&](sqlite::Connection& connection) {
        SQLiteWriteTransaction transaction(connection, "upsert");
        const std::optional<QuotaSourceSnapshotRecord> stored = loadRecord(connection, incoming.id, decoder_);
        if (stored) checkPeer(*stored, incoming);
        writeRecord(connection, stored ? mergeRecords(*stored, incoming) : incoming, encoder_);
        transaction.commit();
    });
}

void QuotaSourceSnapshotStore::save(const QuotaSourceSnapshotRegistry& registry) const {
    withDatabase([&](sqlite::Connection& connection) {
        // One transaction: a failing write leaves the table as it was, never half emptied.
        SQLiteWriteTransaction transaction(connection, "save");
        runSQLiteStep("clear for save", [&] { connection.execute("DELETE FROM source_snapshots"); });
        if (!registry.entries.empty()) {
            CachedStatement insert(connection, sourceSnapshotWriteStatement, "prepare save");
            for (const QuotaSourceSnapshotRecord& entry : registry.entries) {
                insert.rewind();
                const std::optional<platform::Data> bytes = encodeSnapshot(entry.snapshot, encoder_);
                if (!bytes) continue;
                bindRecord(*insert, entry, *bytes);
                insert.execute("execute save");
            }
        }
        transaction.commit();
    });
}

void QuotaSourceSnapshotStore::removeWhere(std::string_view sql, std::string_view operationName,
                                           const std::string& value) const {
    withDatabase([&](sqlite::Connection& connection) {
        CachedStatement remove(connection, sql, "prepare " + std::string(operationName));
        remove->bind(1, std::string_view(value));
        remove.execute("execute " + std::string(operationName));
    });
}

void QuotaSourceSnapshotStore::remove(const std::string& id) const {
    removeWhere("DELETE FROM source_snapshots WHERE id = ?", "remove by id", id);
}

void QuotaSourceSnapshotStore::removeRecord(const std::string& id) const { remove(id); }

void QuotaSourceSnapshotStore::removeRecordsForPairingToken(const std::string& pairingToken) const {
    removeWhere("DELETE FROM source_snapshots WHERE pairing_token = ?", "removeRecords(pairingToken:)", pairingToken);
}

void QuotaSourceSnapshotStore::removeRecordsForSourceID(const std::string& sourceID) const {
    removeWhere("DELETE FROM source_snapshots WHERE source_id = ?", "removeRecords(sourceID:)", sourceID);
}

void QuotaSourceSnapshotStore::clear() const {
    withDatabase([&](sqlite::Connection& connection) {
        runSQLiteStep("clear", [&] { connection.execute("DELETE FROM source_snapshots"); });
    });
}

void QuotaSourceSnapshotStore::trimOldEntries(double olderThan) const {
    const double cutoff = platform::Clock::now().timeIntervalSince1970() - std::fabs(olderThan);
    try {
        withDatabase([&](sqlite::Connection& connection) {
            CachedStatement trim(connection, trimStatement, "prepare trimOldEntries");
            trim->bind(1, cutoff);
            trim.step();
        });
    } catch (const std::exception&) {
        // Trimming is housekeeping: a failure leaves the rows for the next trim.
    }
}

void QuotaSourceSnapshotStore::walCheckpoint() const {
    try {
        withDatabase([](sqlite::Connection& connection) {
            sqlite3_wal_checkpoint_v2(connection.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        });
    } catch (const std::exception&) {
        // A checkpoint is housekeeping: nothing to report.
    }
}

void QuotaSourceSnapshotStore::importLegacyJSONIfNeeded() const {
    try {
        const std::filesystem::path legacyFile = legacyURL();
        if (!platform::FileSystem::fileExists(legacyFile)) return;
        const auto registry = decoder_.decode<QuotaSourceSnapshotRegistry>(
            platform::FileSystem::readFile(legacyFile, legacyFileByteLimit));
        for (const QuotaSourceSnapshotRecord& entry : registry.entries) {
            try {
                upsert(entry.snapshot, entry.pairingToken, entry.channel);
            } catch (const QuotaSourceSnapshotStoreError& error) {
                // A refused identity stays refused; retrying on every launch would only
                // keep moving the other rows' receipt times.
                if (error.kind() != QuotaSourceSnapshotStoreError::Kind::pairingSourceConflict) throw;
            }
        }
        platform::FileSystem::removeItem(legacyFile);
    } catch (const std::exception&) {
        // The file stays for the next store to try.
    }
}

} // namespace brinkvault
