#pragma once
// Resolves which snapshot, source records and preferences one quota widget entry shows.
// Everything is read afresh on each call and every failed read just drops its candidate;
// nothing is cached between calls.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/QuotaKeyValueStore.h"
#include "core/QuotaSnapshot.h"
#include "persistence/QuotaPairedSourceStore.h"
#include "persistence/QuotaSnapshotStore.h"
#include "persistence/QuotaSourceSnapshotRecord.h"
#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/widgetkit/WidgetFamily.h"
#include "preferences/QuotaPreferencesStore.h"
#include "preferences/QuotaUserPreferences.h"
#include "widget/QuotaWidgetConfigurationIntent.h"

namespace brinkvault {

struct WidgetResolvedState {
    QuotaSnapshot snapshot;
    std::vector<QuotaSourceSnapshotRecord> sourceRecords;
    QuotaUserPreferences preferences;
};

struct QuotaWidgetStateLoader {
    // Shared handles: copies of the loader use the same stores, which open what they
    // need only when asked.
    std::shared_ptr<const QuotaSnapshotStore> snapshotStore;
    std::shared_ptr<const QuotaPreferencesStore> preferencesStore;
    std::shared_ptr<const QuotaSourceSnapshotStore> sourceSnapshotStore;
    std::shared_ptr<QuotaKeyValueStore> cloudStore;
    std::shared_ptr<const QuotaPairedSourceStore> pairedSourceStore;

    // Every store over `configuration`, with `cloudStore` as the key-value store.
    static QuotaWidgetStateLoader standard(const QuotaSyncConfiguration& configuration,
                                           std::shared_ptr<QuotaKeyValueStore> cloudStore);

    // Never fails: with nothing found anywhere the snapshot is `fallbackSnapshot`.
    WidgetResolvedState loadResolvedState(const QuotaWidgetConfigurationIntent& configuration,
                                          platform::widgetkit::WidgetFamily family,
                                          const QuotaSnapshot& fallbackSnapshot) const;
    // The same, making the fallback only when it is shown: a sample snapshot sorts its
    // providers by their localized names, which loads collation data the widget rarely needs.
    WidgetResolvedState loadResolvedState(const QuotaWidgetConfigurationIntent& configuration,
                                          platform::widgetkit::WidgetFamily family,
                                          const std::function<QuotaSnapshot()>& makeFallbackSnapshot) const;

    // 300 s while any paired source is enabled, else 600 s (also when the list is unreadable).
    double refreshInterval() const;

    // The selection step: nothing only when there is neither a source record nor a candidate.
    // Candidates are the local and the key-value snapshot, in that order; they are never merged.
    static std::optional<QuotaSnapshot> selectedSnapshot(const std::vector<QuotaSnapshot>& candidates,
                                                         const std::vector<QuotaSourceSnapshotRecord>& sourceRecords,
                                                         const QuotaUserPreferences& preferences,
                                                         const QuotaWidgetConfigurationIntent& configuration,
                                                         platform::widgetkit::WidgetFamily family);
};

} // namespace brinkvault
