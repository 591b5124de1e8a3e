#pragma once
// The session catalog database "quota-session-catalog.sqlite" in the app-group
// container: one row per source and session holding the whole descriptor as an LZFSE
// blob, the messages of sessions and per-device sync watermarks. Writes throw
// QuotaSessionCatalogStoreError; reads return an empty result on any failure.
// Copies of a store share one connection and its lock, so a store may be used from
// several threads; separately created stores and other programs open their own
// connections to the same file and are ordered by SQLite's locking.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "persistence/SQLiteConnectionHolder.h"
#include "platform/Calendar.h"
#include "platform/JSON.h"
#include "sessions/QuotaSameAccountSyncV2SessionCatalogDiagnosticsProviding.h"
#include "sessions/QuotaSameAccountSyncV2SessionCatalogImporting.h"
#include "sessions/QuotaSessionCatalogStorageSummary.h"
#include "sessions/QuotaSessionCatalogStoreError.h"
#include "sessions/QuotaSessionDescriptor.h"

namespace brinkvault {

class QuotaSessionCatalogStore : public QuotaSameAccountSyncV2SessionCatalogImporting,
                                 public QuotaSameAccountSyncV2SessionCatalogDiagnosticsProviding {
public:
    static constexpr std::string_view defaultFilename = "quota-session-catalog.sqlite";

    // One stored message of a session. Times are seconds since 1970.
    struct MessageRow {
        std::int64_t seq = 0; // position of the message in its session
        std::string role;
        std::optional<std::string> text;
        std::optional<double> timestamp;
        std::optional<std::string> model;
        std::int64_t tokenCount = 0;

        bool operator==(const MessageRow&) const = default;
    };

    // A message row with the source and session it belongs to.
    struct KeyedMessageRow {
        std::string sourceID;
        std::string sessionID;
        std::int64_t seq = 0;
        std::string role;
        std::optional<std::string> text;
        std::optional<double> timestamp;
        std::optional<std::string> model;
        std::int64_t tokenCount = 0;

        bool operator==(const KeyedMessageRow&) const = default;
    };

    // What updateWatermark last stored for a device key and table name.
    struct Watermark {
        double lastSyncAt = 0; // seconds since 1970
        std::int64_t lastRowID = 0;

        bool operator==(const Watermark&) const = default;
    };

    // A page of changes, oldest first, and the watermark that follows it (seconds since
    // 1970). The store never records it: the component that delivers the page does.
    struct DescriptorExport {
        std::vector<QuotaSessionDescriptor> descriptors;
        double newWatermarkDate = 0;
    };
    struct MessageExport {
        std::vector<KeyedMessageRow> messages;
        double newWatermarkDate = 0;

        bool operator==(const MessageExport&) const = default;
    };

    struct DescriptorSessionKey {
        std::string sourceID;
        std::string sessionID;

        bool operator==(const DescriptorSessionKey&) const = default;
    };

    // Session key "source|session" (as stored, untrimmed) → bucket start → message count.
    using MessageBucketMap = std::map<std::string, std::map<platform::Date, std::int64_t>>;

    // The most that one stored descriptor row may hold, as stored and once decompressed (a
    // descriptor is about 1.5 KB); a larger row is skipped, with an observation naming it.
    static constexpr std::size_t descriptorRowByteLimit = 1024 * 1024;
    // The select list that decodeStoredRow reads, with the limit written in.
    static constexpr std::string_view storedDescriptorColumns =
        "source_id, id, length(descriptor_data), "
        "CASE WHEN length(descriptor_data) <= 1048576 THEN descriptor_data END, descriptor_encoding";

    // Opens nothing and cannot fail. With `baseURL` the file lives in that folder.
    explicit QuotaSessionCatalogStore(QuotaSyncConfiguration configuration,
                                      std::optional<std::filesystem::path> baseURL = std::nullopt);

    // The process's coders of stored blobs: every setting at its default, so dates are
    // seconds since 2001 and equal descriptors give equal bytes.
    static const platform::JSONEncoder& jsonEncoder();
    static const platform::JSONDecoder& jsonDecoder();

    // The app-group container, else this device's private temporary folder, with the
    // file name. Never fails; the store's own operations never use the fallback.
    static std::filesystem::path databaseURL(const QuotaSyncConfiguration& configuration);
    // The folder given at creation, else the app-group container, with the file name.
    // Throws missingAppGroupContainer when there is neither.
    std::filesystem::path databaseURL() const;

    // Runs `body` with the open, set-up connection under the store's lock. The location
    // is resolved and its folder created on every call, before the lock is taken. The
    // lock is not recursive: `body` must not call another operation of this store.
    // Throws QuotaSessionCatalogStoreError, the file system's error, or what `body` throws.
    template <typename Body>
    auto withConnection(Body&& body) const;

    // BEGIN IMMEDIATE, `body`, COMMIT; rolled back when `body` or the commit fails.
    // `label` names the operation in "begin <label>: …" and "commit <label>: …".
    template <typename Body>
    static void inTransaction(platform::sqlite::Connection& db, std::string_view label, Body&& body);

    // Whether a catalog table has the column. Only "session_descriptors" and
    // "session_messages" are accepted, since the table name is part of the statement.
    static bool columnExists(platform::sqlite::Connection& db, std::string_view table, std::string_view column);

    // Truncating WAL checkpoint; opens the database when needed. Reports nothing.
    void walCheckpoint() const;

    // MARK: Writes (all or nothing; throw QuotaSessionCatalogStoreError)

    void upsert(const QuotaSessionDescriptor& descriptor, const std::string& sourceID) const;
    // An empty list touches nothing, not even the file. Descriptors with a blank id are
    // skipped. A descriptor whose own source is blank is written under `sourceID`.
    void upsertBatch(const std::vector<QuotaSessionDescriptor>& descriptors,
                     const std::string& sourceID) const override;
    // Writes the descriptors and deletes every other row of the source; an empty list
    // deletes them all. A blank source touches nothing.
    void replaceDescriptorsForSource(const std::string& sourceID,
                                     const std::vector<QuotaSessionDescriptor>& descriptors) const override;

    // MARK: Reads (an absent source means all sources; never throw)

    // Latest end first (rows equal in end and change time: by rowid across sources, by id
    // within one). A row that cannot be decompressed or decoded, or that is over
    // descriptorRowByteLimit, is left out, so a page may be shorter than `limit` while more
    // rows follow.
    std::vector<QuotaSessionDescriptor> loadDescriptors(const std::optional<std::string>& sourceID,
                                                        std::int64_t limit, std::int64_t offset) const;
    // Every descriptor, read as one page sized by a count taken just before (two uses of
    // the connection), with duplicates folded.
    std::vector<QuotaSessionDescriptor> loadAllDescriptors(const std::optional<std::string>& sourceID) const;
    // The descriptors of loadAllDescriptors(sourceID) whose startedAt lies in [from, to), in
    // the same order and with duplicates folded the same way, handed to `visit` one at a
    // time (it must not call back into this store). Reads only the rows whose started_at
    // column lies in that range or is not a number (NULL, text or a blob; index
    // idx_sd_started), plus the other rows of the same session id, trimmed and in any ASCII
    // case (index idx_sd_folded_id); the blobs, not the columns, say where each of them
    // starts and which copies fold. Its cost follows the rows of the range and the rows
    // without a numeric start, not the size of the catalog. A row whose started_at column
    // is a number outside the range is read only as a copy of a session that has a row read
    // for the range. One read transaction. Returns false on any failure, after which the
    // caller must discard what `visit` was given: like loadAllDescriptors, a failed read
    // counts as an empty catalog.
    bool visitDescriptorsStartedIn(const std::optional<std::string>& sourceID, platform::Date from,
                                   platform::Date to,
                                   const std::function<void(QuotaSessionDescriptor&&)>& visit) const;
    std::int64_t totalCount(const std::optional<std::string>& sourceID) const;
    std::map<std::string, std::int64_t> descriptorCountsBySourceID() const override;
    std::optional<platform::Date> latestDescriptorUpdatedAt(const std::optional<std::string>& sourceID) const override;
    std::int64_t countSessionMessages(const std::optional<std::string>& sourceID) const;
    std::int64_t countDistinctMessageSessions() const;
    std::int64_t countOrphanedMessageSessions() const;
    QuotaSessionCatalogStorageSummary storageSummary(const std::optional<std::string>& sourceID) const;

    // MARK: Changes and incremental export (never throw)

    // Newest change first.
    std::vector<QuotaSessionDescriptor> descriptorsSince(platform::Date updatedAfter, std::int64_t limit) const;
    // Oldest change first.
    std::vector<KeyedMessageRow> messagesSince(platform::Date updatedAfter, std::int64_t limit) const;
    // (0, 0) for a pair never recorded.
    Watermark watermark(const std::string& deviceKey, const std::string& tableName) const;
    // A failure is dropped and leaves the table as it was.
    void updateWatermark(const std::string& deviceKey, const std::string& tableName, double lastSyncAt,
                         std::int64_t lastRowID) const;
    // The changes after the device's stored watermark, oldest first, about `limit` of them:
    // a page never ends inside a run of rows sharing one change time, since the next
    // export starts strictly after the watermark. Such a run is left for the next page, or
    // returned whole when it alone fills the page. Rows that cannot be decoded are left
    // out but still move the watermark. Neither export writes the watermark.
    DescriptorExport exportIncrementalDescriptors(const std::string& deviceKey, std::int64_t limit) const;
    MessageExport exportIncrementalMessages(const std::string& deviceKey, std::int64_t limit) const;

    // MARK: Messages

    // In seq order; empty for a limit below 1 or an offset below 0.
    std::vector<MessageRow> loadMessages(const std::string& sourceID, const std::string& sessionID,
                                         std::int64_t limit, std::int64_t offset) const;
    std::int64_t messageCount(const std::string& sourceID, const std::string& sessionID) const;
    // Messages at or after `since` per session and local day (start of day) or local hour
    // of `calendar`. A present source, even a blank one, filters on its trimmed text.
    // Messages timed at or before 1970 never count.
    MessageBucketMap messageDayBuckets(platform::Date since, const std::optional<std::string>& sourceID,
                                       const platform::Calendar& calendar) const;
    MessageBucketMap messageHourBuckets(platform::Date since, const std::optional<std::string>& sourceID,
                                        const platform::Calendar& calendar) const;

    // Replaces every message of one session in one transaction. A row whose content is
    // unchanged keeps its insertion and change times; every other row gets now plus one
    // stagger step per row inserted before it. Rows with a blank role are dropped. A blank
    // source or session touches nothing. Throws QuotaSessionCatalogStoreError.
    void replaceMessagesForSession(const std::string& sourceID, const std::string& sessionID,
                                   const std::vector<MessageRow>& rows) const;
    // All or nothing. Throws QuotaSessionCatalogStoreError.
    void removeMessagesForSessions(const std::string& sourceID, const std::set<std::string>& sessionIDs) const;

    // MARK: Bulk removals (throw QuotaSessionCatalogStoreError)

    // Row identifiers "source|session", split at the first bar and used untrimmed; one
    // without a bar or with an empty part is ignored. Not one transaction: deletions made
    // before a failing one stay. Message rows are not touched.
    void removeDescriptors(const std::vector<std::string>& ids) const;
    void clearDescriptors() const;
    void clearMessages() const;
    void clearAllWatermarks() const;
    // Empties the three tables, all or nothing.
    void clearAll() const;
    // Rows that ended (descriptors) or were sent (messages) more than `days` days before
    // now; days below 0 count as 0; rows without that time stay. The rows go in chunks,
    // each committed by itself, so other writers wait for one chunk, never for the whole
    // trim; a failure keeps the chunks already removed (running the trim again finishes it).
    void trimDescriptorsOlderThan(std::int64_t days) const;
    void trimMessagesOlderThan(std::int64_t days) const;

    // MARK: Key listings (never throw; an absent source means all sources)

    std::set<std::string> loadDescriptorRowIDs(const std::optional<std::string>& sourceID) const;
    // In SQLite's row order.
    std::vector<DescriptorSessionKey> loadDescriptorSessionKeys(const std::optional<std::string>& sourceID) const;
    std::set<std::string> loadMessageSessionIDs(const std::optional<std::string>& sourceID) const;

    // One descriptor per provider and session identifier (the source is no part of the
    // key): the latest by end, transcript change or start time; on a tie the one with
    // more messages or more tokens. Keys keep the position where they first appeared.
    static std::vector<QuotaSessionDescriptor> dedupedDescriptors(std::vector<QuotaSessionDescriptor> descriptors);

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    const std::optional<std::filesystem::path>& baseURLOverride() const { return baseURLOverride_; }
    const std::shared_ptr<SQLiteConnectionHolder>& connectionHolder() const { return connectionHolder_; }

private:
    // A stored message row as replaceMessagesForSession compares it with its input.
    struct PersistedSessionMessageRow {
        std::int64_t seq = 0;
        std::string role;
        std::optional<std::string> text;
        std::optional<double> timestamp;
        std::optional<std::string> model;
        std::int64_t tokenCount = 0;
        double insertedAt = 0;
        double updatedAt = 0;
    };

    // The stored rows of one session by seq, inside the caller's transaction.
    static std::unordered_map<std::int64_t, PersistedSessionMessageRow> loadPersistedMessageRows(
        platform::sqlite::Connection& db, const std::string& trimmedSourceID, const std::string& trimmedSessionID);
    static bool hasSameContent(const PersistedSessionMessageRow& stored, const MessageRow& row,
                               const std::string& trimmedRole);

    // The descriptor of a stored blob, or nothing when it cannot be decompressed or decoded,
    // or when it is larger than descriptorRowByteLimit, stored or decompressed: then the
    // row, named by `rowSourceID` and `rowID`, is reported with a "store_quarantined"
    // observation (store "session_descriptors") and skipped like any undecodable row.
    std::optional<QuotaSessionDescriptor> decodeStoredDescriptor(const platform::Data& bytes, bool isLZFSE,
                                                                 std::string_view rowSourceID,
                                                                 std::string_view rowID,
                                                                 std::string_view caller) const;
    // The "store_quarantined" observation of a row over descriptorRowByteLimit.
    void reportOversizedRow(std::string_view caller, std::string_view rowSourceID, std::string_view rowID,
                            std::int64_t bytes, std::string_view reason) const;
    // The descriptor of a row read by a statement whose columns, from `first` on, are
    // storedDescriptorColumns: source_id, id, the blob's length, the blob when within the
    // limit (else NULL, so an oversized blob is never loaded) and the encoding.
    std::optional<QuotaSessionDescriptor> decodeStoredRow(const platform::sqlite::Statement& row, int first,
                                                          std::string_view caller) const;

    enum class BucketKind { day, hour };
    MessageBucketMap messageBuckets(platform::Date since, const std::optional<std::string>& sourceID,
                                    const platform::Calendar& calendar, BucketKind kind) const;
    // Deletes the rows of `table` whose `timeColumn` is before the cutoff, in chunks.
    void trimOlderThan(std::string_view table, std::string_view timeColumn, std::string_view operation,
                       std::int64_t days) const;

    // A page, with room reserved for `expectedRows` descriptors.
    std::vector<QuotaSessionDescriptor> loadPage(const std::optional<std::string>& sourceID, std::int64_t limit,
                                                 std::int64_t offset, std::int64_t expectedRows) const;

    QuotaSyncConfiguration configuration_;
    std::shared_ptr<SQLiteConnectionHolder> connectionHolder_;
    std::optional<std::filesystem::path> baseURLOverride_;
};

template <typename Body>
auto QuotaSessionCatalogStore::withConnection(Body&& body) const {
    const std::filesystem::path location = databaseURL();
    ensureParentDirectory(location);
    try {
        return connectionHolder_->withDatabase(location, std::forward<Body>(body));
    } catch (const SQLiteStepFailure& failure) {
        throw QuotaSessionCatalogStoreError::sqliteFailure(failure.message());
    }
}

template <typename Body>
void QuotaSessionCatalogStore::inTransaction(platform::sqlite::Connection& db, std::string_view label, Body&& body) {
    SQLiteWriteTransaction transaction(db, label);
    body();
    transaction.commit();
}

} // namespace brinkvault
