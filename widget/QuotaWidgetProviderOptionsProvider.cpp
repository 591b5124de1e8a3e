/*
 * Builds the provider picker's one section: the automatic item, then the fixed providers, then
 * each provider of each record that latestOptionRecords returns. One set of seen values runs
 * through both loops, so each value appears once and its first item keeps its texts. A Mac's value
 * joins the record's source key and the provider identifier, while titles and subtitles are passed
 * verbatim.
 */
#include "widget/QuotaWidgetProviderOptionsProvider.h"

#include <optional>
#include <unordered_set>

namespace brinkvault {

using platform::intents::IntentItem;
using platform::intents::IntentItemCollection;
using platform::intents::IntentItemSection;
using platform::intents::LocalizedStringResource;

IntentItemCollection<std::string> QuotaWidgetProviderOptionsProvider::results() const {
    std::vector<IntentItem<std::string>> items;
    items.push_back({std::string(quotaWidgetAutoProviderValue), "Auto (Not locked)",
                     LocalizedStringResource("Follow default provider order")});

    // One set for both lists: a Mac's bare provider identifier equal to a fixed one is
    // the same choice, and keeps the first item's texts.
    std::unordered_set<std::string> seen;
    for (const auto& [identifier, name] : staticProviders) {
        // A repeated fixed identifier is skipped, and the earlier name stays.
        if (!seen.insert(identifier).second) continue;
        items.push_back({identifier, LocalizedStringResource::verbatim(name), LocalizedStringResource("Any Mac")});
    }

    for (const auto& record : latestOptionRecords(sourceStore_)) {
        const auto& source = record.snapshot.source;
        // The record's own sourceID comes first, then its snapshot's source, then "global"; a
        // record with neither gives "global||<provider>".
        const std::string recordSourceKey = record.sourceID ? *record.sourceID : source ? source->sourceID : "global";
        const std::string hostLabel = sourceDisplayLabel(record);
        for (const auto& provider : record.snapshot.providers) {
            // An empty source key gives the bare provider identifier, which a fixed provider with
            // that identifier has already claimed, so the fixed item stays.
            std::string value = recordSourceKey.empty()
                                    ? provider.id
                                    : recordSourceKey + std::string(quotaWidgetSelectionSeparator) + provider.id;
            if (!seen.insert(value).second) continue;
            items.push_back({std::move(value),
                             LocalizedStringResource::verbatim(provider.displayName + " · " + hostLabel),
                             LocalizedStringResource::verbatim(providerOptionSubtitle(provider))});
        }
    }
    return {{IntentItemSection<std::string>{LocalizedStringResource("Provider Sources"), std::move(items)}}};
}

} // namespace brinkvault
