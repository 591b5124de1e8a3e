#pragma once
// The paged list layout of the medium and large families: a header, one full row per
// provider of the current page (three to six a page, from the configured provider count
// and the family), page controls with two pages or more, then the source pager's footer
// or, on a single page only, the single source's cost text. The page is the one stored
// under the provider pager key; the controls' buttons move it.
// Values built for every render on the main thread; reading the page reads the app
// group's user defaults.

#include <cstdint>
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
#include "widget/QuotaWidgetPageStore.h"

namespace brinkvault {

struct PagedQuotaWidget {
    QuotaSnapshot snapshot;
    std::vector<QuotaSourceSnapshotRecord> sourceRecords; // not read here
    std::vector<ProviderQuota> providers;                 // all of them; the list pages through them
    QuotaUserPreferences preferences;
    QuotaWidgetConfigurationIntent configuration;
    platform::widgetkit::WidgetFamily family;
    QuotaLanguagePreference language;
    std::optional<WidgetSourcePagerState> sourcePagerState;
    std::optional<std::string> singleSourceFooterText;
    QuotaWidgetPageStore pageStore;

    bool isLarge() const;
    // From the configured provider count (unset counts as two) and the family.
    std::int64_t pageSize() const;
    // At least 1.
    std::int64_t pageCount() const;
    std::string pagerKey() const;
    // The stored page, within 0 ... pageCount() - 1.
    std::int64_t currentPage() const;
    // The providers of a page, in the given order.
    std::vector<ProviderQuota> providersOnPage(std::int64_t page) const;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

} // namespace brinkvault
