#pragma once
// The history of the snapshots seen on this device, a row for each source and second,
// in "quota-history.sqlite" in the app-group container (else Application Support).
// All copies of a store use a single connection and each call holds its lock, so any
// thread may call it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/QuotaSnapshot.h"
#include "core/QuotaSyncConfiguration.h"
#include "persistence/QuotaHistoryStoreError.h"
#include "persistence/QuotaHistoryTimeline.h"
#include "persistence/SQLiteConnectionHolder.h"
#include "platform/JSON.h"

namespace brinkvault {

class QuotaHistoryStore {
public:
    static constexpr std::string_view defaultHistoryFilename = "quota-history.sqlite";

    // Read at every operation: appGroupID locates the file, cloudKitContainerID names
    // the container of the one-time legacy copy. An open connection is kept whatever a
    // later change says.
    QuotaSyncConfiguration configuration;

    // Touches no file.
    explicit QuotaHistoryStore(QuotaSyncConfiguration configuration);

    // The app-group container, else Application Support, with "quota-history.sqlite".
    // Never fails.
    static std::filesystem::path databaseURL(const QuotaSyncConfiguration& configuration);
    // databaseURL for this store, after the one-time legacy copy from iCloud.
    std::filesystem::path historyURL() const;

    // Every readable row, oldest first. Unreadable rows are skipped, never deleted.
    // Throws QuotaHistoryStoreError, or the file system's error for the folder.
    QuotaHistoryTimeline loadTimeline() const;
    QuotaHistoryTimeline loadTimelineOrEmpty() const;
    // Rows generated at or after now minus `days` days (a negative count is 0).
    QuotaHistoryTimeline loadTimeline(std::int64_t days) const;
    // The newest snapshot of loadTimelineOrEmpty(); never fails.
    std::optional<QuotaSnapshot> latestSnapshot() const;

    // Stores the snapshot (a snapshot of the same source and second replaces the row),
    // then, for a retention of 0 or more days, deletes the rows of every source generated
    // more than that many days before the snapshot itself (not before now). Returns the
    // whole history read back; throws the read's failure even though the row is written.
    // Also throws the encoder's error.
    QuotaHistoryTimeline append(const QuotaSnapshot& snapshot, std::int64_t retentionDays) const;
    // Stores every snapshot of the timeline, oldest first; other rows stay.
    void saveTimeline(const QuotaHistoryTimeline& timeline) const;
    // Deletes the rows stored under exactly `sourceID` (untrimmed; "" holds the snapshots
    // without a source) and returns the history read back, empty when that read fails.
    QuotaHistoryTimeline removeSnapshots(const std::string& sourceID) const;
    // Deletes rows generated before now minus `days` days (a negative count is 0).
    void trimOlderThan(std::int64_t days) const;
    // Deletes every row; returns how many there were.
    std::int64_t clear() const;
    // Checkpoints and truncates the write-ahead log; creates the database when missing.
    // Never fails.
    void walCheckpoint() const;

    const std::shared_ptr<SQLiteConnectionHolder>& connectionHolder() const { return connectionHolder_; }

private:
    template <typename Body>
    auto withDatabase(Body&& body) const;

    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
    std::shared_ptr<SQLiteConnectionHolder> connectionHolder_;
};

} // namespace brinkvault
