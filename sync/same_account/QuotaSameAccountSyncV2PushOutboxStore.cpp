/*
 * Persists the push outbox as one JSON file and applies each change as a single locked
 * read-modify-write. Every recording operation goes through mutate: it takes the process mutex,
 * then an exclusive lock on a sibling ".lock" file, reads the current state (or the empty one),
 * lets the operation edit it, writes it back and, once both locks are released, posts the update
 * notification. The four record operations share one frame: stamp schema and zone, drop other
 * epochs' entries, set the summary or failure stamps, edit the source's entry, re-sort. load reads
 * without locks and falls back to the empty state.
 */
#include "sync/same_account/QuotaSameAccountSyncV2PushOutboxStore.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/Clock.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/NotificationCenter.h"
#include "platform/Text.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2ErrorText.h"

namespace brinkvault {
namespace push_outbox_store {
namespace {

using Entry = QuotaSameAccountSyncV2PushOutboxEntry;
using State = QuotaSameAccountSyncV2PushOutboxState;

// One writer at a time in this process; the flock keeps other processes out.
std::mutex& processWriteMutex() {
    // A function-local static is created once, thread-safely, on first use, and all store
    // instances in the process share it, so two instances pointing at the same file still take
    // turns.
    static std::mutex mutex;
    return mutex;
}

// Appends rather than replaces the extension: "…/quota-same-account-sync-v2-push-outbox.json"
// becomes "…/quota-same-account-sync-v2-push-outbox.json.lock". Locking a separate file keeps the
// lock in force while the data file is replaced on write.
std::filesystem::path lockURL(const std::filesystem::path& url) {
    auto lockPath = url;
    lockPath += ".lock";
    return lockPath;
}

// Step 3 and 4 of every record operation's frame: the current schema and zone, and
// only the given epoch's entries.
void stampAndFilter(State& state, const std::string& syncEpoch) {
    // Overwriting the stored schema and zone means a file decoded with other values is written
    // back with the current ones.
    state.schemaVersion = QuotaSameAccountSyncV2::schemaVersion;
    state.zoneName = std::string(QuotaSameAccountSyncV2::privateZoneName);
    // Only one epoch survives each record operation: with entries for epochs "A" and "B" and
    // syncEpoch "B", the "A" entries are deleted for good.
    std::erase_if(state.pendingEntries, [&](const Entry& entry) { return entry.syncEpoch != syncEpoch; });
}

// Matches on exact strings, so a source ID that differs only by surrounding white space finds
// nothing. The pointer aims into pendingEntries and is invalidated by any push_back, erase or sort
// of that vector.
Entry* findEntry(State& state, const std::string& syncEpoch, const std::string& sourceID) {
    const auto found = std::find_if(state.pendingEntries.begin(), state.pendingEntries.end(), [&](const Entry& entry) {
        return entry.syncEpoch == syncEpoch && entry.sourceID == sourceID;
    });
    return found == state.pendingEntries.end() ? nullptr : &*found;
}

// The failure stamps describe the outbox as a whole, so they stay while any entry is pending and
// go only once the list is empty.
void clearErrorStampsWhenNothingPending(State& state) {
    if (!state.pendingEntries.empty()) return;
    state.lastPushErrorAt.reset();
    state.lastPushErrorMessage.reset();
}

} // namespace
} // namespace push_outbox_store

// The ledger file helper resolves the location from the configuration or the given base directory
// and uses the label in its observations; the encoder and decoder are the same-account ledger
// ones.
QuotaSameAccountSyncV2PushOutboxStore::QuotaSameAccountSyncV2PushOutboxStore(
    QuotaSyncConfiguration configuration, std::shared_ptr<platform::FileManager> fileManager,
    std::optional<std::filesystem::path> baseURL)
    : file_(std::move(configuration), std::move(fileManager), std::move(baseURL), defaultFilename, storeLabel),
      encoder_(makeSameAccountLedgerEncoder()), decoder_(makeSameAccountLedgerDecoder()) {}

std::filesystem::path QuotaSameAccountSyncV2PushOutboxStore::stateURL() const { return file_.stateURL(); }

auto QuotaSameAccountSyncV2PushOutboxStore::load() const -> State {
    // A file that cannot be read, or whose bytes fail to decode with an Error, yields the empty
    // state stamped now; the file itself is left as it is.
    if (const auto bytes = file_.readLenient()) {
        try {
            return decoder_.decode<State>(*bytes);
        } catch (const Error&) {
        }
    }
    return State::empty(platform::Clock::now());
}

void QuotaSameAccountSyncV2PushOutboxStore::writeLocked(const std::filesystem::path& url, const State& state,
                                                        QuotaSameAccountSyncV2LedgerFile::Found found,
                                                        const char* caller) {
    // Encoding happens before anything touches the disk, so an encoding failure leaves the file as
    // it was.
    const platform::Data bytes = encoder_.encode(state);
    file_.write(url, bytes, found, caller);
}

template <typename Change>
auto QuotaSameAccountSyncV2PushOutboxStore::mutate(const char* caller, Change&& change) -> State {
    State written;
    {
        // Resolving the location may throw before any lock is taken, in which case nothing is
        // written or posted.
        const auto url = stateURL();
        // Lock order is process mutex, then flock, the same as in clear(); taking them in one
        // order everywhere keeps two threads from each holding one and waiting for the other.
        const std::lock_guard processLock(push_outbox_store::processWriteMutex());
        // The lock file sits beside the data file, so its directory must exist before the flock
        // can create it.
        file_.createParentDirectory(url);
        const platform::FileLock fileLock(push_outbox_store::lockURL(url));
        // Reads under both locks so the change applies to the latest content; a missing file
        // starts from the empty state, and `found` tells the write what was there.
        auto current = file_.readForWrite<State>(url, decoder_, State::empty(platform::Clock::now()));
        // If the change throws, the scope unwinds without writing or posting and the exception
        // leaves mutate.
        change(current.state);
        writeLocked(url, current.state, current.found, caller);
        // Moved out inside the scope so the locks are released before observers run and possibly
        // re-enter the store.
        written = std::move(current.state);
    }
    // Observers may read or write the outbox themselves: no lock is held here.
    platform::NotificationCenter::defaultCenter().post(didUpdateNotification);
    return written;
}

void QuotaSameAccountSyncV2PushOutboxStore::save(const State& state) {
    (void)mutate("QuotaSameAccountSyncV2PushOutboxStore.save", [&](State& current) { current = state; });
}

auto QuotaSameAccountSyncV2PushOutboxStore::recordFailure(
    const std::string& syncEpoch, const std::string& sourceID, const std::optional<std::string>& sourceName,
    std::int64_t descriptorCount, const std::vector<std::string>& descriptorTombstoneIDs,
    std::int64_t transcriptBundleCount, bool includesSnapshot, bool includesSessionDescriptors,
    bool includesTranscriptBundles, const std::exception& error, platform::Date now) -> State {
    // Normalising and building the message outside the locks keeps the locked section short; a
    // blank source ID becomes "unknown".
    const std::string source = normalizedSourceID(sourceID);
    const std::string message = pushFailureMessage(error);
    const std::vector<std::string> newIdentifiers = normalizedTombstoneIDs(descriptorTombstoneIDs);
    return mutate("QuotaSameAccountSyncV2PushOutboxStore.recordFailure", [&](State& state) {
        // Dropping other epochs first guarantees the entry found below, if any, belongs to this
        // epoch.
        push_outbox_store::stampAndFilter(state, syncEpoch);
        state.lastPushErrorAt = now;
        state.lastPushErrorMessage = message;
        state.updatedAt = now;
        if (Entry* entry = push_outbox_store::findEntry(state, syncEpoch, source)) {
            if (sourceName) entry->sourceName = sourceName;
            // A content failure ends a pending removal, since the source is evidently still
            // pushing content.
            entry->pendingSourceRemoval = false;
            // Flags are or'ed so work owed by an earlier failure is not forgotten by a later,
            // smaller one.
            entry->pendingSnapshot = entry->pendingSnapshot || includesSnapshot;
            entry->pendingSessionDescriptors = entry->pendingSessionDescriptors || includesSessionDescriptors;
            // Example: pending ["s|a","s|b"] and new ["s|b","s|c"] unite to
            // ["s|a","s|b","s|b","s|c"], which normalising reduces to ["s|a","s|b","s|c"].
            auto united = entry->pendingDescriptorTombstoneIDs;
            united.insert(united.end(), newIdentifiers.begin(), newIdentifiers.end());
            entry->pendingDescriptorTombstoneIDs = normalizedTombstoneIDs(united);
            entry->pendingTranscriptBundles = entry->pendingTranscriptBundles || includesTranscriptBundles;
            // Keeps the larger count: a stored 5 and a new 3 give 5.
            entry->descriptorCount = std::max(entry->descriptorCount, descriptorCount);
            entry->transcriptBundleCount = std::max(entry->transcriptBundleCount, transcriptBundleCount);
            // Saturates instead of overflowing: at INT64_MAX the count stays there.
            entry->attemptCount = entry->attemptCount < INT64_MAX ? entry->attemptCount + 1 : INT64_MAX;
            entry->updatedAt = now;
            entry->lastAttemptAt = now;
            entry->lastFailureAt = now;
            entry->lastFailureMessage = message;
        } else {
            Entry added;
            added.syncEpoch = syncEpoch;
            added.sourceID = source;
            added.sourceName = sourceName;
            added.pendingSnapshot = includesSnapshot;
            added.pendingSessionDescriptors = includesSessionDescriptors;
            added.pendingDescriptorTombstoneIDs = newIdentifiers;
            added.pendingTranscriptBundles = includesTranscriptBundles;
            added.descriptorCount = descriptorCount;
            added.transcriptBundleCount = transcriptBundleCount;
            added.attemptCount = 1;
            // createdAt is set only when an entry is added, so a merged entry keeps its place in
            // the sort.
            added.createdAt = now;
            added.updatedAt = now;
            added.lastAttemptAt = now;
            added.lastFailureAt = now;
            added.lastFailureMessage = message;
            state.pendingEntries.push_back(std::move(added));
        }
        // push_back appends at the end, so sorting restores the source-then-creation order the
        // file keeps.
        sortPendingEntries(state.pendingEntries);
    });
}

auto QuotaSameAccountSyncV2PushOutboxStore::recordSourceRemovalFailure(const std::string& syncEpoch,
                                                                        const std::string& sourceID,
                                                                        const std::optional<std::string>& sourceName,
                                                                        const std::exception& error,
                                                                        platform::Date now) -> State {
    const std::string source = normalizedSourceID(sourceID);
    const std::string message = pushFailureMessage(error);
    return mutate("QuotaSameAccountSyncV2PushOutboxStore.recordSourceRemovalFailure", [&](State& state) {
        push_outbox_store::stampAndFilter(state, syncEpoch);
        state.lastPushErrorAt = now;
        state.lastPushErrorMessage = message;
        state.updatedAt = now;
        // Takes back() right after push_back, so the pointer stays valid until the sort at the
        // end.
        Entry* entry = push_outbox_store::findEntry(state, syncEpoch, source);
        if (entry == nullptr) {
            Entry added;
            added.syncEpoch = syncEpoch;
            added.sourceID = source;
            added.sourceName = sourceName;
            added.createdAt = now;
            state.pendingEntries.push_back(std::move(added));
            entry = &state.pendingEntries.back();
        } else if (sourceName) {
            entry->sourceName = sourceName;
        }
        // A pending removal and nothing else: the source's content no longer matters.
        entry->pendingSourceRemoval = true;
        entry->pendingSnapshot = false;
        entry->pendingSessionDescriptors = false;
        entry->pendingTranscriptBundles = false;
        entry->pendingDescriptorTombstoneIDs.clear();
        entry->descriptorCount = 0;
        entry->transcriptBundleCount = 0;
        // A fresh entry starts from Entry's default count and gets the same saturating increment
        // as an existing one.
        entry->attemptCount = entry->attemptCount < INT64_MAX ? entry->attemptCount + 1 : INT64_MAX;
        entry->updatedAt = now;
        entry->lastAttemptAt = now;
        entry->lastFailureAt = now;
        entry->lastFailureMessage = message;
        sortPendingEntries(state.pendingEntries);
    });
}

auto QuotaSameAccountSyncV2PushOutboxStore::recordSuccess(
    const QuotaSameAccountSyncV2PushReport& report, bool clearedSnapshot, bool clearedSessionDescriptors,
    bool clearedDescriptorTombstones, bool clearedTranscriptBundles,
    const std::optional<std::map<std::string, std::string>>& updatedRecordSignatures, platform::Date now,
    const std::optional<std::vector<std::string>>& clearedDescriptorTombstoneIDs) -> State {
    // Normalised up front because the erase below uses binary_search, which needs the IDs sorted,
    // unique and in the same trimmed form as the stored ones.
    const std::optional<std::vector<std::string>> clearedIDs =
        clearedDescriptorTombstoneIDs ? std::optional(normalizedTombstoneIDs(*clearedDescriptorTombstoneIDs))
                                      : std::nullopt;
    return mutate("QuotaSameAccountSyncV2PushOutboxStore.recordSuccess", [&](State& state) {
        // 1.
        push_outbox_store::stampAndFilter(state, report.syncEpoch);
        // 2. The summary.
        state.lastPushAt = now;
        // Taken from the report as is, unlike the failure paths, which normalise the source ID
        // first.
        state.lastPushSourceID = report.sourceID;
        state.lastSavedRecordCount = report.savedRecordCount;
        state.lastSavedSourceDeviceCount = report.savedSourceDeviceCount;
        state.lastSavedHotSnapshotCount = report.savedHotSnapshotCount;
        state.lastSavedSessionDescriptorCount = report.savedSessionDescriptorCount;
        state.lastSavedDescriptorTombstoneCount = report.savedDescriptorTombstoneCount;
        state.lastSavedTranscriptBundleCount = report.savedTranscriptBundleCount;
        // 3. Signatures merge; none is ever removed.
        if (updatedRecordSignatures && !updatedRecordSignatures->empty()) {
            // Example: stored {a:1, b:2} merged with {b:3, c:4} gives {a:1, b:3, c:4}; a nullopt
            // or empty update leaves the stored map, even an absent one, untouched.
            auto merged = state.lastPushedRecordSignatures.value_or(std::map<std::string, std::string>{});
            for (const auto& [recordName, signature] : *updatedRecordSignatures) merged[recordName] = signature;
            state.lastPushedRecordSignatures = std::move(merged);
        }
        // 4.
        state.updatedAt = now;
        // 5. The source's entry loses the work that reached the zone.
        if (Entry* entry = push_outbox_store::findEntry(state, report.syncEpoch, report.sourceID)) {
            if (clearedSnapshot) {
                // A snapshot that reached the zone revives the source: no removal pending.
                entry->pendingSnapshot = false;
                entry->pendingSourceRemoval = false;
            }
            if (clearedSessionDescriptors) entry->pendingSessionDescriptors = false;
            // With clearedIDs present but empty nothing is removed; only when no ID list is passed
            // does clearing drop every pending tombstone.
            if (clearedDescriptorTombstones && clearedIDs) {
                // Only what this push carried; identifiers owed by an earlier push stay.
                std::erase_if(entry->pendingDescriptorTombstoneIDs, [&clearedIDs](const std::string& identifier) {
                    // Example: pending ["s|a","s|b"] and cleared ["s|a"] leave ["s|b"].
                    return std::binary_search(clearedIDs->begin(), clearedIDs->end(), identifier);
                });
            } else if (clearedDescriptorTombstones) {
                entry->pendingDescriptorTombstoneIDs.clear();
            }
            if (clearedTranscriptBundles) entry->pendingTranscriptBundles = false;
            entry->updatedAt = now;
            entry->lastAttemptAt = now;
            if (!entry->hasPendingWork()) {
                // Converts the pointer back to an iterator through its index in the vector's
                // contiguous storage; `entry` is not used after the erase.
                const auto position = state.pendingEntries.begin() + (entry - state.pendingEntries.data());
                state.pendingEntries.erase(position);
            }
        }
        // 6.
        push_outbox_store::clearErrorStampsWhenNothingPending(state);
    });
}

auto QuotaSameAccountSyncV2PushOutboxStore::recordSourceRemovalSuccess(const std::string& syncEpoch,
                                                                        const std::string& sourceID,
                                                                        std::int64_t savedRecordCount,
                                                                        platform::Date now) -> State {
    const std::string source = normalizedSourceID(sourceID);
    return mutate("QuotaSameAccountSyncV2PushOutboxStore.recordSourceRemovalSuccess", [&](State& state) {
        push_outbox_store::stampAndFilter(state, syncEpoch);
        // After stampAndFilter only this epoch's entries remain, so matching on source alone
        // removes exactly this source's entry.
        std::erase_if(state.pendingEntries, [&](const Entry& entry) { return entry.sourceID == source; });
        state.lastPushAt = now;
        state.lastPushSourceID = source;
        state.lastSavedRecordCount = savedRecordCount;
        // savedRecordCount fills both totals because a removal saves only source-device records;
        // the push service passes 1.
        state.lastSavedSourceDeviceCount = savedRecordCount;
        state.lastSavedHotSnapshotCount = 0;
        state.lastSavedSessionDescriptorCount = 0;
        state.lastSavedDescriptorTombstoneCount = 0;
        state.lastSavedTranscriptBundleCount = 0;
        state.updatedAt = now;
        // Entries of other sources still pending keep the failure stamps alive.
        push_outbox_store::clearErrorStampsWhenNothingPending(state);
    });
}

void QuotaSameAccountSyncV2PushOutboxStore::clear() {
    const auto url = stateURL();
    const std::lock_guard processLock(push_outbox_store::processWriteMutex());
    // Checked before the flock because creating the lock file would need the folder; without a
    // folder there is no file to remove.
    if (!QuotaSameAccountSyncV2LedgerFile::hasParentFolder(url)) return; // nothing was ever written
    const platform::FileLock fileLock(push_outbox_store::lockURL(url));
    // Bypasses mutate, so observers get no notification of the removal.
    file_.remove(url);
}

std::string QuotaSameAccountSyncV2PushOutboxStore::normalizedSourceID(std::string_view sourceID) {
    // Example: "  mac-1\n" gives "mac-1" and "   " gives "unknown", so a source ID is never empty
    // after this.
    std::string trimmed = platform::trimmed(sourceID);
    return trimmed.empty() ? "unknown" : trimmed;
}

std::vector<std::string> QuotaSameAccountSyncV2PushOutboxStore::normalizedTombstoneIDs(
    const std::vector<std::string>& identifiers) {
    // std::set orders bytewise, which is code-point order for UTF-8.
    std::set<std::string> unique;
    // Example: [" b", "a", "", "b"] becomes ["a", "b"]: trimmed, the empty one dropped, the
    // duplicate merged by the set.
    for (const auto& identifier : identifiers) {
        std::string trimmed = platform::trimmed(identifier);
        if (!trimmed.empty()) unique.insert(std::move(trimmed));
    }
    return {unique.begin(), unique.end()};
}

std::string QuotaSameAccountSyncV2PushOutboxStore::pushFailureMessage(const std::exception& error) {
    // Delegates to the shared push failure text with this store's fallback message.
    return pushFailureText(error, "Unknown same-account sync v2 push error");
}

void QuotaSameAccountSyncV2PushOutboxStore::sortPendingEntries(std::vector<Entry>& entries) {
    // Stable, so entries with equal sourceID and createdAt keep their relative order; std::string
    // comparison is bytewise.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& left, const Entry& right) {
        if (left.sourceID != right.sourceID) return left.sourceID < right.sourceID;
        return left.createdAt < right.createdAt;
    });
}

} // namespace brinkvault
