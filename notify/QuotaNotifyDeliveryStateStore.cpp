/*
 * Keeps one scope's delivered envelope ids in a JSON file, with an in-memory copy guarded by
 * stateLock_. load and contains read through loadLocked, which fills the copy from the file on the
 * first usable read. markDelivered merges new ids into the copy under stateLock_, then writeLatest
 * writes that copy under writeLock_, setting aside an undecodable file first. Locks are always
 * taken writeLock_ then stateLock_, and stateLock_ is never held during file I/O in writeLatest.
 */
#include "notify/QuotaNotifyDeliveryStateStore.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/QuotaScopedFile.h"
#include "core/SyncObservationRecorder.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/FileQuarantine.h"
#include "platform/FileSystem.h"

namespace brinkvault {

QuotaNotifyDeliveryStateStore::QuotaNotifyDeliveryStateStore(QuotaSyncConfiguration configuration, std::string scope)
    : configuration_(std::move(configuration)), scope_(std::move(scope)) {
    // Sorted keys make two writes of the same list produce identical bytes.
    encoder_.prettyPrinted = true;
    encoder_.sortedKeys = true;
}

std::filesystem::path QuotaNotifyDeliveryStateStore::fileURL() const {
    return QuotaScopedFile::fileURL(configuration_, fileNamePrefix, scope_);
}

QuotaNotifyDeliveryState QuotaNotifyDeliveryStateStore::loadLocked(FileReadOutcome& outcome) {
    // Once cached, the file is not read again, so later writes by other instances stay unseen.
    if (cachedState_) {
        outcome = FileReadOutcome::decoded;
        return *cachedState_;
    }
    const auto url = QuotaScopedFile::fileURLIfAvailable(configuration_, fileNamePrefix, scope_);
    if (!url) {
        outcome = FileReadOutcome::unavailable;
        return QuotaNotifyDeliveryState::empty();
    }
    platform::Data bytes;
    try {
        bytes = platform::FileSystem::readFile(*url, maximumFileBytes);
    } catch (const platform::FileError& error) {
        if (!error.isNoSuchFile()) {
            // A hiccup must not be cached: the next write would keep only the new ids.
            outcome = FileReadOutcome::unavailable;
            return QuotaNotifyDeliveryState::empty();
        }
        // A missing file is a valid empty start, so it is cached and the first write creates the
        // file.
        outcome = FileReadOutcome::missing;
        cachedState_ = QuotaNotifyDeliveryState::empty();
        return *cachedState_;
    }
    try {
        cachedState_ = decoder_.decode<QuotaNotifyDeliveryState>(bytes);
        outcome = FileReadOutcome::decoded;
    } catch (const Error&) {
        // The empty state is cached and the file flagged, so writeLatest moves the bad bytes aside
        // before overwriting them.
        outcome = FileReadOutcome::undecodable;
        fileNeedsQuarantine_ = true;
        cachedState_ = QuotaNotifyDeliveryState::empty();
    }
    return *cachedState_;
}

QuotaNotifyDeliveryState QuotaNotifyDeliveryStateStore::load() {
    const std::lock_guard lock(stateLock_);
    FileReadOutcome outcome{};
    return loadLocked(outcome);
}

bool QuotaNotifyDeliveryStateStore::contains(const std::string& envelopeID) {
    // load returns a copy, so this linear search runs without holding the lock.
    const auto state = load();
    return std::find(state.deliveredEnvelopeIDs.begin(), state.deliveredEnvelopeIDs.end(), envelopeID) !=
           state.deliveredEnvelopeIDs.end();
}

void QuotaNotifyDeliveryStateStore::markDelivered(const std::vector<std::string>& envelopeIDs,
                                                  std::int64_t maxEntries) {
    // 1. Nothing to record.
    if (envelopeIDs.empty()) return;
    {
        // 2.–5. One locked step from reading the state to replacing the copy, so
        // concurrent calls on this instance build on each other.
        const std::lock_guard lock(stateLock_);
        FileReadOutcome outcome{};
        QuotaNotifyDeliveryState current = loadLocked(outcome);
        if (outcome == FileReadOutcome::unavailable) {
            // No container or a refused scope: fileURL() names the error. A file that
            // exists but cannot be read is never replaced by a list that lost its ids: its
            // read error is thrown. A read that succeeds now was a passing hiccup.
            const auto url = fileURL();
            try {
                (void)platform::FileSystem::readFile(url, maximumFileBytes);
            } catch (const platform::FileError& error) {
                if (!error.isNoSuchFile()) throw;
            }
            // Second try: it succeeds if the earlier failure has passed or the file is now absent;
            // still unavailable means the failure could not be shown again, so a generic read
            // error is thrown.
            current = loadLocked(outcome);
            if (outcome == FileReadOutcome::unavailable) {
                throw platform::FileError(platform::FileErrorCode::fileReadUnknown, url);
            }
        }
        // An id given again is removed from its old place, then every given id is appended in call
        // order. Example: stored [a,b,c], given [b,d], maxEntries 3 gives [a,c], then [a,c,b,d],
        // trimmed to [c,b,d].
        const std::unordered_set<std::string> given(envelopeIDs.begin(), envelopeIDs.end());
        std::vector<std::string> ids;
        ids.reserve(current.deliveredEnvelopeIDs.size() + envelopeIDs.size());
        for (const auto& id : current.deliveredEnvelopeIDs) {
            if (!given.contains(id)) ids.push_back(id);
        }
        ids.insert(ids.end(), envelopeIDs.begin(), envelopeIDs.end());
        // Clamping before the cast keeps a negative maximum from turning into a huge size; 0
        // empties the list.
        const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(maxEntries, 0));
        // The oldest ids sit at the front, so trimming erases from there.
        if (ids.size() > keep) ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(keep));
        // The copy changes before any write, so a failing write leaves memory ahead of the file.
        cachedState_ = QuotaNotifyDeliveryState{current.version, std::move(ids)};
    }
    // 6. Outside the state lock.
    writeLatest();
}

void QuotaNotifyDeliveryStateStore::writeLatest() {
    const std::lock_guard writeLock(writeLock_);
    QuotaNotifyDeliveryState latest;
    bool quarantine = false;
    {
        const std::lock_guard lock(stateLock_);
        // markDelivered sets the copy before calling, so it is always present here; a concurrent
        // call may have replaced it, and the newer list is what gets written.
        latest = *cachedState_;
        quarantine = fileNeedsQuarantine_;
    }
    const platform::Data bytes = encoder_.encode(latest);
    const auto url = fileURL();
    if (quarantine) {
        try {
            // A file that has already gone is ignored; any other error propagates and leaves the
            // flag set, so the next write tries again.
            platform::FileQuarantine::quarantine(url, platform::Clock::now());
            recordSyncObservation(configuration_, "notify_delivery_state", "store_quarantined",
                                  "QuotaNotifyDeliveryStateStore.markDelivered", std::nullopt, std::nullopt,
                                  platform::Clock::now(), std::nullopt, std::nullopt,
                                  {{"store", "notify_delivery_state"}});
        } catch (const platform::FileError& error) {
            if (!error.isNoSuchFile()) throw;
        }
        const std::lock_guard lock(stateLock_);
        // The flag is cleared only after the set-aside succeeded or found no file.
        fileNeedsQuarantine_ = false;
    }
    platform::FileSystem::writeAtomically(url, bytes);
}

} // namespace brinkvault
