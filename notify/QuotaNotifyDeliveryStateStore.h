#pragma once
// The ids of the envelopes a consumer scope has delivered, in
// "quota-notify-delivery-state-<scope>.json" in the app-group container, with an in-memory
// copy. Shared by reference; any thread. Concurrent markDelivered calls on one instance
// lose no id. Other instances and processes share the file but not the copy: this
// instance never sees their later writes, and the last file write wins.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "notify/QuotaNotifyDeliveryState.h"
#include "platform/JSON.h"

namespace brinkvault {

class QuotaNotifyDeliveryStateStore {
public:
    static constexpr const char* fileNamePrefix = "quota-notify-delivery-state-";
    // The file is read up to this size; a larger one is unreadable.
    static constexpr std::uint64_t maximumFileBytes = 4 * 1024 * 1024;

    // Reads nothing.
    QuotaNotifyDeliveryStateStore(QuotaSyncConfiguration configuration, std::string scope);
    QuotaNotifyDeliveryStateStore(const QuotaNotifyDeliveryStateStore&) = delete;
    QuotaNotifyDeliveryStateStore& operator=(const QuotaNotifyDeliveryStateStore&) = delete;

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    const std::string& scope() const { return scope_; }

    // Never fails. A missing or undecodable file gives the empty state, which is then kept;
    // no container, a refused scope or a file that cannot be read give the empty state
    // uncached, so the next call tries again.
    QuotaNotifyDeliveryState load();

    // Whether the id was delivered (case-sensitive).
    bool contains(const std::string& envelopeID);

    // Appends the ids (one delivered again moves to the end; repeats in one call are all
    // appended) and keeps the newest maxEntries (a negative maximum counts as 0). An empty
    // list touches nothing. Throws QuotaSnapshotStoreError (missingAppGroupContainer),
    // QuotaScopedFileNameError, and file errors; the copy keeps the new list all the same.
    // A file that exists but cannot be read is never overwritten: that throws before
    // anything changes. An undecodable file is set aside before the write.
    void markDelivered(const std::vector<std::string>& envelopeIDs, std::int64_t maxEntries);

    // Throws as markDelivered does.
    std::filesystem::path fileURL() const;

private:
    enum class FileReadOutcome { decoded, missing, undecodable, unavailable };
    // Under stateLock_. Fills the cache unless the file was unavailable.
    QuotaNotifyDeliveryState loadLocked(FileReadOutcome& outcome);
    void writeLatest();

    QuotaSyncConfiguration configuration_;
    std::string scope_;
    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
    std::mutex stateLock_;
    std::optional<QuotaNotifyDeliveryState> cachedState_;
    // The file held bytes that did not decode: set aside before the next write.
    bool fileNeedsQuarantine_ = false;
    // Serialises file writes so the file ends with the newest cached list.
    std::mutex writeLock_;
};

} // namespace brinkvault
