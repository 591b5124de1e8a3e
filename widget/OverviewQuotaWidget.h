#pragma once
// The default layout of the medium and large families: the header, one compact row per
// provider (at most four, by the configured provider count and the family; no paging)
// and at most one footer, the source pager's or the single source's cost text. Reads no
// store; a value built for every render on the main thread.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaLanguagePreference.h"
#include "core/QuotaSnapshot.h"
#include "persistence/QuotaSourceSnapshotRecord.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/WidgetFamily.h"
#include "preferences/QuotaUserPreferences.h"
#include "widget/BrinkvaultQuotaWidgetEntryView.h"
#include "widget/QuotaWidgetConfigurationIntent.h"

namespace brinkvault {

struct OverviewQuotaWidget {
    QuotaSnapshot snapshot;
    std::vector<ProviderQuota> providers; // chosen and ordered by the entry view
    QuotaUserPreferences preferences;
    QuotaWidgetConfigurationIntent configuration;
    platform::widgetkit::WidgetFamily family; // passed by the entry view, not read from the environment
    QuotaLanguagePreference language;
    std::vector<QuotaSourceSnapshotRecord> sourceRecords; // not read here
    std::optional<WidgetSourcePagerState> sourcePagerState;
    std::optional<std::string> singleSourceFooterText;

    // 1 for `one`, 2 for `two` or unset, 4 for `four` and `six` in the large family and
    // 2 in every other.
    std::size_t visibleProviderCount() const;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

} // namespace brinkvault
