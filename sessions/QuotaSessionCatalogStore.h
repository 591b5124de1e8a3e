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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "persistence/SQLiteConnectionHolder.h"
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

    // Latest end first. A row that cannot be decompressed or decoded is left out, so a
    // page may be shorter than `limit` while more rows follow.
    std::vector<QuotaSessionDescriptor> loadDescriptors(const std::optional<std::string>& sourceID,
                                                        std::int64_t limit, std::int64_t offset) const;
    // Every descriptor, read as one page sized by a count taken just before (two uses of
    // the connection), with duplicates folded.
    std::vector<QuotaSessionDescriptor> loadAllDescriptors(const std::optional<std::string>& sourceID) const;
    std::int64_t totalCount(const std::optional<std::string>& sourceID) const;
    std::map<std::string, std::int64_t> descriptorCountsBySourceID() const override;
    std::optional<platform::Date> latestDescriptorUpdatedAt(const std::optional<std::string>& sourceID) const override;
    std::int64_t countSessionMessages(const std::optional<std::string>& sourceID) const;
    std::int64_t countDistinctMessageSessions() const;
    std::int64_t countOrphanedMessageSessions() const;
    QuotaSessionCatalogStorageSummary storageSummary(const std::optional<std::string>& sourceID) const;

    // One descriptor per provider and session identifier (the source is no part of the
    // key): the latest by end, transcript change or start time; on a tie the one with
    // more messages or more tokens. Keys keep the position where they first appeared.
    static std::vector<QuotaSessionDescriptor> dedupedDescriptors(std::vector<QuotaSessionDescriptor> descriptors);

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    const std::optional<std::filesystem::path>& baseURLOverride() const { return baseURLOverride_; }
    const std::shared_ptr<SQLiteConnectionHolder>& connectionHolder() const { return connectionHolder_; }

private:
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
