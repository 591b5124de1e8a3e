#pragma once
// The notify inbox: every notify message that reached or left this device, once per
// envelope id, in "quota-notify-inbox.sqlite" in the app-group container (else the device
// home's private temporary folder), newest first.
// A copyable value: copies share one connection pool (a write and a read connection, each
// under its own lock) and one page cache; separately made stores share only the file.
// Any thread may use a store. Reads never fail (a failure reads as empty); writes throw
// QuotaNotifyInboxStoreError. Every change is announced, debounced by 0.12 s for the whole
// process, with "quota.notify.inbox.did_change" and then "quota.notify.archive.did_change"
// on the main queue.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "notify/QuotaNotifyArchiveEntry.h"
#include "notify/QuotaNotifyInbox.h"
#include "notify/QuotaNotifyInboxStoreError.h"
#include "notify/QuotaNotifyThreadSummary.h"
#include "notify/QuotaSameAccountSyncV2NotifyEventImporting.h"
#include "platform/JSON.h"

namespace brinkvault {

class NotifyInboxConnectionPool;
class NotifyInboxPageCache;

// "quota.notify.inbox.did_change".
inline constexpr std::string_view quotaNotifyInboxDidChange = "quota.notify.inbox.did_change";

// A keyset position: the creation time and id of the last entry of the previous page.
struct QuotaNotifyInboxCursor {
    platform::Date createdAt;
    std::string envelopeID;
};

class QuotaNotifyInboxStore : public QuotaSameAccountSyncV2NotifyEventImporting,
                              public QuotaSameAccountSyncV2NotifyEventDiagnosticsProviding {
public:
    static constexpr std::string_view defaultFilename = "quota-notify-inbox.sqlite";
    // Rows older than this (by creation time) go after every upsert.
    static constexpr double retentionInterval = 604800;

    // Never fails: opens the file and brings its schema to the current version now when
    // it can; otherwise the next operation tries again.
    explicit QuotaNotifyInboxStore(QuotaSyncConfiguration configuration,
                                   std::optional<std::filesystem::path> databaseURL = std::nullopt);

    // The app-group container's file, else the device home's private temporary folder's.
    static std::filesystem::path defaultDatabaseURL(const QuotaSyncConfiguration& configuration);

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    const std::filesystem::path& databaseURL() const;

    // Merges with the stored row of the envelope's id (channels united and sorted, the
    // archive time never moving backwards, token and record name kept unless given),
    // writes it, and starts a background trim of old rows. Throws sqliteFailure.
    QuotaNotifyArchiveEntry upsert(const QuotaNotifyEnvelope& envelope, QuotaNotifyArchiveOrigin origin,
                                   const std::vector<std::string>& deliveredVia,
                                   const std::optional<std::string>& pairingToken = std::nullopt,
                                   const std::optional<std::string>& mailboxRecordName = std::nullopt) override;

    // Newest first (creation time, then id, both descending). A limit below 1 gives none
    // and touches nothing; an offset below 0 counts as 0. The first page is answered from
    // memory while the file is unchanged.
    std::vector<QuotaNotifyArchiveEntry> loadPage(std::int64_t offset, std::int64_t limit) const;
    // The rows strictly after the cursor; without one, the first page.
    std::vector<QuotaNotifyArchiveEntry> loadPage(const std::optional<QuotaNotifyInboxCursor>& before,
                                                  std::int64_t limit) const;
    std::vector<QuotaNotifyArchiveEntry> loadAllEntries() const;
    std::int64_t totalCount() const;
    std::int64_t notifyEventCount() const override { return totalCount(); }
    bool contains(const std::string& envelopeID) const;
    // As stored, untrimmed.
    std::set<std::string> knownEnvelopeIDs() const;
    // The thread's ids, newest first; the thread is found in memory by the archive builder.
    std::vector<std::string> envelopeIDs(const std::string& threadID, QuotaNotifyArchiveGrouping grouping) const;
    // By the stored (inferred) category, newest first.
    std::vector<std::string> envelopeIDs(QuotaNotifyMessageCategory matchingCategory) const;
    // Version 1, the first 100 entries, no mutations.
    QuotaNotifyInbox load() const;

    void deleteMessage(const std::string& envelopeID);
    // Duplicates are bound once; all ids go into one statement.
    std::int64_t deleteMessages(const std::vector<std::string>& envelopeIDs);
    // Reads the thread, then deletes its ids: rows added in between stay.
    void deleteThread(const std::string& threadID, QuotaNotifyArchiveGrouping grouping);
    std::int64_t deleteMessages(QuotaNotifyMessageCategory matchingCategory);
    // The removed ids; announces a change even when the table was empty.
    std::vector<std::string> clear();
    // Removes rows created more than `olderThan` seconds before now; a row at the cutoff stays.
    std::int64_t trimOldEntries(double olderThan);
    // A truncating checkpoint when the write connection is open; opens nothing.
    void walCheckpoint();

    // The SQLite version test of clear(), replaceable by tests (nullptr restores it).
    static void setSQLiteVersionNumberForTesting(int (*versionNumber)());
    // Waits until the change-notice queue and the trim queue have run what is due.
    static void drainBackgroundWorkForTesting();

private:
    struct Shared;

    template <typename Body>
    auto withWrite(Body&& body) const;
    std::vector<QuotaNotifyArchiveEntry> readEntries(std::string_view sql, std::int64_t first, std::int64_t second,
                                                     int parameterCount) const;
    std::vector<QuotaNotifyArchiveEntry> firstPage(std::int64_t limit) const;
    std::int64_t deleteByText(std::string_view sql, const std::string& value, std::string_view stepText);
    void didChange() const;
    void scheduleTrim() const;

    QuotaSyncConfiguration configuration_;
    platform::JSONEncoder writeEncoder_;
    platform::JSONDecoder writeDecoder_;
    platform::JSONDecoder readDecoder_;
    std::shared_ptr<Shared> shared_;
};

// Schedules the debounced change notice: a burst of calls from any store of the process
// gives one pair of notices 0.12 s (by Clock) after the last call.
void postInboxDidChange();

} // namespace brinkvault
