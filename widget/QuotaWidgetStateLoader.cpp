/*
 * Gathers one widget entry's inputs from several stores and picks the snapshot it shows.
 * loadResolvedState synchronizes the key-value store, then reads the local and cloud snapshots as
 * candidates, the latest record per source, and the newer of the local and cloud preferences,
 * ignoring any read that throws. selectedSnapshot prefers an explicit or selection-named source,
 * then the source list sorted by pins and paged by QuotaWidgetPageStore, then the latest
 * candidate. refreshInterval reads the paired-source list on its own.
 */
#include "widget/QuotaWidgetStateLoader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/QuotaSyncDefaults.h"
#include "persistence/QuotaPairedSourceList.h"
#include "platform/FileSystem.h"
#include "widget/QuotaWidgetPageStore.h"
#include "widget/SourceRecordGrouping.h"

namespace brinkvault {

namespace {

bool belongsTo(const QuotaSnapshot& snapshot, const std::string& sourceID) {
    return snapshot.source && snapshot.source->sourceID == sourceID;
}

// The strictly latest generatedAt; ties keep the earlier (the local copy comes first).
std::optional<QuotaSnapshot> latestCandidate(const std::vector<const QuotaSnapshot*>& candidates) {
    const QuotaSnapshot* latest = nullptr;
    for (const QuotaSnapshot* candidate : candidates) {
        if (!latest || candidate->generatedAt > latest->generatedAt) latest = candidate;
    }
    // An empty list gives nothing.
    if (!latest) return std::nullopt;
    return *latest;
}

std::optional<QuotaSnapshot> snapshotOfSource(const std::string& sourceID, const std::vector<QuotaSnapshot>& candidates,
                                              const std::vector<QuotaSourceSnapshotRecord>& sourceRecords) {
    // Keeps the record with this exact sourceID and the latest generatedAt; on equal times the
    // later receivedAt wins.
    const QuotaSourceSnapshotRecord* kept = nullptr;
    for (const QuotaSourceSnapshotRecord& record : sourceRecords) {
        if (!record.sourceID || *record.sourceID != sourceID) continue;
        if (!kept || record.snapshot.generatedAt > kept->snapshot.generatedAt ||
            (record.snapshot.generatedAt == kept->snapshot.generatedAt && record.receivedAt > kept->receivedAt)) {
            kept = &record;
        }
    }
    // Candidates match by the sourceID inside their snapshot's source, not by any record field.
    std::vector<const QuotaSnapshot*> matching;
    for (const QuotaSnapshot& candidate : candidates) {
        if (belongsTo(candidate, sourceID)) matching.push_back(&candidate);
    }
    const std::optional<QuotaSnapshot> candidateSide = latestCandidate(matching);
    if (kept && candidateSide) {
        // On equal times the record's snapshot wins over a candidate.
        return kept->snapshot.generatedAt >= candidateSide->generatedAt ? kept->snapshot : *candidateSide;
    }
    if (kept) return kept->snapshot;
    // When neither side has this source the result is empty, and the caller moves on to the
    // general choice.
    return candidateSide;
}

} // namespace

QuotaWidgetStateLoader QuotaWidgetStateLoader::standard(const QuotaSyncConfiguration& configuration,
                                                        std::shared_ptr<QuotaKeyValueStore> cloudStore) {
    QuotaWidgetStateLoader loader;
    // Every store is made over the same configuration; only the cloud store is the caller's own
    // handle.
    loader.snapshotStore = std::make_shared<QuotaSnapshotStore>(configuration);
    loader.preferencesStore = std::make_shared<QuotaPreferencesStore>(configuration);
    loader.sourceSnapshotStore = std::make_shared<QuotaSourceSnapshotStore>(configuration);
    loader.cloudStore = std::move(cloudStore);
    loader.pairedSourceStore = std::make_shared<QuotaPairedSourceStore>(configuration);
    return loader;
}

WidgetResolvedState QuotaWidgetStateLoader::loadResolvedState(const QuotaWidgetConfigurationIntent& configuration,
                                                              platform::widgetkit::WidgetFamily family,
                                                              const QuotaSnapshot& fallbackSnapshot) const {
    // The lambda captures fallbackSnapshot by reference and returns a copy, so the reference only
    // has to live for this call.
    return loadResolvedState(configuration, family, [&] { return fallbackSnapshot; });
}

WidgetResolvedState
QuotaWidgetStateLoader::loadResolvedState(const QuotaWidgetConfigurationIntent& configuration,
                                          platform::widgetkit::WidgetFamily family,
                                          const std::function<QuotaSnapshot()>& makeFallbackSnapshot) const {
    // A failed synchronize is ignored; the reads below use whatever the key-value store holds.
    if (cloudStore) {
        try {
            cloudStore->synchronize();
        } catch (...) {
        }
    }

    std::vector<QuotaSnapshot> candidates;
    if (snapshotStore) {
        try {
            // The size cap bounds the read; a file that is over-large, missing or undecodable just
            // adds no local candidate.
            const platform::Data data =
                platform::FileSystem::readFile(snapshotStore->localSnapshotURL(), QuotaSnapshotStore::maximumLocalSnapshotBytes);
            candidates.push_back(snapshotStore->decoder().decode<QuotaSnapshot>(data));
        } catch (...) {
        }
        if (cloudStore) {
            // The cloud candidate goes in after the local one, so latestCandidate's tie rule keeps
            // the local copy.
            try {
                candidates.push_back(snapshotStore->loadFromUbiquitousStore(
                    *cloudStore, "loadResolvedState(configuration:family:fallbackSnapshot:)"));
            } catch (...) {
            }
        }
    }

    std::vector<QuotaSourceSnapshotRecord> sourceRecords;
    if (sourceSnapshotStore) {
        try {
            sourceRecords = latestRecordPerSource(sourceSnapshotStore->load().entries);
        } catch (...) {
            // Any failure leaves no records at all, never a partial list.
            sourceRecords.clear();
        }
    }

    QuotaUserPreferences preferences = QuotaUserPreferences::empty();
    if (preferencesStore) {
        try {
            preferences = preferencesStore->loadOrEmpty();
        } catch (...) {
            // After a failed local read the preferences start empty, and readable cloud
            // preferences with a later updatedAt replace them.
            preferences = QuotaUserPreferences::empty();
        }
        if (cloudStore) {
            try {
                QuotaUserPreferences cloud = preferencesStore->loadFromUbiquitousStore(*cloudStore);
                // The cloud copy wins only when it is strictly newer; on an equal updatedAt the
                // local copy stays.
                if (cloud.updatedAt > preferences.updatedAt) preferences = std::move(cloud);
            } catch (...) {
            }
        }
    }

    std::optional<QuotaSnapshot> selected =
        selectedSnapshot(candidates, sourceRecords, preferences, configuration, family);
    // The fallback is made only when no snapshot was selected.
    return WidgetResolvedState{selected ? std::move(*selected) : makeFallbackSnapshot(), std::move(sourceRecords),
                               std::move(preferences)};
}

std::optional<QuotaSnapshot> QuotaWidgetStateLoader::selectedSnapshot(
    const std::vector<QuotaSnapshot>& candidates, const std::vector<QuotaSourceSnapshotRecord>& sourceRecords,
    const QuotaUserPreferences& preferences, const QuotaWidgetConfigurationIntent& configuration,
    platform::widgetkit::WidgetFamily family) {
    std::optional<std::string> selectionSource;
    // The first selection that names a source decides; any later ones are ignored.
    for (const QuotaWidgetProviderSelection& selection : configuration.providerSelections()) {
        if (selection.sourceID) {
            selectionSource = selection.sourceID;
            break;
        }
    }

    // An explicit target comes before a selection's source. The saved widget preference counts
    // only when there is at most one source record, so with several Macs the pager decides.
    std::optional<std::string> preferred = explicitTargetSourceID(configuration.targetSourceID.value);
    if (!preferred) preferred = selectionSource;
    if (!preferred && sourceRecords.size() < 2) preferred = preferences.widgetTargetSourceID;

    if (preferred) {
        // A preferred source with no data falls through to the general choice instead of giving
        // nothing.
        if (std::optional<QuotaSnapshot> chosen = snapshotOfSource(*preferred, candidates, sourceRecords)) {
            return chosen;
        }
    }

    std::vector<const QuotaSourceSnapshotRecord*> visible;
    visible.reserve(sourceRecords.size());
    for (const QuotaSourceSnapshotRecord& record : sourceRecords) visible.push_back(&record);
    sortByPinnedSources(visible, preferences);
    // With no source records the newest candidate is shown, and the local copy wins a tie.
    if (visible.empty()) {
        std::vector<const QuotaSnapshot*> all;
        for (const QuotaSnapshot& candidate : candidates) all.push_back(&candidate);
        return latestCandidate(all);
    }
    if (visible.size() == 1) return visible.front()->snapshot;

    // With two or more sources the stored Mac page picks one: 3 sources and a stored page of 5
    // give page 2, the last.
    const std::string key = QuotaWidgetPageStore::sourcePagerKey(configuration, family);
    // The page store uses the shared sync defaults, not the configuration the loader's stores were
    // made with.
    const QuotaWidgetPageStore pageStore{QuotaSyncDefaults::shared()};
    const std::int64_t count = static_cast<std::int64_t>(visible.size());
    std::int64_t page = pageStore.page(key, count);
    if (page < 0 || page >= count) page = 0;
    return visible[static_cast<std::size_t>(page)]->snapshot;
}

double QuotaWidgetStateLoader::refreshInterval() const {
    QuotaPairedSourceList list;
    if (pairedSourceStore) {
        try {
            const platform::Data data =
                platform::FileSystem::readFile(pairedSourceStore->fileURL(), QuotaPairedSourceStore::maximumFileBytes);
            list = pairedSourceStore->decoder().decode<QuotaPairedSourceList>(data);
        } catch (...) {
            list = QuotaPairedSourceList();
        }
    }
    for (const auto& entry : list.entries) {
        // One enabled entry is enough for the shorter interval; an empty or unreadable list gives
        // 600.
        if (entry.isEnabled) return 300.0;
    }
    return 600.0;
}

} // namespace brinkvault
