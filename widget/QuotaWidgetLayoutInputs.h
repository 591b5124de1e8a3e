#pragma once
// The values the entry view hands its layouts, computed from its model for one render:
// the displayed snapshot, the selected providers, the source records in pager order,
// the pager state and footer text, the language and the page store. Nothing is kept
// between renders; main thread.

#include <optional>
#include <string>
#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaLanguagePreference.h"
#include "core/QuotaSnapshot.h"
#include "persistence/QuotaSourceSnapshotRecord.h"
#include "platform/widgetkit/WidgetFamily.h"
#include "preferences/QuotaUserPreferences.h"
#include "widget/BrinkvaultQuotaWidgetEntryView.h"
#include "widget/QuotaWidgetConfigurationIntent.h"
#include "widget/QuotaWidgetPageStore.h"

namespace brinkvault {

struct QuotaWidgetLayoutInputs {
    platform::widgetkit::WidgetFamily family;
    QuotaSnapshot snapshot; // the displayed snapshot
    std::vector<ProviderQuota> providers; // the selected providers, in display order
    QuotaUserPreferences preferences;
    QuotaWidgetConfigurationIntent configuration;
    QuotaLanguagePreference language; // the preferences' app language
    std::vector<QuotaSourceSnapshotRecord> sourceRecords; // one per Mac, pinned first, then newest
    std::optional<WidgetSourcePagerState> sourcePagerState;
    std::optional<std::string> singleSourceFooterText;
    QuotaWidgetPageStore pageStore; // over the process's shared configuration

    static QuotaWidgetLayoutInputs of(const BrinkvaultQuotaWidgetEntryView& model);

    // The first `count` providers, or all when there are fewer.
    std::vector<ProviderQuota> firstProviders(std::size_t count) const;
};

} // namespace brinkvault
