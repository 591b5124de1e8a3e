// The sync bookkeeping of the session catalog store: the changed-since reads of both
// tables, per-device watermarks, the incremental exports and the key listings.

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/Text.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sessions/QuotaSessionCatalogStoreColumns.h"

namespace brinkvault {
namespace catalog_store_sync {
namespace {

// Caller name passed to reportOversizedRow and decodeStoredDescriptor, so a problem reported from
// a descriptor export names this method.
constexpr std::string_view exportCaller = "QuotaSessionCatalogStore.exportIncrementalDescriptors";

// A descriptor row of an export before decoding: decoding waits until the page is
// settled, so rows left for the next page are never decoded. A blob over the row limit
// is not loaded: only its length is kept.
struct StoredDescriptorBlob {
    std::string rowSourceID;
    std::string rowID;
    // Left empty when column 3 is NULL; the export then reports the row as oversized instead of
    // decoding it.
    std::optional<platform::Data> bytes;
    // Taken from column 2; it is the length passed to reportOversizedRow when the blob was not
    // loaded.
    std::int64_t storedLength = 0;
    bool isLZFSE = false;
};

// A page may be far shorter than a caller's limit.
constexpr std::int64_t reservedRowsOfAnExport = 1024;

// Reads the columns of QuotaSessionCatalogStore::storedDescriptorColumns; a NULL blob
// gives nothing, as it never decodes.
std::optional<StoredDescriptorBlob> readStoredDescriptorBlob(const platform::sqlite::Statement& row) {
    // Column 2 is the stored length. A NULL there makes this return nullopt, and the export later
    // skips that entry without reporting it.
    if (row.isNull(2)) return std::nullopt;
    // Columns 0 and 1 are the source and row identifiers. Column 4 marks LZFSE only when it is
    // exactly "lzfse"; NULL or any other text means the bytes are decoded as uncompressed.
    StoredDescriptorBlob blob{row.columnText(0), row.columnText(1), std::nullopt, row.columnInt64(2),
                              !row.isNull(4) && catalog_columns::textView(row, 4) == "lzfse"};
    if (!row.isNull(3)) blob.bytes = row.columnBlob(3);
    return blob;
}

// Maps columns 0–7 in the order of the message SELECTs (source_id, session_id, seq, role, text,
// timestamp, model, token_count). The export's extra updated_at column at index 8 is ignored here.
QuotaSessionCatalogStore::KeyedMessageRow readKeyedMessageRow(const platform::sqlite::Statement& row) {
    return {row.columnText(0),
            row.columnText(1),
            row.columnInt64(2),
            row.columnText(3),
            catalog_columns::optionalText(row, 4),
            catalog_columns::optionalReal(row, 5),
            catalog_columns::optionalText(row, 6),
            row.columnInt64(7)};
}

// Reads an export query (oldest change first, change time in `changeColumn`) into `page`
// and returns the watermark after it. The next export starts strictly after that
// watermark, so a page never ends inside a run of rows sharing one change time: when the
// limit falls inside a run that began after the page's first row, the run is left for
// the next page; when one run fills the page, the whole run is read.
template <typename Entry, typename ReadRow>
double readExportPage(platform::sqlite::Statement& query, int changeColumn, std::int64_t limit, double start,
                      std::vector<Entry>& page, ReadRow&& readRow) {
    // Kept in step with `page`: entry i of each belongs to the same row, so trimming both together
    // drops exactly the trailing run. Requires limit ≥ 1, because back() is read as soon as the
    // size reaches the limit; both exports return early for smaller limits.
    std::vector<double> changeTimes;
    while (query.stepRaw() == SQLITE_ROW) {
        const double changedAt = query.columnDouble(changeColumn);
        // Once the page is full, each further row either ends the page or extends a run that fills
        // the whole page.
        if (std::int64_t(changeTimes.size()) >= limit) {
            // The run at the end of the page is complete, so the page ends here. Example: limit 2,
            // times 1,2,3 gives a page of 1,2 and a watermark of 2.
            if (changedAt != changeTimes.back()) break;
            // The last run started after the first row. It may continue past what was read, so all
            // of it is dropped. Example: limit 3, times 1,2,2,2 keeps only the row at 1, and the
            // watermark is 1, so the next export starts with all three rows at 2.
            if (changeTimes.front() != changeTimes.back()) {
                while (!changeTimes.empty() && changeTimes.back() == changedAt) {
                    changeTimes.pop_back();
                    page.pop_back();
                }
                break;
            }
        }
        // Reached either below the limit or when the whole page is one run. Example: limit 2,
        // times 5,5,5,6 reads all three rows at 5 and stops at 6.
        changeTimes.push_back(changedAt);
        page.push_back(readRow(query));
    }
    // With an empty page the start is returned unchanged. Otherwise the rows are in ascending
    // order, so this is the change time of the last kept row.
    double watermark = start;
    for (const double changedAt : changeTimes) watermark = std::max(watermark, changedAt);
    return watermark;
}

// The device's stored watermark for `tableName`, 0 without a row.
double exportStart(platform::sqlite::Connection& db, const std::string& deviceKey, std::string_view tableName,
                   std::string_view operation) {
    // Only last_sync_at is read; the export starts strictly after it.
    CachedStatement lookup(db,
                           "SELECT last_sync_at, last_row_id\n"
                           "FROM sync_watermarks\n"
                           "WHERE device_key = ? AND table_name = ?",
                           "prepare " + std::string(operation) + " watermark");
    // The device key is trimmed here and in watermark/updateWatermark, so keys that differ only by
    // surrounding whitespace share one row. The table name is bound as given, so a stored row must
    // use exactly "session_descriptors" or "session_messages" to be found.
    lookup->bind(1, std::string_view(platform::trimmed(deviceKey)));
    lookup->bind(2, tableName);
    const int result = lookup->stepRaw();
    if (result == SQLITE_ROW) return lookup->columnDouble(0);
    // A device with no stored row is exported from time 0, which is every row with a positive
    // updated_at.
    if (result == SQLITE_DONE) return 0;
    // Any other step result throws. The calling export catches it and returns an empty export.
    throw lookup.failure("execute " + std::string(operation) + " watermark");
}

// Calls `visit(source, id)` for every descriptor row of the source (all sources when
// absent) whose source and identifier are both non-empty. Throws on a failed prepare.
template <typename Visit>
void visitDescriptorKeys(platform::sqlite::Connection& db, const std::optional<std::string>& sourceID, Visit&& visit) {
    // Both statements are prepared and only one is stepped. A failed prepare of either one throws
    // before any row is visited.
    CachedStatement all(db, "SELECT source_id, id FROM session_descriptors", "prepare descriptor keys");
    CachedStatement filtered(db, "SELECT source_id, id FROM session_descriptors WHERE source_id = ?",
                             "prepare descriptor keys");
    // With a filter, the trimmed source is bound, so " a " matches rows whose source_id is "a".
    platform::sqlite::Statement& query = sourceID ? *filtered : *all;
    if (sourceID) query.bind(1, std::string_view(platform::trimmed(*sourceID)));
    while (query.stepRaw() == SQLITE_ROW) {
        const std::string_view source = catalog_columns::textView(query, 0);
        const std::string_view id = catalog_columns::textView(query, 1);
        // Rows with an empty source or identifier are skipped, so no key of the form "|id" or
        // "source|" is produced.
        if (source.empty() || id.empty()) continue;
        visit(source, id);
    }
}

} // namespace
} // namespace catalog_store_sync

// MARK: Changed since

std::vector<QuotaSessionDescriptor> QuotaSessionCatalogStore::descriptorsSince(platform::Date updatedAfter,
                                                                               std::int64_t limit) const {
    // A limit of zero or less gives an empty result without opening a connection.
    if (limit < 1) return {};
    try {
        return withConnection([&](platform::sqlite::Connection& db) {
            // Newest first. LIMIT counts stored rows, and rows that fail decodeStoredRow are
            // dropped afterwards, so fewer than `limit` descriptors can come back.
            CachedStatement query(db,
                                  "SELECT " + std::string(storedDescriptorColumns) +
                                      "\n"
                                      "FROM session_descriptors\n"
                                      "WHERE updated_at > ?\n"
                                      "ORDER BY updated_at DESC\n"
                                      "LIMIT ?",
                                  "prepare descriptorsSince");
            // The date is compared as seconds since 1970, the same unit as the updated_at column
            // and the watermarks.
            query->bind(1, updatedAfter.timeIntervalSince1970());
            query->bind(2, limit);
            std::vector<QuotaSessionDescriptor> descriptors;
            while (query->stepRaw() == SQLITE_ROW) {
                if (auto descriptor = decodeStoredRow(*query, 0, "QuotaSessionCatalogStore.descriptorsSince")) {
                    descriptors.push_back(std::move(*descriptor));
                }
            }
            return descriptors;
        });
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<QuotaSessionCatalogStore::KeyedMessageRow> QuotaSessionCatalogStore::messagesSince(
    platform::Date updatedAfter, std::int64_t limit) const {
    if (limit < 1) return {};
    try {
        return withConnection([&](platform::sqlite::Connection& db) {
            // Unlike descriptorsSince, this orders oldest first, so a limited result holds the
            // earliest changes after the date.
            CachedStatement query(db,
                                  "SELECT source_id, session_id, seq, role, text, timestamp, model, token_count\n"
                                  "FROM session_messages\n"
                                  "WHERE updated_at > ?\n"
                                  "ORDER BY updated_at ASC\n"
                                  "LIMIT ?",
                                  "prepare messagesSince");
            query->bind(1, updatedAfter.timeIntervalSince1970());
            query->bind(2, limit);
            std::vector<KeyedMessageRow> rows;
            while (query->stepRaw() == SQLITE_ROW) rows.push_back(catalog_store_sync::readKeyedMessageRow(*query));
            return rows;
        });
    } catch (const std::exception&) {
        return {};
    }
}

// MARK: Watermarks

QuotaSessionCatalogStore::Watermark QuotaSessionCatalogStore::watermark(const std::string& deviceKey,
                                                                        const std::string& tableName) const {
    try {
        return withConnection([&](platform::sqlite::Connection& db) {
            CachedStatement query(db,
                                  "SELECT last_sync_at, last_row_id\n"
                                  "FROM sync_watermarks\n"
                                  "WHERE device_key = ? AND table_name = ?",
                                  "prepare watermark");
            query->bind(1, std::string_view(platform::trimmed(deviceKey)));
            query->bind(2, std::string_view(platform::trimmed(tableName)));
            // A missing row and a failed step both give a default Watermark, and so does a caught
            // exception below.
            if (query->stepRaw() != SQLITE_ROW) return Watermark{};
            return Watermark{query->columnDouble(0), query->columnInt64(1)};
        });
    } catch (const std::exception&) {
        return {};
    }
}

// Writes the values the caller supplies as given; it does not compare them with the stored
// watermark, so it can move a watermark backwards.
void QuotaSessionCatalogStore::updateWatermark(const std::string& deviceKey, const std::string& tableName,
                                               double lastSyncAt, std::int64_t lastRowID) const {
    try {
        withConnection([&](platform::sqlite::Connection& db) {
            // INSERT OR REPLACE deletes any existing row that conflicts on a uniqueness constraint
            // of sync_watermarks before inserting, so a repeated call replaces the row rather than
            // adding another.
            CachedStatement update(db,
                                   "INSERT OR REPLACE INTO sync_watermarks (\n"
                                   "    device_key,\n"
                                   "    table_name,\n"
                                   "    last_sync_at,\n"
                                   "    last_row_id\n"
                                   ") VALUES (?, ?, ?, ?)",
                                   "prepare updateWatermark");
            // Trimmed like the lookups, so the row written here is the one watermark and
            // exportStart read back.
            update->bind(1, std::string_view(platform::trimmed(deviceKey)));
            update->bind(2, std::string_view(platform::trimmed(tableName)));
            update->bind(3, lastSyncAt);
            update->bind(4, lastRowID);
            update.execute("execute updateWatermark");
        });
    } catch (const std::exception&) {
        // Bookkeeping only: the next export repeats rows rather than losing any.
    }
}

// MARK: Incremental exports

// The queries carry no LIMIT: the page reads rows until its limit is reached and the run
// of equal change times ends, stepping an index scan that stops where it is left.
QuotaSessionCatalogStore::DescriptorExport QuotaSessionCatalogStore::exportIncrementalDescriptors(
    const std::string& deviceKey, std::int64_t limit) const {
    if (limit < 1) return {};
    try {
        return withConnection([&](platform::sqlite::Connection& db) {
            // This export reads the stored watermark but does not store newWatermarkDate; a later
            // updateWatermark call is what advances the device.
            const double start =
                catalog_store_sync::exportStart(db, deviceKey, "session_descriptors", "exportIncrementalDescriptors");
            // updated_at is appended after storedDescriptorColumns, at index 5, which is the
            // change column passed to readExportPage.
            CachedStatement query(db,
                                  "SELECT " + std::string(storedDescriptorColumns) +
                                      ", updated_at\n"
                                      "FROM session_descriptors\n"
                                      "WHERE updated_at > ?\n"
                                      "ORDER BY updated_at ASC",
                                  "prepare exportIncrementalDescriptors");
            query->bind(1, start);
            std::vector<std::optional<catalog_store_sync::StoredDescriptorBlob>> blobs;
            // The reserve is capped at 1024 entries, so a very large limit does not allocate ahead
            // of the rows that actually arrive.
            blobs.reserve(std::size_t(std::min(limit, catalog_store_sync::reservedRowsOfAnExport)));
            DescriptorExport result;
            // Entries for NULL-length rows are nullopt but still take a slot in the page, so the
            // run trimming counts them like any other row.
            result.newWatermarkDate = catalog_store_sync::readExportPage(
                *query, 5, limit, start, blobs, catalog_store_sync::readStoredDescriptorBlob);
            // The watermark already covers every row in the page. Rows skipped or failing to
            // decode below are not offered again by an export that starts after that watermark.
            result.descriptors.reserve(blobs.size());
            for (const auto& blob : blobs) {
                if (!blob) continue;
                // The row limit kept the blob from loading. It is reported with its stored length
                // and omitted from the export.
                if (!blob->bytes) {
                    reportOversizedRow(catalog_store_sync::exportCaller, blob->rowSourceID, blob->rowID,
                                       blob->storedLength, "stored_size");
                    continue;
                }
                // A descriptor that fails to decode is dropped without stopping the loop.
                if (auto descriptor = decodeStoredDescriptor(*blob->bytes, blob->isLZFSE, blob->rowSourceID,
                                                             blob->rowID, catalog_store_sync::exportCaller)) {
                    result.descriptors.push_back(std::move(*descriptor));
                }
            }
            return result;
        });
    } catch (const std::exception&) {
        return {};
    }
}

QuotaSessionCatalogStore::MessageExport QuotaSessionCatalogStore::exportIncrementalMessages(
    const std::string& deviceKey, std::int64_t limit) const {
    if (limit < 1) return {};
    try {
        return withConnection([&](platform::sqlite::Connection& db) {
            const double start =
                catalog_store_sync::exportStart(db, deviceKey, "session_messages", "exportIncrementalMessages");
            // updated_at is read as column 8, after the eight columns that readKeyedMessageRow
            // maps.
            CachedStatement query(
                db,
                "SELECT source_id, session_id, seq, role, text, timestamp, model, token_count, updated_at\n"
                "FROM session_messages\n"
                "WHERE updated_at > ?\n"
                "ORDER BY updated_at ASC",
                "prepare exportIncrementalMessages");
            query->bind(1, start);
            MessageExport result;
            result.messages.reserve(std::size_t(std::min(limit, catalog_store_sync::reservedRowsOfAnExport)));
            // Messages are read straight into the result, since they need no decoding pass after
            // the page settles.
            result.newWatermarkDate = catalog_store_sync::readExportPage(*query, 8, limit, start, result.messages,
                                                                         catalog_store_sync::readKeyedMessageRow);
            return result;
        });
    } catch (const std::exception&) {
        return {};
    }
}

// MARK: Key listings

std::set<std::string> QuotaSessionCatalogStore::loadDescriptorRowIDs(const std::optional<std::string>& sourceID) const {
    try {
        return withConnection([&](platform::sqlite::Connection& db) {
            std::set<std::string> rowIDs;
            catalog_store_sync::visitDescriptorKeys(db, sourceID, [&](std::string_view source, std::string_view id) {
                // Builds "source|id", the same form as QuotaSessionDescriptor::rowID. The set
                // removes duplicates and sorts the keys.
                rowIDs.insert(std::string(source).append("|").append(id));
            });
            return rowIDs;
        });
    } catch (const std::exception&) {
        return {};
    }
}

// Unlike loadDescriptorRowIDs, this keeps the rows in the order SQLite returns them and does not
// remove duplicates.
std::vector<QuotaSessionCatalogStore::DescriptorSessionKey> QuotaSessionCatalogStore::loadDescriptorSessionKeys(
    const std::optional<std::string>& sourceID) const {
    try {
        return withConnection([&](platform::sqlite::Connection& db) {
            std::vector<DescriptorSessionKey> keys;
            catalog_store_sync::visitDescriptorKeys(db, sourceID, [&](std::string_view source, std::string_view id) {
                keys.push_back({std::string(source), std::string(id)});
            });
            return keys;
        });
    } catch (const std::exception&) {
        return {};
    }
}

std::set<std::string> QuotaSessionCatalogStore::loadMessageSessionIDs(
    const std::optional<std::string>& sourceID) const {
    try {
        return withConnection([&](platform::sqlite::Connection& db) {
            // Without a filter, DISTINCT runs over session_id alone, so sessions with the same ID
            // in different sources appear once.
            CachedStatement all(db, "SELECT DISTINCT session_id FROM session_messages",
                                "prepare loadMessageSessionIDs");
            CachedStatement filtered(db, "SELECT DISTINCT session_id FROM session_messages WHERE source_id = ?",
                                     "prepare loadMessageSessionIDs");
            platform::sqlite::Statement& query = sourceID ? *filtered : *all;
            // The trimmed source is bound, as in visitDescriptorKeys.
            if (sourceID) query.bind(1, std::string_view(platform::trimmed(*sourceID)));
            std::set<std::string> sessionIDs;
            while (query.stepRaw() == SQLITE_ROW) {
                std::string sessionID = query.columnText(0);
                // Empty session IDs are skipped; the set also sorts the result.
                if (!sessionID.empty()) sessionIDs.insert(std::move(sessionID));
            }
            return sessionIDs;
        });
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace brinkvault
