/*
 * Reduces stored source-snapshot records to the choices the widget configuration offers. sourceKey
 * names each record's source, and newestRecordPerSourceKey keeps one record per key through
 * isNewerRecord. latestOptionRecords loads the store, reduces the records and sorts them newest
 * snapshot first. WidgetOptionSourceStore makes its store lazily under a mutex. Its overload of
 * latestOptionRecords turns an unknown configuration into an empty list.
 */
#include "widget/WidgetOptionRecords.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "core/QuotaFormatting.h"
#include "core/QuotaModelTexts.h"
#include "core/QuotaSyncDefaults.h"

namespace brinkvault {
namespace {

// Whether `candidate` replaces `kept` as the newest record of its source.
bool isNewerRecord(const QuotaSourceSnapshotRecord& candidate, const QuotaSourceSnapshotRecord& kept) {
    // The snapshot's generation time decides first. The receipt time only breaks an exact tie, and
    // a full tie returns false, so the record already kept stays.
    if (candidate.snapshot.generatedAt != kept.snapshot.generatedAt) {
        return candidate.snapshot.generatedAt > kept.snapshot.generatedAt;
    }
    return candidate.receivedAt > kept.receivedAt;
}

} // namespace

std::string sourceKey(const QuotaSourceSnapshotRecord& record) {
    const auto& source = record.snapshot.source;
    // A record sourceID that is present but empty still blocks the snapshot's sourceID here, so
    // that record falls through to a host||name key.
    std::optional<std::string> identifier = record.sourceID;
    if (!identifier && source) identifier = source->sourceID;
    if (identifier && !identifier->empty()) return *identifier;

    // The host falls back from the record's host to the snapshot source's host, then to the
    // record's name. With neither a host name nor a snapshot source, a record named mini gets the
    // key mini||mini.
    const std::string host = record.hostName ? *record.hostName : source ? source->hostName : record.sourceName;
    const std::string name = !record.sourceName.empty() ? record.sourceName : source ? source->sourceName : "source";
    return host + "||" + name;
}

std::unordered_map<std::string, std::vector<QuotaSourceSnapshotRecord>> groupedBySourceKey(
    const std::vector<QuotaSourceSnapshotRecord>& records) {
    std::unordered_map<std::string, std::vector<QuotaSourceSnapshotRecord>> groups;
    for (const auto& record : records) groups[sourceKey(record)].push_back(record);
    return groups;
}

void sortNewestFirst(std::vector<QuotaSourceSnapshotRecord>& records) {
    // Only generatedAt is compared. stable_sort keeps records with equal times in their incoming
    // order.
    std::stable_sort(records.begin(), records.end(), [](const auto& left, const auto& right) {
        return left.snapshot.generatedAt > right.snapshot.generatedAt;
    });
}

std::vector<QuotaSourceSnapshotRecord> newestRecordPerSourceKey(const std::vector<QuotaSourceSnapshotRecord>& records) {
    // Walking the input once with a key → slot map keeps each group's input order, as
    // the grouped lists would, and gives a repeatable result order.
    std::vector<QuotaSourceSnapshotRecord> newest;
    std::unordered_map<std::string, std::size_t> slotOfKey;
    for (const auto& record : records) {
        // try_emplace stores the next slot index only for an unseen key. For a key already seen it
        // returns the existing slot, whose record is replaced only when the candidate is strictly
        // newer.
        const auto [slot, inserted] = slotOfKey.try_emplace(sourceKey(record), newest.size());
        if (inserted) {
            newest.push_back(record);
        } else if (isNewerRecord(record, newest[slot->second])) {
            newest[slot->second] = record;
        }
    }
    return newest;
}

std::string sourceDisplayLabel(const QuotaSourceSnapshotRecord& record) {
    const auto& source = record.snapshot.source;
    const std::string base = record.hostName ? *record.hostName : source ? source->hostName : record.sourceName;
    std::optional<std::string> platformLabel = record.platformLabel;
    if (!platformLabel && source) platformLabel = source->platformLabel;
    if (platformLabel && !platformLabel->empty()) return base + " · " + *platformLabel;
    return base;
}

std::string providerOptionSubtitle(const ProviderQuota& provider) {
    std::vector<std::string> labels;
    // Only the first two windows are looked at. A label of "-" is dropped, so if the first window
    // gives "-", the second window's label stands alone.
    const std::size_t shown = std::min<std::size_t>(provider.windows.size(), 2);
    for (std::size_t index = 0; index < shown; ++index) {
        std::string label = widgetLabel(provider.windows[index]);
        if (label != "-") labels.push_back(std::move(label));
    }
    if (!labels.empty()) {
        std::string joined = labels.front();
        for (std::size_t index = 1; index < labels.size(); ++index) joined += " / " + labels[index];
        return joined;
    }
    if (auto credits = QuotaFormatting::credits(provider.creditsRemaining, QuotaLanguagePreference::system)) {
        return *credits;
    }
    return compatibilityStatusText(provider, QuotaLanguagePreference::system);
}

std::vector<QuotaSourceSnapshotRecord> latestOptionRecords(const QuotaSourceSnapshotStore& store) {
    std::vector<QuotaSourceSnapshotRecord> records;
    // Any std::exception from load leaves records empty, so the caller gets an empty list, not an
    // error.
    try {
        records = store.load().entries;
    } catch (const std::exception&) {
        // The choices never fail: an unreadable store offers no Macs.
    }
    std::vector<QuotaSourceSnapshotRecord> latest = newestRecordPerSourceKey(records);
    sortNewestFirst(latest);
    return latest;
}

std::vector<QuotaSourceSnapshotRecord> latestOptionRecords(const WidgetOptionSourceStore& store) {
    // Only the configuration-unknown error is caught. Because get keeps nothing on failure, the
    // next call tries to make the store again.
    const QuotaSourceSnapshotStore* made = nullptr;
    try {
        made = &store.get();
    } catch (const QuotaSyncConfigurationUnknownError&) {
        // The choices never fail: no Macs this time, and the next request makes the store.
        return {};
    }
    return latestOptionRecords(*made);
}

const QuotaSourceSnapshotStore& WidgetOptionSourceStore::get() const {
    // The lock covers both the check and the construction, so concurrent first calls make one
    // store. store_ is only ever set here, once.
    std::lock_guard lock(mutex_);
    if (!store_) store_.emplace(QuotaSyncDefaults::readShared());
    return *store_;
}

} // namespace brinkvault
