/*
 * Builds the Mac picker's one section: the automatic item, then one item for each record from
 * latestOptionRecords that yields a source identifier. The value comes from the record's sourceID,
 * otherwise from its snapshot's source. The title is the record's display label, and the subtitle
 * is a localized key filled with the source name and the provider count.
 */
#include "widget/QuotaWidgetSourceOptionsProvider.h"

#include <optional>
#include <vector>

namespace brinkvault {

using platform::intents::IntentItem;
using platform::intents::IntentItemCollection;
using platform::intents::IntentItemSection;
using platform::intents::LocalizedStringResource;

IntentItemCollection<std::string> QuotaWidgetSourceOptionsProvider::results() const {
    std::vector<IntentItem<std::string>> items;
    items.push_back({std::string(quotaWidgetAutoSourceValue), "Auto (Not locked)",
                     LocalizedStringResource("Use latest source every time")});

    for (const auto& record : latestOptionRecords(sourceStore_)) {
        std::optional<std::string> value = record.sourceID;
        if (!value && record.snapshot.source) value = record.snapshot.source->sourceID;
        // A record with neither identifier offers nothing to lock to and is left out.
        if (!value) continue;
        // The source name and the count are arguments of a fixed key; "providers" is
        // the word for every count, one included.
        const char* subtitleKey = record.channel == QuotaSourceSyncChannel::pairing
                                      ? "%@ · %lld providers · QR Pairing"
                                      : "%@ · %lld providers · iCloud";
        // No set of seen values is kept here; each qualifying record adds one item.
        items.push_back({*value, LocalizedStringResource::verbatim(sourceDisplayLabel(record)),
                         LocalizedStringResource(subtitleKey, {record.sourceName,
                                                               std::to_string(record.snapshot.providers.size())})});
    }
    return {{IntentItemSection<std::string>{LocalizedStringResource("Mac Sources"), std::move(items)}}};
}

} // namespace brinkvault
