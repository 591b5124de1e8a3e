/*
 * Implements the notify outbox store on top of the shared ledger file. Every write goes through
 * mutate(), which hands a change lambda to the file's locked read-modify-write, together with the
 * process-wide mutex and a freshly stamped empty state. load() and pendingEntries() read leniently
 * and without a lock. The failure and success records first narrow the state to one epoch, then
 * drop or update the matching entries, stamp the outcome and, after a failure, re-sort.
 * Identifiers are matched trimmed there, but removeEntries matches whole id() strings exactly.
 */
#include "sync/same_account/QuotaSameAccountSyncV2NotifyOutboxStore.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/Clock.h"
#include "platform/Text.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2ErrorText.h"

namespace brinkvault {
namespace notify_outbox_store {
namespace {

using Entry = QuotaSameAccountSyncV2NotifyOutboxEntry;
using State = QuotaSameAccountSyncV2NotifyOutboxState;
using Operation = QuotaSameAccountSyncV2NotifyOutboxOperation;

// One writer at a time in this process; the flock keeps other processes out.
std::mutex& notifyOutboxWriteMutex() {
    // A function-local static, built on first use. Every store instance in the process shares this
    // one mutex, whatever file it points at.
    static std::mutex mutex;
    return mutex;
}

// The frame of every operation that records an outcome: the current schema and zone,
// and only the given epoch's entries.
void stampAndKeepEpoch(State& state, const std::string& syncEpoch) {
    // Drops every other epoch's entries. A single success or failure under a new epoch therefore
    // discards the whole backlog of earlier epochs. pruneExpired and removeEntries do not call
    // this, so they keep all epochs.
    state.schemaVersion = QuotaSameAccountSyncV2::schemaVersion;
    state.zoneName = std::string(QuotaSameAccountSyncV2::privateZoneName);
    std::erase_if(state.pendingEntries, [&](const Entry& entry) { return entry.syncEpoch != syncEpoch; });
}

// While anything is still pending, the last error stamps stay. A success that leaves other entries
// behind still reports the earlier failure.
void clearErrorStampsWhenEmpty(State& state) {
    if (!state.pendingEntries.empty()) return;
    state.lastPushErrorAt.reset();
    state.lastPushErrorMessage.reset();
}

// A fresh entry after a failed push: one attempt, every stamp `now`.
Entry failedEntry(const std::string& syncEpoch, Operation operation, std::string envelopeID,
                  const std::string& message, platform::Date now) {
    // createdAt is `now`. An upsert updated in place keeps its original createdAt and its place in
    // the order. A tombstone, which is rebuilt on each failure, moves behind the entries created
    // before it.
    Entry entry;
    entry.syncEpoch = syncEpoch;
    entry.operation = operation;
    entry.envelopeID = std::move(envelopeID);
    entry.attemptCount = 1;
    entry.createdAt = now;
    entry.updatedAt = now;
    entry.lastAttemptAt = now;
    entry.lastFailureAt = now;
    entry.lastFailureMessage = message;
    return entry;
}

// Example: an upsert whose envelope was created at t=100 but whose entry was made at t=500 is
// pruned by a cutoff of t=300, because the envelope time wins.
platform::Date expiryReference(const Entry& entry) {
    if (entry.envelope) return entry.envelope->createdAt;
    if (entry.tombstoneCreatedAt) return *entry.tombstoneCreatedAt;
    return entry.createdAt;
}

} // namespace
} // namespace notify_outbox_store

QuotaSameAccountSyncV2NotifyOutboxStore::QuotaSameAccountSyncV2NotifyOutboxStore(
    QuotaSyncConfiguration configuration, std::shared_ptr<platform::FileManager> fileManager,
    std::optional<std::filesystem::path> baseURL)
    : file_(std::move(configuration), std::move(fileManager), std::move(baseURL), defaultFilename, storeLabel),
      encoder_(makeSameAccountLedgerEncoder()), decoder_(makeSameAccountLedgerDecoder()) {}

std::filesystem::path QuotaSameAccountSyncV2NotifyOutboxStore::stateURL() const { return file_.stateURL(); }

auto QuotaSameAccountSyncV2NotifyOutboxStore::load() const -> State {
    // The fallback is stamped with the clock at call time, so two loads of a missing file differ
    // only in updatedAt.
    return file_.decodeLenient(decoder_, State::empty(platform::Clock::now()));
}

template <typename Change>
auto QuotaSameAccountSyncV2NotifyOutboxStore::mutate(const char* caller, Change&& change) -> State {
    return file_.lockedReadModifyWrite(stateURL(), notify_outbox_store::notifyOutboxWriteMutex(), decoder_, encoder_,
                                       State::empty(platform::Clock::now()), caller, std::forward<Change>(change));
}

void QuotaSameAccountSyncV2NotifyOutboxStore::save(const State& state) {
    (void)mutate("QuotaSameAccountSyncV2NotifyOutboxStore.save", [&](State& current) { current = state; });
}

void QuotaSameAccountSyncV2NotifyOutboxStore::clear() {
    file_.lockedRemove(stateURL(), notify_outbox_store::notifyOutboxWriteMutex());
}

auto QuotaSameAccountSyncV2NotifyOutboxStore::recordFailure(const std::string& syncEpoch,
                                                            const QuotaNotifyEnvelope& envelope,
                                                            const std::exception& error, platform::Date now)
    -> State {
    using notify_outbox_store::Operation;
    // The message and the trimmed identifier are computed before the lock is taken, keeping only
    // file work inside it.
    const std::string message = failureMessage(error);
    const std::string matchID = platform::trimmed(envelope.id);
    return mutate("QuotaSameAccountSyncV2NotifyOutboxStore.recordFailure", [&](State& state) {
        notify_outbox_store::stampAndKeepEpoch(state, syncEpoch);
        // A new upsert failure removes any pending tombstone for the same trimmed identifier, so
        // the outbox does not hold both a re-publish and a withdrawal of one envelope.
        std::erase_if(state.pendingEntries, [&](const Entry& entry) {
            return entry.operation == Operation::tombstone && platform::trimmed(entry.envelopeID) == matchID;
        });
        state.lastPushErrorAt = now;
        state.lastPushErrorMessage = message;
        state.updatedAt = now;
        // Only the first matching upsert is updated. Its createdAt, and with it its position, are
        // kept, while its envelope is replaced by the newer one.
        const auto found = std::find_if(state.pendingEntries.begin(), state.pendingEntries.end(), [&](const Entry& entry) {
            return entry.operation == Operation::upsert && platform::trimmed(entry.envelopeID) == matchID;
        });
        if (found != state.pendingEntries.end()) {
            found->envelope = envelope;
            // The increment saturates: at INT64_MAX the count stays put instead of overflowing.
            found->attemptCount = found->attemptCount < INT64_MAX ? found->attemptCount + 1 : INT64_MAX;
            found->updatedAt = now;
            found->lastAttemptAt = now;
            found->lastFailureAt = now;
            found->lastFailureMessage = message;
        } else {
            // The new entry stores envelope.id untrimmed, so its id() keeps any surrounding white
            // space even though matching used the trimmed form.
            Entry added = notify_outbox_store::failedEntry(syncEpoch, Operation::upsert, envelope.id, message, now);
            added.envelope = envelope;
            state.pendingEntries.push_back(std::move(added));
        }
        // The new entry's createdAt is `now`, so it normally sorts last unless older-stamped
        // entries have a later createdAt.
        sortIntoOutboxOrder(state.pendingEntries);
    });
}

auto QuotaSameAccountSyncV2NotifyOutboxStore::recordTombstoneFailure(const std::string& syncEpoch,
                                                                     const std::string& envelopeID,
                                                                     platform::Date createdAt,
                                                                     platform::Date updatedAt,
                                                                     const std::exception& error, platform::Date now)
    -> State {
    const std::string trimmedID = platform::trimmed(envelopeID);
    const std::string message = failureMessage(error);
    return mutate("QuotaSameAccountSyncV2NotifyOutboxStore.recordTombstoneFailure", [&](State& state) {
        notify_outbox_store::stampAndKeepEpoch(state, syncEpoch);
        // Every entry of the identifier goes, whether upsert or earlier tombstone. After this call
        // the epoch holds exactly one entry for that trimmed identifier.
        std::erase_if(state.pendingEntries,
                      [&](const Entry& entry) { return platform::trimmed(entry.envelopeID) == trimmedID; });
        state.lastPushErrorAt = now;
        state.lastPushErrorMessage = message;
        state.updatedAt = now;
        // Never updated in place: each failure starts a fresh entry.
        Entry added = notify_outbox_store::failedEntry(syncEpoch, notify_outbox_store::Operation::tombstone,
                                                       trimmedID, message, now);
        // The tombstone's own times are kept apart from the entry's createdAt. A retry rebuilds
        // the record from them, and expiry measures age from tombstoneCreatedAt.
        added.tombstoneCreatedAt = createdAt;
        added.tombstoneUpdatedAt = updatedAt;
        state.pendingEntries.push_back(std::move(added));
        sortIntoOutboxOrder(state.pendingEntries);
    });
}

auto QuotaSameAccountSyncV2NotifyOutboxStore::recordSuccess(const std::string& syncEpoch,
                                                            const std::vector<std::string>& envelopeIDs,
                                                            std::int64_t savedRecordCount, platform::Date now)
    -> State {
    // Blank identifiers are left out of the set, so an entry whose identifier trims to empty is
    // never removed as saved.
    std::set<std::string, std::less<>> saved;
    for (const auto& identifier : envelopeIDs) {
        std::string trimmed = platform::trimmed(identifier);
        if (!trimmed.empty()) saved.insert(std::move(trimmed));
    }
    return mutate("QuotaSameAccountSyncV2NotifyOutboxStore.recordSuccess", [&](State& state) {
        notify_outbox_store::stampAndKeepEpoch(state, syncEpoch);
        std::erase_if(state.pendingEntries,
                      [&](const Entry& entry) { return saved.contains(platform::trimmed(entry.envelopeID)); });
        state.lastPushAt = now;
        // The summary takes the caller's last identifier as given: untrimmed, and even if it is
        // blank.
        state.lastPushedEnvelopeID =
            envelopeIDs.empty() ? std::nullopt : std::optional<std::string>(envelopeIDs.back());
        state.lastSavedRecordCount = savedRecordCount;
        state.updatedAt = now;
        notify_outbox_store::clearErrorStampsWhenEmpty(state);
    });
}

auto QuotaSameAccountSyncV2NotifyOutboxStore::removeEntries(const std::vector<std::string>& entryIDs,
                                                            platform::Date now) -> State {
    // The epoch is part of id(), so removal stays epoch-specific even though this operation does
    // not narrow the state.
    const std::set<std::string, std::less<>> doomed(entryIDs.begin(), entryIDs.end());
    return mutate("QuotaSameAccountSyncV2NotifyOutboxStore.removeEntries", [&](State& state) {
        std::erase_if(state.pendingEntries, [&](const Entry& entry) { return doomed.contains(entry.id()); });
        state.updatedAt = now;
    });
}

auto QuotaSameAccountSyncV2NotifyOutboxStore::pendingEntries(const std::string& syncEpoch,
                                                             std::int64_t limit) const -> std::vector<Entry> {
    // A zero or negative limit returns empty without reading the file.
    if (limit <= 0) return {};
    auto entries = load().pendingEntries;
    std::erase_if(entries, [&](const Entry& entry) { return entry.syncEpoch != syncEpoch; });
    sortIntoOutboxOrder(entries);
    // limit is positive here, so the unsigned cast is exact. For example, limit 3 over 5 entries
    // keeps the 3 oldest in outbox order.
    if (static_cast<std::uint64_t>(limit) < entries.size()) entries.resize(static_cast<std::size_t>(limit));
    return entries;
}

auto QuotaSameAccountSyncV2NotifyOutboxStore::pruneExpired(platform::Date cutoff, platform::Date now) -> State {
    return mutate("QuotaSameAccountSyncV2NotifyOutboxStore.pruneExpired", [&](State& state) {
        // The comparison is strict, so an entry whose reference time equals the cutoff survives.
        // The removed count is stored even when it is zero, so every run stamps lastPrunedAt and
        // writes the file.
        const auto removed = std::erase_if(state.pendingEntries, [&](const Entry& entry) {
            return notify_outbox_store::expiryReference(entry) < cutoff;
        });
        state.lastPrunedAt = now;
        state.lastPrunedCount = static_cast<std::int64_t>(removed);
        state.updatedAt = now;
        notify_outbox_store::clearErrorStampsWhenEmpty(state);
    });
}

std::string QuotaSameAccountSyncV2NotifyOutboxStore::failureMessage(const std::exception& error) {
    // unknownFailureMessage is the fallback when the error yields no usable text.
    return pushFailureText(error, unknownFailureMessage);
}

void QuotaSameAccountSyncV2NotifyOutboxStore::sortIntoOutboxOrder(std::vector<Entry>& entries) {
    // Entries with equal createdAt fall back to id() order. For example, "e|upsert|b" comes before
    // "e|upsert|c". stable_sort keeps the existing order only where both keys are equal.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& left, const Entry& right) {
        if (left.createdAt != right.createdAt) return left.createdAt < right.createdAt;
        // Byte order of UTF-8 is code-point order.
        return left.id() < right.id();
    });
}

} // namespace brinkvault
