#pragma once
// Keeps, in "quota-same-account-sync-v2-push-outbox.json" in the app-group container (or
// a given base directory), what the same-account push still owes the private zone: at
// most one entry per epoch and source, a summary of the last push and the pushed record
// signatures. Caches nothing: every operation goes to the file.
// Threading: any thread. save, clear and the four record operations are one step each
// under a process-wide mutex and an exclusive flock on "<file>.lock", so no thread or
// process loses another's change. load() takes no lock (files are replaced atomically).
// Every successful write posts didUpdateNotification on the default NotificationCenter
// from the writing thread, after the write and outside the locks; clear() posts nothing.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Date.h"
#include "platform/FileManager.h"
#include "platform/JSON.h"
#include "sync/same_account/QuotaSameAccountSyncV2LedgerFile.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushOutboxState.h"
#include "sync/same_account/QuotaSameAccountSyncV2PushReport.h"

namespace brinkvault {

class QuotaSameAccountSyncV2PushOutboxStore {
public:
    using State = QuotaSameAccountSyncV2PushOutboxState;
    using Entry = QuotaSameAccountSyncV2PushOutboxEntry;

    static constexpr const char* defaultFilename = "quota-same-account-sync-v2-push-outbox.json";
    static constexpr const char* didUpdateNotification = "QuotaSameAccountSyncV2PushOutboxDidUpdate";
    // The "store" detail of this store's observations.
    static constexpr const char* storeLabel = "push_outbox";

    explicit QuotaSameAccountSyncV2PushOutboxStore(
        QuotaSyncConfiguration configuration,
        std::shared_ptr<platform::FileManager> fileManager = platform::FileManager::defaultManager(),
        std::optional<std::filesystem::path> baseURL = std::nullopt);

    // Throws QuotaSnapshotStoreError::missingAppGroupContainer without a base directory
    // or container.
    std::filesystem::path stateURL() const;

    // The file's state as stored (schema and zone unchecked); the empty state, updated
    // now, when there is no container or file or it does not decode. Never throws.
    QuotaSameAccountSyncV2PushOutboxState load() const;

    // Writes `state` as it is. Throws the location, directory, read (a file present but
    // unreadable is never overwritten), encoding or write error; the file then keeps its
    // content and nothing is posted.
    void save(const QuotaSameAccountSyncV2PushOutboxState& state);

    // A failed content push of the source (normalised) under `syncEpoch`: merges into its
    // entry (flags or'ed, tombstone identifiers united, counts maxed, one more attempt;
    // a pending removal ends) or adds one. Entries of other epochs are dropped; the list
    // is sorted by source, then creation time. Returns the state as written.
    QuotaSameAccountSyncV2PushOutboxState recordFailure(
        const std::string& syncEpoch, const std::string& sourceID, const std::optional<std::string>& sourceName,
        std::int64_t descriptorCount, const std::vector<std::string>& descriptorTombstoneIDs,
        std::int64_t transcriptBundleCount, bool includesSnapshot, bool includesSessionDescriptors,
        bool includesTranscriptBundles, const std::exception& error, platform::Date now);

    // A failed removal of the whole source: its entry becomes a pending removal and
    // nothing else (content flags, identifiers and counts dropped). Sorted as above.
    QuotaSameAccountSyncV2PushOutboxState recordSourceRemovalFailure(const std::string& syncEpoch,
                                                                     const std::string& sourceID,
                                                                     const std::optional<std::string>& sourceName,
                                                                     const std::exception& error,
                                                                     platform::Date now);

    // A successful push (epoch and source taken from the report as they are): sets the
    // summary, merges the signatures (never removing one), clears the named work of the
    // source's entry and drops the entry when nothing is left. The failure stamps go
    // when no entry is left at all. With `clearedDescriptorTombstoneIDs`, clearing the
    // tombstones removes only those identifiers from the entry.
    QuotaSameAccountSyncV2PushOutboxState recordSuccess(
        const QuotaSameAccountSyncV2PushReport& report, bool clearedSnapshot, bool clearedSessionDescriptors,
        bool clearedDescriptorTombstones, bool clearedTranscriptBundles,
        const std::optional<std::map<std::string, std::string>>& updatedRecordSignatures, platform::Date now,
        const std::optional<std::vector<std::string>>& clearedDescriptorTombstoneIDs = std::nullopt);

    // A successful removal: the source's entries go with every other epoch's; the
    // summary counts the saved records as source-device records.
    QuotaSameAccountSyncV2PushOutboxState recordSourceRemovalSuccess(const std::string& syncEpoch,
                                                                     const std::string& sourceID,
                                                                     std::int64_t savedRecordCount,
                                                                     platform::Date now);

    // Removes the file (and its set-aside copies); a missing file is success. Posts
    // nothing. Throws the location or removal error.
    void clear();

    // Trimmed of white space and line breaks; "unknown" when nothing is left.
    static std::string normalizedSourceID(std::string_view sourceID);
    // Each trimmed, empties dropped, duplicates removed, ascending by code point.
    static std::vector<std::string> normalizedTombstoneIDs(const std::vector<std::string>& identifiers);
    // The error's description, else its textual description (both trimmed), else
    // "Unknown same-account sync v2 push error". Never empty.
    static std::string pushFailureMessage(const std::exception& error);
    // Stable: by sourceID (code points), then createdAt.
    static void sortPendingEntries(std::vector<QuotaSameAccountSyncV2PushOutboxEntry>& entries);

private:
    template <typename Change>
    QuotaSameAccountSyncV2PushOutboxState mutate(const char* caller, Change&& change);
    void writeLocked(const std::filesystem::path& url, const QuotaSameAccountSyncV2PushOutboxState& state,
                     QuotaSameAccountSyncV2LedgerFile::Found found, const char* caller);

    QuotaSameAccountSyncV2LedgerFile file_;
    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
};

} // namespace brinkvault
