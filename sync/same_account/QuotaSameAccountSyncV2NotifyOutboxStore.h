#pragma once
// Keeps, in "quota-same-account-sync-v2-notify-outbox.json" in the app-group container (or
// a given base directory), the notify events whose push to the private zone failed, with
// the last push, the last push error and the last expiry run. Caches nothing: every
// operation goes to the file.
// Envelope identifiers are matched trimmed of white space and line breaks on both sides;
// stored and reported texts stay as given (a tombstone stores its identifier trimmed).
// Threading: any thread. Every write (save, clear, the record operations and the expiry
// run) is one read-modify-write under a process-wide mutex and an exclusive flock on
// "<file>.lock", since other programs of the app group share the file. load() and
// pendingEntries() take no lock: the file is replaced atomically.
// A file present but undecodable is set aside before the next write, with one
// "store_quarantined" observation (store "notify_outbox"); a file that cannot be read
// at all fails the write, so nothing unread is overwritten.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "notify/QuotaNotifyEnvelope.h"
#include "platform/Date.h"
#include "platform/FileManager.h"
#include "platform/JSON.h"
#include "sync/same_account/QuotaSameAccountSyncV2LedgerFile.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyOutboxState.h"

namespace brinkvault {

class QuotaSameAccountSyncV2NotifyOutboxStore {
public:
    using State = QuotaSameAccountSyncV2NotifyOutboxState;
    using Entry = QuotaSameAccountSyncV2NotifyOutboxEntry;

    static constexpr const char* defaultFilename = "quota-same-account-sync-v2-notify-outbox.json";
    // The "store" detail of this store's observations.
    static constexpr const char* storeLabel = "notify_outbox";
    static constexpr const char* unknownFailureMessage = "Unknown same-account sync v2 notify push error";

    explicit QuotaSameAccountSyncV2NotifyOutboxStore(
        QuotaSyncConfiguration configuration,
        std::shared_ptr<platform::FileManager> fileManager = platform::FileManager::defaultManager(),
        std::optional<std::filesystem::path> baseURL = std::nullopt);

    // Throws QuotaSnapshotStoreError::missingAppGroupContainer without a base directory
    // or container.
    std::filesystem::path stateURL() const;

    // The file's state as stored; the empty state, updated now, when there is no
    // container or file or it does not decode. Never throws; never writes.
    State load() const;

    // Writes `state` unchanged (no stamp, no sort). Throws the location, directory, read,
    // encoding or write error; the file then keeps its content.
    void save(const State& state);

    // Removes the file (and its set-aside copies); a missing file is success.
    void clear();

    // An upsert push failed: other epochs go, the envelope's tombstone goes, its upsert
    // entry is updated in place (one more attempt, newer envelope, createdAt kept) or
    // added. Sorted into outbox order. Returns the state as written.
    State recordFailure(const std::string& syncEpoch, const QuotaNotifyEnvelope& envelope,
                        const std::exception& error, platform::Date now);

    // A tombstone push failed: other epochs and every entry of the trimmed identifier go;
    // a fresh tombstone entry (attempt 1, created now) is added. Sorted into outbox order.
    State recordTombstoneFailure(const std::string& syncEpoch, const std::string& envelopeID,
                                 platform::Date createdAt, platform::Date updatedAt, const std::exception& error,
                                 platform::Date now);

    // Records were saved: other epochs and the named identifiers' entries go (order kept);
    // the summary takes the last identifier as given. Error stamps clear when nothing is
    // left.
    State recordSuccess(const std::string& syncEpoch, const std::vector<std::string>& envelopeIDs,
                        std::int64_t savedRecordCount, platform::Date now);

    // Drops the entries whose id() is one of `entryIDs` (compared exactly, any epoch); the
    // rest keep their order and nothing else changes but updatedAt. For entries that can
    // never be sent.
    State removeEntries(const std::vector<std::string>& entryIDs, platform::Date now);

    // The epoch's entries in outbox order, at most max(limit, 0). Never throws or writes.
    std::vector<Entry> pendingEntries(const std::string& syncEpoch, std::int64_t limit) const;

    // Removes, from every epoch, the entries whose reference time (envelope createdAt,
    // else tombstoneCreatedAt, else createdAt) is strictly before `cutoff`; keeps schema
    // and zone as read; always writes.
    State pruneExpired(platform::Date cutoff, platform::Date now);

    // The error's description, else its textual description (trimmed), else
    // unknownFailureMessage. Never empty.
    static std::string failureMessage(const std::exception& error);
    // Stable: createdAt, then id() by code point.
    static void sortIntoOutboxOrder(std::vector<Entry>& entries);

private:
    template <typename Change>
    State mutate(const char* caller, Change&& change);

    QuotaSameAccountSyncV2LedgerFile file_;
    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
};

} // namespace brinkvault
