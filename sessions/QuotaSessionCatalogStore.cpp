#include "sessions/QuotaSessionCatalogStore.h"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/SyncObservationRecorder.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/compression/LZFSE.h"
#include "sessions/QuotaSessionCatalogStartedInStatements.h"
#include "sessions/QuotaSessionCatalogStoreColumns.h"

namespace brinkvault {
namespace {

namespace sqlite = platform::sqlite;

constexpr std::string_view descriptorsTable = "session_descriptors";
constexpr std::string_view messagesTable = "session_messages";

constexpr std::string_view schemaScript = R"(CREATE TABLE IF NOT EXISTS session_descriptors (
    id                  TEXT NOT NULL,
    source_id           TEXT NOT NULL,
    provider_id         TEXT NOT NULL,
    provider_name       TEXT,
    project_path        TEXT,
    title               TEXT,
    started_at          REAL,
    ended_at            REAL,
    message_count       INTEGER DEFAULT 0,
    prompt_count        INTEGER DEFAULT 0,
    total_tokens        INTEGER DEFAULT 0,
    sync_mode           TEXT NOT NULL DEFAULT 'lite',
    inserted_at         REAL NOT NULL,
    updated_at          REAL NOT NULL,
    descriptor_data     BLOB NOT NULL,
    descriptor_encoding TEXT NOT NULL DEFAULT 'plain',
    PRIMARY KEY (source_id, id)
);
CREATE INDEX IF NOT EXISTS idx_sd_provider ON session_descriptors(provider_id);
CREATE INDEX IF NOT EXISTS idx_sd_ended ON session_descriptors(ended_at DESC);
CREATE INDEX IF NOT EXISTS idx_sd_updated ON session_descriptors(updated_at DESC);
CREATE TABLE IF NOT EXISTS session_messages (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id  TEXT NOT NULL,
    source_id   TEXT NOT NULL,
    seq         INTEGER NOT NULL DEFAULT 0,
    role        TEXT NOT NULL,
    text        TEXT,
    timestamp   REAL,
    model       TEXT,
    token_count INTEGER DEFAULT 0,
    inserted_at REAL NOT NULL,
    updated_at  REAL NOT NULL,
    UNIQUE(source_id, session_id, seq)
);
CREATE INDEX IF NOT EXISTS idx_sm_session ON session_messages(source_id, session_id, seq);
CREATE INDEX IF NOT EXISTS idx_sm_inserted ON session_messages(inserted_at DESC);
CREATE TABLE IF NOT EXISTS sync_watermarks (
    device_key   TEXT NOT NULL,
    table_name   TEXT NOT NULL,
    last_sync_at REAL NOT NULL DEFAULT 0,
    last_row_id  INTEGER DEFAULT 0,
    PRIMARY KEY (device_key, table_name)
);)";

constexpr std::string_view backfillDescriptorInsertedAt = "UPDATE session_descriptors\n"
                                                          "SET inserted_at = CASE\n"
                                                          "    WHEN updated_at IS NOT NULL AND updated_at > 0 THEN updated_at\n"
                                                          "    WHEN ended_at IS NOT NULL AND ended_at > 0 THEN ended_at\n"
                                                          "    WHEN started_at IS NOT NULL AND started_at > 0 THEN started_at\n"
                                                          "    ELSE CAST(strftime('%s','now') AS REAL)\n"
                                                          "END\n"
                                                          "WHERE inserted_at IS NULL OR inserted_at <= 0";

constexpr std::string_view backfillMessageUpdatedAt = "UPDATE session_messages\n"
                                                      "SET updated_at = inserted_at\n"
                                                      "WHERE updated_at IS NULL OR updated_at <= 0";

constexpr std::string_view migrateDescriptorJSON = "UPDATE session_descriptors\n"
                                                   "SET descriptor_data = CAST(descriptor_json AS BLOB),\n"
                                                   "    descriptor_encoding = 'plain'\n"
                                                   "WHERE descriptor_data IS NULL";

// An unchanged blob keeps the row's change time, so rewriting what is already stored
// moves nothing that a reader of updated_at sees.
constexpr std::string_view upsertStatement =
    "INSERT INTO session_descriptors (id, source_id, provider_id, provider_name, project_path, title, started_at, "
    "ended_at, message_count, prompt_count, total_tokens, sync_mode, inserted_at, updated_at, descriptor_data, "
    "descriptor_encoding)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "ON CONFLICT(source_id, id) DO UPDATE SET\n"
    "    provider_id = excluded.provider_id,\n"
    "    provider_name = excluded.provider_name,\n"
    "    project_path = excluded.project_path,\n"
    "    title = excluded.title,\n"
    "    started_at = excluded.started_at,\n"
    "    ended_at = excluded.ended_at,\n"
    "    message_count = excluded.message_count,\n"
    "    prompt_count = excluded.prompt_count,\n"
    "    total_tokens = excluded.total_tokens,\n"
    "    sync_mode = excluded.sync_mode,\n"
    "    inserted_at = session_descriptors.inserted_at,\n"
    "    updated_at = CASE\n"
    "        WHEN session_descriptors.descriptor_data = excluded.descriptor_data\n"
    "         AND COALESCE(session_descriptors.descriptor_encoding, 'plain') = "
    "COALESCE(excluded.descriptor_encoding, 'plain')\n"
    "        THEN session_descriptors.updated_at\n"
    "        ELSE excluded.updated_at\n"
    "    END,\n"
    "    descriptor_data = excluded.descriptor_data,\n"
    "    descriptor_encoding = excluded.descriptor_encoding";

constexpr double insertedAtStaggerSeconds = 0.000001;

void runStatement(sqlite::Connection& db, std::string_view sql, std::string_view label) {
    runSQLiteStep(label, [&] { db.execute(sql); });
}

// Brings a file of any earlier layout up to the current one. The backfills run on every
// set-up: other programs sharing the file may still write rows in the older form.
void ensureSchema(sqlite::Connection& db) {
    runStatement(db, schemaScript, "ensure schema");
    if (!QuotaSessionCatalogStore::columnExists(db, descriptorsTable, "descriptor_data")) {
        runStatement(db, "ALTER TABLE session_descriptors ADD COLUMN descriptor_data BLOB",
                     "add session_descriptors descriptor_data column");
    }
    if (!QuotaSessionCatalogStore::columnExists(db, descriptorsTable, "descriptor_encoding")) {
        runStatement(db, "ALTER TABLE session_descriptors ADD COLUMN descriptor_encoding TEXT DEFAULT 'plain'",
                     "add session_descriptors descriptor_encoding column");
    }
    if (!QuotaSessionCatalogStore::columnExists(db, descriptorsTable, "inserted_at")) {
        runStatement(db, "ALTER TABLE session_descriptors ADD COLUMN inserted_at REAL NOT NULL DEFAULT 0",
                     "add session_descriptors inserted_at column");
    }
    runStatement(db, backfillDescriptorInsertedAt, "backfill session_descriptors inserted_at");
    runStatement(db, "CREATE INDEX IF NOT EXISTS idx_sd_inserted ON session_descriptors(inserted_at DESC)",
                 "ensure idx_sd_inserted");
    if (!QuotaSessionCatalogStore::columnExists(db, messagesTable, "updated_at")) {
        runStatement(db, "ALTER TABLE session_messages ADD COLUMN updated_at REAL NOT NULL DEFAULT 0",
                     "add session_messages updated_at column");
    }
    runStatement(db, backfillMessageUpdatedAt, "backfill session_messages updated_at");
    runStatement(db, "CREATE INDEX IF NOT EXISTS idx_sm_updated ON session_messages(updated_at DESC)",
                 "ensure idx_sm_updated");
    if (QuotaSessionCatalogStore::columnExists(db, descriptorsTable, "descriptor_json") &&
        QuotaSessionCatalogStore::columnExists(db, descriptorsTable, "descriptor_data")) {
        runStatement(db, migrateDescriptorJSON, "migrate descriptor_json to descriptor_data");
    }
    // The calendar's month read (visitDescriptorsStartedIn): the rows started in a range,
    // and the rows of one session across sources. Both index columns that every layout of
    // the table has and every writer fills; SQLite keeps an index up to date on every
    // write, whatever program makes it, so the table, its columns and the statements of
    // older programs stay exactly as they were. idx_sd_folded_id replaces idx_sd_session
    // (id, provider_id), which took another program's columns at their word.
    runStatement(db, "CREATE INDEX IF NOT EXISTS idx_sd_started ON session_descriptors(started_at, source_id)",
                 "ensure idx_sd_started");
    runStatement(db, catalog_started_in::foldedIDIndex(), "ensure idx_sd_folded_id");
    runStatement(db, "DROP INDEX IF EXISTS idx_sd_session", "drop idx_sd_session");
}

SQLiteConnectionSettings catalogSettings() {
    SQLiteConnectionSettings settings;
    // The folder is shared with other programs: a link planted in place of the file is
    // refused rather than followed.
    settings.openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
    settings.busyTimeoutMilliseconds = 3000;
    settings.setupStatements = standardSQLiteSetupStatements();
    // The page cache sits between synchronous and the memory map.
    const auto memoryMap = settings.setupStatements.end() - 1;
    settings.setupStatements.insert(memoryMap, {"PRAGMA cache_size = -4000", "set cache size", false});
    settings.ensureSchema = ensureSchema;
    settings.openFailureText = "Unable to open catalog database at ";
    return settings;
}

// MARK: Rows and blobs

void bindOptionalDate(sqlite::Statement& statement, int index, const std::optional<platform::Date>& date) {
    if (date) {
        statement.bind(index, date->timeIntervalSince1970());
    } else {
        statement.bindNull(index);
    }
}

void bindTextOrNull(sqlite::Statement& statement, int index, const std::string& text) {
    if (text.empty()) {
        statement.bindNull(index);
    } else {
        statement.bind(index, std::string_view(text));
    }
}

struct DescriptorBlob {
    platform::Data bytes;
    std::string_view encoding;
};

// Always compressed, however small: only a failed compression stores the JSON as it is.
std::optional<DescriptorBlob> encodeDescriptor(const QuotaSessionDescriptor& descriptor) {
    platform::Data json;
    try {
        json = QuotaSessionCatalogStore::jsonEncoder().encode(descriptor);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    try {
        return DescriptorBlob{platform::compression::compress(json), "lzfse"};
    } catch (const std::exception&) {
        return DescriptorBlob{std::move(json), "plain"};
    }
}


std::string rowSourceID(const QuotaSessionDescriptor& descriptor, const std::string& trimmedSourceArgument) {
    std::string source = platform::trimmed(descriptor.sourceID);
    if (source.empty()) source = trimmedSourceArgument;
    if (source.empty()) source = "unknown";
    return source;
}

void bindDescriptorRow(sqlite::Statement& statement, const QuotaSessionDescriptor& descriptor,
                       const std::string& trimmedID, const std::string& sourceID, double insertedAt,
                       const DescriptorBlob& blob) {
    statement.bind(1, std::string_view(trimmedID));
    statement.bind(2, std::string_view(sourceID));
    statement.bind(3, std::string_view(platform::trimmed(descriptor.provider.id)));
    bindTextOrNull(statement, 4, platform::trimmed(descriptor.provider.displayName));
    bindTextOrNull(statement, 5, descriptor.projectPath ? platform::trimmed(*descriptor.projectPath) : std::string());
    statement.bind(6, std::string_view(descriptor.title));
    bindOptionalDate(statement, 7, descriptor.startedAt);
    bindOptionalDate(statement, 8, descriptor.endedAt);
    statement.bind(9, descriptor.messageCount);
    statement.bind(10, descriptor.promptCount);
    // Four counts beyond the 64-bit range saturate rather than wrap.
    statement.bind(11, descriptor.tokenUsage.totalTokens());
    statement.bind(12, toString(descriptor.syncMode));
    statement.bind(13, insertedAt);
    const std::optional<platform::Date> contentTime =
        descriptor.transcriptUpdatedAt ? descriptor.transcriptUpdatedAt
                                       : (descriptor.endedAt ? descriptor.endedAt : descriptor.startedAt);
    statement.bind(14, contentTime ? contentTime->timeIntervalSince1970() : insertedAt);
    statement.bind(15, std::span<const std::uint8_t>(blob.bytes));
    statement.bind(16, blob.encoding);
}

// Steps 3 to 6 of a batch write, inside the caller's transaction.
void writeDescriptors(sqlite::Connection& db, const std::vector<QuotaSessionDescriptor>& descriptors,
                      const std::string& sourceArgument) {
    CachedStatement upsert(db, upsertStatement, "prepare upsert");
    const std::string trimmedSource = platform::trimmed(sourceArgument);
    const double batchTime = platform::Clock::now().timeIntervalSince1970();
    std::int64_t position = 0;
    for (const QuotaSessionDescriptor& descriptor : descriptors) {
        const std::string trimmedID = platform::trimmed(descriptor.id);
        if (trimmedID.empty()) continue;
        const std::optional<DescriptorBlob> blob = encodeDescriptor(descriptor);
        if (!blob) throw QuotaSessionCatalogStoreError::encodeFailure();
        upsert.rewind();
        const double insertedAt = batchTime + double(position) * insertedAtStaggerSeconds;
        bindDescriptorRow(*upsert, descriptor, trimmedID, rowSourceID(descriptor, trimmedSource), insertedAt, *blob);
        upsert.execute("execute upsert");
        ++position;
    }
}

// MARK: Reads

// The statement for all sources, or with "WHERE source_id = ?" and the trimmed source
// bound to its first parameter.
sqlite::Statement& filteredStatement(CachedStatement& all, CachedStatement& filtered,
                                     const std::optional<std::string>& sourceID) {
    if (!sourceID) return *all;
    filtered->bind(1, std::string_view(platform::trimmed(*sourceID)));
    return *filtered;
}

std::optional<platform::Date> optionalDate(const sqlite::Statement& row, int column) {
    if (row.isNull(column)) return std::nullopt;
    return platform::Date::fromTimeIntervalSince1970(row.columnDouble(column));
}

std::string loadPageStatement(bool oneSource) {
    std::string sql = "SELECT ";
    sql += QuotaSessionCatalogStore::storedDescriptorColumns;
    sql += "\nFROM session_descriptors\n";
    if (oneSource) sql += "WHERE source_id = ?\n";
    sql += catalog_started_in::pageOrder(oneSource);
    sql += "\nLIMIT ?\nOFFSET ?";
    return sql;
}

struct TableFigures {
    std::int64_t count = 0;
    std::optional<platform::Date> firstInsertedAt;
    std::optional<platform::Date> latestInsertedAt;
    std::optional<platform::Date> latestUpdatedAt;
};

TableFigures readTableFigures(sqlite::Connection& db, std::string_view table,
                              const std::optional<std::string>& trimmedSource, std::string_view what) {
    std::string sql = "SELECT COUNT(1), MIN(inserted_at), MAX(inserted_at), MAX(updated_at)\nFROM ";
    sql += table;
    if (trimmedSource) sql += "\nWHERE source_id = ?";
    CachedStatement query(db, sql, "prepare storageSummary " + std::string(what));
    if (trimmedSource) query->bind(1, std::string_view(*trimmedSource));
    if (query->stepRaw() != SQLITE_ROW) throw sqliteStepFailure(db, "execute storageSummary " + std::string(what));
    return {query->columnInt64(0), optionalDate(*query, 1), optionalDate(*query, 2), optionalDate(*query, 3)};
}

} // namespace

QuotaSessionCatalogStore::QuotaSessionCatalogStore(QuotaSyncConfiguration configuration,
                                                   std::optional<std::filesystem::path> baseURL)
    : configuration_(std::move(configuration)),
      connectionHolder_(std::make_shared<SQLiteConnectionHolder>(catalogSettings())),
      baseURLOverride_(std::move(baseURL)) {}

const platform::JSONEncoder& QuotaSessionCatalogStore::jsonEncoder() {
    static const platform::JSONEncoder encoder;
    return encoder;
}

const platform::JSONDecoder& QuotaSessionCatalogStore::jsonDecoder() {
    static const platform::JSONDecoder decoder;
    return decoder;
}

std::filesystem::path QuotaSessionCatalogStore::databaseURL(const QuotaSyncConfiguration& configuration) {
    const std::optional<std::filesystem::path> container =
        platform::FileSystem::appGroupContainer(configuration.appGroupID);
    return (container ? *container : platform::FileSystem::temporaryDirectory()) / defaultFilename;
}

std::filesystem::path QuotaSessionCatalogStore::databaseURL() const {
    if (baseURLOverride_) return *baseURLOverride_ / defaultFilename;
    if (auto container = platform::FileSystem::appGroupContainer(configuration_.appGroupID)) {
        return *container / defaultFilename;
    }
    throw QuotaSessionCatalogStoreError::missingAppGroupContainer(configuration_.appGroupID);
}

static_assert(QuotaSessionCatalogStore::descriptorRowByteLimit == 1048576,
              "storedDescriptorColumns writes the limit out");

// The row is named by its key, source and session identifiers (machine identifiers, never
// text a user typed), so it can be found and removed; the row itself stays in place.
void QuotaSessionCatalogStore::reportOversizedRow(std::string_view caller, std::string_view rowSourceID,
                                                  std::string_view rowID, std::int64_t bytes,
                                                  std::string_view reason) const {
    recordSyncObservation(configuration_, "session_catalog", "store_quarantined", std::string(caller), bytes,
                          std::nullopt, platform::Clock::now(), std::nullopt, std::nullopt,
                          {{"store", std::string(descriptorsTable)},
                           {"row", std::string(rowSourceID).append("|").append(rowID)},
                           {"reason", std::string(reason)}});
}

// Other programs write this file too, so one row may hold anything up to SQLite's own
// limits, and the widget process reads these rows: a row is capped as stored and once
// decompressed.
std::optional<QuotaSessionDescriptor> QuotaSessionCatalogStore::decodeStoredDescriptor(const platform::Data& bytes,
                                                                                      bool isLZFSE,
                                                                                      std::string_view rowSourceID,
                                                                                      std::string_view rowID,
                                                                                      std::string_view caller) const {
    if (bytes.size() > descriptorRowByteLimit) {
        reportOversizedRow(caller, rowSourceID, rowID, std::int64_t(bytes.size()), "stored_size");
        return std::nullopt;
    }
    try {
        if (!isLZFSE) return jsonDecoder().decode<QuotaSessionDescriptor>(bytes);
        return jsonDecoder().decode<QuotaSessionDescriptor>(
            platform::compression::decompress(bytes, descriptorRowByteLimit));
    } catch (const platform::compression::CompressionError& error) {
        if (error.kind() == platform::compression::CompressionError::Kind::outputLimitExceeded) {
            reportOversizedRow(caller, rowSourceID, rowID, std::int64_t(bytes.size()), "decompressed_size");
        }
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QuotaSessionDescriptor> QuotaSessionCatalogStore::decodeStoredRow(const sqlite::Statement& row,
                                                                               int first,
                                                                               std::string_view caller) const {
    const std::string_view rowSource = catalog_columns::textView(row, first);
    const std::string_view rowID = catalog_columns::textView(row, first + 1);
    if (row.isNull(first + 3)) {
        // A NULL blob reads as empty bytes, which never decode; a blob over the limit was
        // left unloaded by the statement.
        if (!row.isNull(first + 2)) {
            reportOversizedRow(caller, rowSource, rowID, row.columnInt64(first + 2), "stored_size");
        }
        return std::nullopt;
    }
    const bool isLZFSE = !row.isNull(first + 4) && catalog_columns::textView(row, first + 4) == "lzfse";
    return decodeStoredDescriptor(row.columnBlob(first + 3), isLZFSE, rowSource, rowID, caller);
}

bool QuotaSessionCatalogStore::columnExists(sqlite::Connection& db, std::string_view table, std::string_view column) {
    const std::string stepText = "inspect table info for " + std::string(table);
    // The table name is the one part of a statement built from text.
    if (table != descriptorsTable && table != messagesTable) {
        throw SQLiteStepFailure(stepText + ": not a catalog table");
    }
    sqlite::Statement query;
    try {
        query = db.prepare("PRAGMA table_info(" + std::string(table) + ")");
    } catch (const sqlite::SQLiteError& error) {
        throw SQLiteStepFailure(stepText + ": " + error.message());
    }
    while (query.stepRaw() == SQLITE_ROW) {
        if (query.columnText(1) == column) return true;
    }
    return false;
}

void QuotaSessionCatalogStore::walCheckpoint() const {
    try {
        withConnection([](sqlite::Connection& db) {
            sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        });
    } catch (const std::exception&) {
        // Housekeeping: nothing to report.
    }
}

// MARK: Writes

void QuotaSessionCatalogStore::upsert(const QuotaSessionDescriptor& descriptor, const std::string& sourceID) const {
    upsertBatch({descriptor}, sourceID);
}

void QuotaSessionCatalogStore::upsertBatch(const std::vector<QuotaSessionDescriptor>& descriptors,
                                           const std::string& sourceID) const {
    if (descriptors.empty()) return;
    withConnection([&](sqlite::Connection& db) {
        inTransaction(db, "upsertBatch", [&] { writeDescriptors(db, descriptors, sourceID); });
    });
}

void QuotaSessionCatalogStore::replaceDescriptorsForSource(const std::string& sourceID,
                                                           const std::vector<QuotaSessionDescriptor>& descriptors) const {
    const std::string trimmedSource = platform::trimmed(sourceID);
    if (trimmedSource.empty()) return;
    withConnection([&](sqlite::Connection& db) {
        inTransaction(db, "replaceDescriptorsForSource", [&] {
            if (descriptors.empty()) {
                CachedStatement deleteAll(db, "DELETE FROM session_descriptors WHERE source_id = ?",
                                          "prepare deleteAllDescriptors");
                deleteAll->bind(1, std::string_view(trimmedSource));
                deleteAll.execute("execute deleteAllDescriptors");
                return;
            }
            runStatement(db, "CREATE TEMP TABLE IF NOT EXISTS incoming_descriptor_ids (id TEXT PRIMARY KEY)",
                         "prepare incoming_descriptor_ids");
            // The set must not outlive this operation on any path out, failures included.
            struct ClearIncomingSet {
                sqlite::Connection& db;
                ~ClearIncomingSet() {
                    try {
                        db.execute("DELETE FROM incoming_descriptor_ids");
                    } catch (...) {
                    }
                }
            } clearIncomingSet{db};

            runStatement(db, "DELETE FROM incoming_descriptor_ids", "clear incoming_descriptor_ids");
            {
                CachedStatement seed(db, "INSERT OR IGNORE INTO incoming_descriptor_ids (id) VALUES (?)",
                                     "prepare seed incoming_descriptor_ids");
                for (const QuotaSessionDescriptor& descriptor : descriptors) {
                    const std::string trimmedID = platform::trimmed(descriptor.id);
                    if (trimmedID.empty()) continue;
                    seed.rewind();
                    seed->bind(1, std::string_view(trimmedID));
                    seed.execute("seed incoming_descriptor_ids");
                }
            }
            writeDescriptors(db, descriptors, trimmedSource);
            CachedStatement deleteMissing(db,
                                          "DELETE FROM session_descriptors\n"
                                          "WHERE source_id = ?\n"
                                          "  AND id NOT IN (SELECT id FROM incoming_descriptor_ids)",
                                          "prepare deleteDescriptorsMissingFromIncomingSet");
            deleteMissing->bind(1, std::string_view(trimmedSource));
            deleteMissing.execute("execute deleteDescriptorsMissingFromIncomingSet");
        });
    });
}

// MARK: Reads

std::vector<QuotaSessionDescriptor> QuotaSessionCatalogStore::loadDescriptors(const std::optional<std::string>& sourceID,
                                                                              std::int64_t limit,
                                                                              std::int64_t offset) const {
    // A caller's limit may far exceed the rows there are.
    constexpr std::int64_t reservedRowsOfAPage = 1024;
    return loadPage(sourceID, limit, offset, std::min(limit, reservedRowsOfAPage));
}

std::vector<QuotaSessionDescriptor> QuotaSessionCatalogStore::loadPage(const std::optional<std::string>& sourceID,
                                                                       std::int64_t limit, std::int64_t offset,
                                                                       std::int64_t expectedRows) const {
    if (limit < 1 || offset < 0) return {};
    try {
        return withConnection([&](sqlite::Connection& db) {
            CachedStatement all(db, loadPageStatement(false), "prepare loadDescriptors");
            CachedStatement filtered(db, loadPageStatement(true), "prepare loadDescriptors");
            sqlite::Statement& query = filteredStatement(all, filtered, sourceID);
            const int first = sourceID ? 2 : 1;
            query.bind(first, limit);
            query.bind(first + 1, offset);
            std::vector<QuotaSessionDescriptor> page;
            // One allocation instead of a run of growing copies of a list that may be large.
            page.reserve(std::size_t(std::max<std::int64_t>(expectedRows, 0)));
            // A read SQLite breaks off part-way ends the page where it stopped.
            while (query.stepRaw() == SQLITE_ROW) {
                if (auto descriptor = decodeStoredRow(query, 0, "QuotaSessionCatalogStore.loadDescriptors")) {
                    page.push_back(std::move(*descriptor));
                }
            }
            return page;
        });
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<QuotaSessionDescriptor> QuotaSessionCatalogStore::loadAllDescriptors(
    const std::optional<std::string>& sourceID) const {
    const std::int64_t count = totalCount(sourceID);
    if (count < 1) return {};
    // Sized by the count just taken; rows added since then are left for the next read.
    return dedupedDescriptors(loadPage(sourceID, count, 0, count));
}

std::int64_t QuotaSessionCatalogStore::totalCount(const std::optional<std::string>& sourceID) const {
    try {
        return withConnection([&](sqlite::Connection& db) {
            CachedStatement all(db, "SELECT COUNT(1)\nFROM session_descriptors", "prepare totalCount");
            CachedStatement filtered(db, "SELECT COUNT(1)\nFROM session_descriptors\nWHERE source_id = ?",
                                     "prepare totalCount");
            sqlite::Statement& query = filteredStatement(all, filtered, sourceID);
            if (query.stepRaw() != SQLITE_ROW) throw sqliteStepFailure(db, "execute totalCount");
            return query.columnInt64(0);
        });
    } catch (const std::exception&) {
        return 0;
    }
}

std::map<std::string, std::int64_t> QuotaSessionCatalogStore::descriptorCountsBySourceID() const {
    try {
        return withConnection([&](sqlite::Connection& db) {
            CachedStatement query(db, "SELECT source_id, COUNT(1)\nFROM session_descriptors\nGROUP BY source_id",
                                  "prepare descriptorCountsBySourceID");
            std::map<std::string, std::int64_t> counts;
            while (query->stepRaw() == SQLITE_ROW) counts[query->columnText(0)] = query->columnInt64(1);
            return counts;
        });
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<platform::Date> QuotaSessionCatalogStore::latestDescriptorUpdatedAt(
    const std::optional<std::string>& sourceID) const {
    try {
        return withConnection([&](sqlite::Connection& db) -> std::optional<platform::Date> {
            CachedStatement all(db, "SELECT MAX(updated_at)\nFROM session_descriptors",
                                "prepare latestDescriptorUpdatedAt");
            CachedStatement filtered(db, "SELECT MAX(updated_at)\nFROM session_descriptors\nWHERE source_id = ?",
                                     "prepare latestDescriptorUpdatedAt");
            sqlite::Statement& query = filteredStatement(all, filtered, sourceID);
            if (query.stepRaw() != SQLITE_ROW) return std::nullopt;
            return optionalDate(query, 0);
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// The first column of the first row as an integer; 0 when the statement cannot be
// prepared or yields no row.
std::int64_t readScalar(sqlite::Connection& db, std::string_view sql,
                        const std::optional<std::string>& trimmedParameter = std::nullopt) {
    sqlite::Statement query;
    try {
        query = db.prepare(sql);
    } catch (const sqlite::SQLiteError&) {
        return 0;
    }
    if (trimmedParameter) query.bind(1, std::string_view(*trimmedParameter));
    return query.stepRaw() == SQLITE_ROW ? query.columnInt64(0) : 0;
}

std::optional<std::string> trimmedSource(const std::optional<std::string>& sourceID) {
    if (!sourceID) return std::nullopt;
    return platform::trimmed(*sourceID);
}

} // namespace

std::int64_t QuotaSessionCatalogStore::countSessionMessages(const std::optional<std::string>& sourceID) const {
    try {
        return withConnection([&](sqlite::Connection& db) {
            return sourceID ? readScalar(db, "SELECT COUNT(*) FROM session_messages WHERE source_id = ?",
                                         trimmedSource(sourceID))
                            : readScalar(db, "SELECT COUNT(*) FROM session_messages");
        });
    } catch (const std::exception&) {
        return 0;
    }
}

std::int64_t QuotaSessionCatalogStore::countDistinctMessageSessions() const {
    try {
        return withConnection([&](sqlite::Connection& db) {
            return readScalar(db, "SELECT COUNT(*) FROM (SELECT DISTINCT source_id, session_id FROM session_messages)");
        });
    } catch (const std::exception&) {
        return 0;
    }
}

std::int64_t QuotaSessionCatalogStore::countOrphanedMessageSessions() const {
    try {
        return withConnection([&](sqlite::Connection& db) {
            return readScalar(db, "SELECT COUNT(*) FROM (\n"
                                  "    SELECT DISTINCT m.source_id, m.session_id\n"
                                  "    FROM session_messages m\n"
                                  "    WHERE NOT EXISTS (\n"
                                  "        SELECT 1 FROM session_descriptors d\n"
                                  "        WHERE d.source_id = m.source_id\n"
                                  "          AND d.id = m.session_id\n"
                                  "    )\n"
                                  ")");
        });
    } catch (const std::exception&) {
        return 0;
    }
}

QuotaSessionCatalogStorageSummary QuotaSessionCatalogStore::storageSummary(
    const std::optional<std::string>& sourceID) const {
    try {
        return withConnection([&](sqlite::Connection& db) {
            const std::optional<std::string> source = trimmedSource(sourceID);
            const TableFigures descriptors = readTableFigures(db, descriptorsTable, source, "descriptors");
            const TableFigures messages = readTableFigures(db, messagesTable, source, "messages");
            return QuotaSessionCatalogStorageSummary{descriptors.count,           messages.count,
                                                     descriptors.firstInsertedAt, descriptors.latestInsertedAt,
                                                     descriptors.latestUpdatedAt, messages.firstInsertedAt,
                                                     messages.latestInsertedAt,   messages.latestUpdatedAt};
        });
    } catch (const std::exception&) {
        return {};
    }
}

// MARK: Folding duplicates

namespace {

// What decides which copy of a session a fold keeps.
struct FoldStanding {
    platform::Date reference; // endedAt, else transcriptUpdatedAt, else startedAt, else the distant past
    std::int64_t messageCount = 0;
    std::int64_t totalTokens = 0;
};

FoldStanding foldStanding(const QuotaSessionDescriptor& descriptor) {
    platform::Date reference = platform::Date::distantPast();
    if (descriptor.endedAt) {
        reference = *descriptor.endedAt;
    } else if (descriptor.transcriptUpdatedAt) {
        reference = *descriptor.transcriptUpdatedAt;
    } else if (descriptor.startedAt) {
        reference = *descriptor.startedAt;
    }
    return {reference, descriptor.messageCount, descriptor.tokenUsage.totalTokens()};
}

bool replacesHeld(const FoldStanding& candidate, const FoldStanding& held) {
    if (candidate.reference > held.reference) return true;
    if (candidate.reference != held.reference) return false;
    return candidate.messageCount > held.messageCount || candidate.totalTokens > held.totalTokens;
}

std::string foldKey(const QuotaSessionDescriptor& descriptor) { return descriptor.provider.id + "|" + descriptor.id; }

} // namespace

// Folds in place: a held descriptor always sits before the one being read, so moving it
// forward never overwrites a descriptor not yet seen, and the list is never held twice.
std::vector<QuotaSessionDescriptor> QuotaSessionCatalogStore::dedupedDescriptors(
    std::vector<QuotaSessionDescriptor> descriptors) {
    std::unordered_map<std::string, std::size_t> positionOfKey;
    positionOfKey.reserve(descriptors.size());
    std::size_t kept = 0;
    for (std::size_t index = 0; index < descriptors.size(); ++index) {
        QuotaSessionDescriptor& descriptor = descriptors[index];
        const auto [entry, inserted] = positionOfKey.try_emplace(foldKey(descriptor), kept);
        if (inserted) {
            if (index != kept) descriptors[kept] = std::move(descriptor);
            ++kept;
        } else if (replacesHeld(foldStanding(descriptor), foldStanding(descriptors[entry->second]))) {
            descriptors[entry->second] = std::move(descriptor);
        }
    }
    descriptors.erase(descriptors.begin() + std::ptrdiff_t(kept), descriptors.end());
    return descriptors;
}

// MARK: The rows started in a range

namespace {

constexpr std::string_view startedInCaller = "QuotaSessionCatalogStore.visitDescriptorsStartedIn";

// The started_at column holds startedAt in seconds since 1970, converted from the blob's
// seconds since 2001; the range is widened by this much so that no rounding of either
// conversion can leave a row out. The blob's own date decides.
constexpr double startedAtColumnMargin = 1.0;

std::string rowFetchStatement() {
    std::string sql = "SELECT ";
    sql += QuotaSessionCatalogStore::storedDescriptorColumns;
    sql += "\nFROM session_descriptors\nWHERE rowid = ?";
    return sql;
}

// ?1, ?2 and, with a source, ?3 of the month read's statements.
void bindStartedInRange(sqlite::Statement& statement, double low, double high,
                        const std::optional<std::string>& sourceID) {
    statement.bind(1, low);
    statement.bind(2, high);
    if (sourceID) statement.bind(3, std::string_view(platform::trimmed(*sourceID)));
}

// One key of the fold over shared sessions: where it first appears and which row it keeps.
struct SharedKey {
    std::int64_t firstRow = 0;
    bool firstRowIsSeed = false;
    std::int64_t keptRow = 0;
    FoldStanding keptStanding;
    bool keptStartedInRange = false;
};

} // namespace

// The whole-catalog read is: every row in page order, undecodable rows left out, the fold
// by the blob's provider and id, then the filter on the blob's startedAt. Other programs
// write this file too, so the columns are taken at their word only as far as an index must
// take them: a row whose started_at is a number outside the range did not start in it. A
// row whose started_at is not a number (NULL, text or a blob) may have (only its blob
// knows), so those rows are read as well; both are the seed rows. Copies of a session are
// found by their folded id, so that ids written untrimmed or in another case still meet,
// and the provider column is not used: the blob's key decides. Seed rows that share a
// folded id with any other row are folded first (the shared statement), and the walk over
// the seed rows then puts each kept copy where its key first appears and skips the others;
// every other seed row is a key of its own and stands where it is. An id column that
// differs from its blob's id by more than white space and ASCII case hides its row from the
// copies of its session: only decoding every row of the catalog would find it.
bool QuotaSessionCatalogStore::visitDescriptorsStartedIn(
    const std::optional<std::string>& sourceID, platform::Date from, platform::Date to,
    const std::function<void(QuotaSessionDescriptor&&)>& visit) const {
    if (!(from < to)) return true;
    const double low = from.timeIntervalSince1970() - startedAtColumnMargin;
    const double high = to.timeIntervalSince1970() + startedAtColumnMargin;
    const bool oneSource = sourceID.has_value();
    const auto startedInRange = [&](const QuotaSessionDescriptor& descriptor) {
        return descriptor.startedAt && *descriptor.startedAt >= from && *descriptor.startedAt < to;
    };
    try {
        return withConnection([&](sqlite::Connection& db) {
            // The range's rows and index entries lie all over the file, and the widget
            // process that reads them has little memory: they are read through the page
            // cache (a few MB, reused) instead of the memory map, where every page touched
            // would stay resident as long as the connection. The map comes back afterwards.
            const std::string mapSize = "PRAGMA mmap_size=" + std::to_string(readScalar(db, "PRAGMA mmap_size"));
            db.execute("PRAGMA mmap_size=0");
            struct RestoreMap {
                sqlite::Connection& db;
                const std::string& statement;
                ~RestoreMap() {
                    try {
                        db.execute(statement);
                    } catch (...) {
                    }
                }
            } restoreMap{db, mapSize};
            // One snapshot for every statement below, whatever other connections write.
            sqlite::Transaction snapshot(db, sqlite::Transaction::Mode::deferred);
            CachedStatement fetch(db, rowFetchStatement(), "prepare visitDescriptorsStartedIn fetch");
            const auto fetchRow = [&](std::int64_t row) -> std::optional<QuotaSessionDescriptor> {
                fetch.rewind();
                fetch->bind(1, row);
                const int result = fetch->stepRaw();
                if (result == SQLITE_DONE) return std::nullopt;
                if (result != SQLITE_ROW) throw fetch.failure("execute visitDescriptorsStartedIn fetch");
                return decodeStoredRow(*fetch, 0, startedInCaller);
            };

            std::unordered_set<std::int64_t> sharedRows;
            std::unordered_map<std::int64_t, std::int64_t> keptRowAtFirstRow;
            std::vector<std::int64_t> firstRowsOutsideSeeds;
            {
                CachedStatement shared(db, catalog_started_in::sharedSessionRowsStatement(oneSource),
                                       "prepare visitDescriptorsStartedIn shared");
                bindStartedInRange(*shared, low, high, sourceID);
                std::vector<SharedKey> keys;
                std::unordered_map<std::string, std::size_t> keyIndex;
                std::vector<std::pair<std::int64_t, bool>> rows;
                int result = SQLITE_ROW;
                while ((result = shared->stepRaw()) == SQLITE_ROW) {
                    rows.emplace_back(shared->columnInt64(0), shared->columnInt64(1) != 0);
                }
                if (result != SQLITE_DONE) throw shared.failure("execute visitDescriptorsStartedIn shared");
                for (const auto& [row, isSeed] : rows) {
                    sharedRows.insert(row);
                    const auto descriptor = fetchRow(row);
                    if (!descriptor) continue; // left out before the fold, as a page leaves it out
                    const FoldStanding standing = foldStanding(*descriptor);
                    const auto [entry, inserted] = keyIndex.try_emplace(foldKey(*descriptor), keys.size());
                    if (inserted) {
                        keys.push_back({row, isSeed, row, standing, startedInRange(*descriptor)});
                    } else if (SharedKey& key = keys[entry->second]; replacesHeld(standing, key.keptStanding)) {
                        key.keptRow = row;
                        key.keptStanding = standing;
                        key.keptStartedInRange = startedInRange(*descriptor);
                    }
                }
                for (const SharedKey& key : keys) {
                    if (!key.keptStartedInRange) continue;
                    keptRowAtFirstRow.emplace(key.firstRow, key.keptRow);
                    if (!key.firstRowIsSeed) firstRowsOutsideSeeds.push_back(key.firstRow);
                }
            }

            // Each use of the statement text is a new statement when rows outside the seeds join it.
            sqlite::Statement uncached;
            std::optional<CachedStatement> cached;
            sqlite::Statement* range = nullptr;
            const std::string rangeSQL = catalog_started_in::rangeRowsStatement(oneSource, firstRowsOutsideSeeds);
            if (firstRowsOutsideSeeds.empty()) {
                cached.emplace(db, rangeSQL, "prepare visitDescriptorsStartedIn");
                range = &**cached;
            } else {
                runSQLiteStep("prepare visitDescriptorsStartedIn", [&] { uncached = db.prepare(rangeSQL); });
                range = &uncached;
            }
            bindStartedInRange(*range, low, high, sourceID);
            int result = SQLITE_ROW;
            while ((result = range->stepRaw()) == SQLITE_ROW) {
                const std::int64_t row = range->columnInt64(0);
                std::optional<QuotaSessionDescriptor> descriptor;
                if (const auto kept = keptRowAtFirstRow.find(row); kept != keptRowAtFirstRow.end()) {
                    descriptor = fetchRow(kept->second);
                } else if (!sharedRows.contains(row)) {
                    descriptor = fetchRow(row);
                }
                if (descriptor && startedInRange(*descriptor)) visit(std::move(*descriptor));
            }
            if (result != SQLITE_DONE) throw sqliteStepFailure(db, "execute visitDescriptorsStartedIn");
            snapshot.commit();
            return true;
        });
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace brinkvault
