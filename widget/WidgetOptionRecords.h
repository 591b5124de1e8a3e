#pragma once
// How the option providers of the widget configuration read the source records: one
// key per source, the newest record of each source, and the texts that name a Mac and
// describe a provider. Pure functions; any thread.
//
// The key here is not the widget's own source grouping key: a record whose sourceID is
// present but empty is keyed by host and name, never by its snapshot's sourceID.

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ProviderQuota.h"
#include "persistence/QuotaSourceSnapshotRecord.h"
#include "persistence/QuotaSourceSnapshotStore.h"

namespace brinkvault {

// The record's sourceID (else its snapshot source's) when that is not empty; otherwise
// host + "||" + name.
std::string sourceKey(const QuotaSourceSnapshotRecord& record);

// Each record's sourceKey to the records with that key, each list in input order.
std::unordered_map<std::string, std::vector<QuotaSourceSnapshotRecord>> groupedBySourceKey(
    const std::vector<QuotaSourceSnapshotRecord>& records);

// Newest snapshot first (by the snapshot's generatedAt, not the receipt); stable.
void sortNewestFirst(std::vector<QuotaSourceSnapshotRecord>& records);

// One record per source key: the one with the newest snapshot, a later receipt breaking
// a tie, the earlier record on a full tie. Groups come in the order their first record
// appears; callers must not rely on any order.
std::vector<QuotaSourceSnapshotRecord> newestRecordPerSourceKey(const std::vector<QuotaSourceSnapshotRecord>& records);

// The host name, followed by " · " and the platform label when there is a non-empty one.
std::string sourceDisplayLabel(const QuotaSourceSnapshotRecord& record);

// The labels of the first two windows joined by " / ", else the credits text, else the
// provider's status line, in the system language.
std::string providerOptionSubtitle(const ProviderQuota& provider);

// The records an option provider offers: every stored record, or none when the store
// cannot be read, reduced to the newest of each source and sorted newest snapshot first.
std::vector<QuotaSourceSnapshotRecord> latestOptionRecords(const QuotaSourceSnapshotStore& store);

class WidgetOptionSourceStore;
// The same from an option provider's store; none either while that store cannot be made.
std::vector<QuotaSourceSnapshotRecord> latestOptionRecords(const WidgetOptionSourceStore& store);

// The source-snapshot store of an option provider. Made from the process configuration
// on the first request rather than with the intent: intents are built for every
// timeline, and making a store looks up (and creates) the app-group container.
// Thread-safe.
class WidgetOptionSourceStore {
public:
    WidgetOptionSourceStore() = default;
    explicit WidgetOptionSourceStore(QuotaSourceSnapshotStore store) : store_(std::move(store)) {}
    WidgetOptionSourceStore(const WidgetOptionSourceStore&) = delete;
    WidgetOptionSourceStore& operator=(const WidgetOptionSourceStore&) = delete;

    // Throws QuotaSyncConfigurationUnknownError, keeping nothing, while the bundle's
    // property list cannot be read: a store of the built-in group would be kept for good.
    const QuotaSourceSnapshotStore& get() const;

private:
    mutable std::mutex mutex_;
    mutable std::optional<QuotaSourceSnapshotStore> store_;
};

} // namespace brinkvault
