/*
 * Gathers one render's layout inputs from the entry view's model, and trims the provider list for
 * layouts that show a fixed number of providers.
 */
#include "widget/QuotaWidgetLayoutInputs.h"

#include <algorithm>

#include "core/QuotaSyncDefaults.h"
#include "widget/SourceRecordGrouping.h"

namespace brinkvault {

QuotaWidgetLayoutInputs QuotaWidgetLayoutInputs::of(const BrinkvaultQuotaWidgetEntryView& model) {
    // The model's entry must be set. Values follow the struct's field order, and the records are
    // cut to the latest per source before the pinned ones go first.
    const DialkiteQuotaEntry& entry = *model.entry;
    return QuotaWidgetLayoutInputs{model.family,
                                   model.displayedSnapshot(),
                                   model.selectedProviders(),
                                   entry.preferences,
                                   entry.configuration,
                                   entry.preferences.appLanguage,
                                   sortedByPinnedSources(latestRecordPerSource(entry.sourceRecords), entry.preferences),
                                   model.sourcePagerState(),
                                   model.singleSourceFooterText(),
                                   QuotaWidgetPageStore{QuotaSyncDefaults::shared()}};
}

std::vector<ProviderQuota> QuotaWidgetLayoutInputs::firstProviders(std::size_t count) const {
    // Clamping to the list's size keeps the end iterator in range: count 3 with two providers
    // gives both, and count 0 gives none.
    return {providers.begin(), providers.begin() + static_cast<std::ptrdiff_t>(std::min(count, providers.size()))};
}

} // namespace brinkvault
