#pragma once
// The minimal list layout, the one list that also serves the small family: there two
// providers a page as thin cards, in the medium and large families three a page as
// rows of up to three window lines. With two pages or more a page footer follows, whose
// buttons move the page stored under the provider pager key; then the source pager's
// footer or the single source's cost text. The configured provider count plays no part.
// Values built for every render on the main thread; reading the page reads the app
// group's user defaults.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaLanguagePreference.h"
#include "core/QuotaSnapshot.h"
#include "core/QuotaWindow.h"
#include "persistence/QuotaSourceSnapshotRecord.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/WidgetFamily.h"
#include "preferences/ProviderSubscriptionProfile.h"
#include "preferences/QuotaUserPreferences.h"
#include "widget/BrinkvaultQuotaWidgetEntryView.h"
#include "widget/QuotaWidgetConfigurationIntent.h"
#include "widget/QuotaWidgetPageStore.h"

namespace brinkvault {

// The provider card of the small family: a headline with the value, the main bar and,
// with a second window, a thinner bar. It draws the same in every rendering mode.
struct MinimalCompactQuotaCard {
    ProviderQuota provider;
    QuotaWindow primaryWindow;
    std::optional<QuotaWindow> secondaryWindow;
    QuotaWidgetConfigurationIntent configuration;
    QuotaLanguagePreference language;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT: a view wherever one is expected
};

// One window line of a row: label, figure and reset caption over a coloured rule.
struct MinimalWidgetLine {
    std::string title;
    std::optional<std::string> percentText; // left out when none or empty
    std::string resetText;                  // left out when empty
    platform::ui::Color color;
    bool compact; // false in every use; the sizes are those of false

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT
};

// The provider row of the medium and large families.
struct MinimalWidgetQuotaRow {
    ProviderQuota provider;
    ProviderSubscriptionProfile profile;
    QuotaWindow primaryWindow;
    std::optional<QuotaWindow> secondaryWindow;
    std::optional<QuotaWindow> tertiaryWindow;
    QuotaWidgetConfigurationIntent configuration;
    bool alertEnabled;
    bool compact; // false in every use
    QuotaLanguagePreference language;

    // The account level and fee as their switches allow, joined by " · ".
    std::string tagLine() const;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT
};

struct MinimalListQuotaWidget {
    QuotaSnapshot snapshot;
    std::vector<ProviderQuota> providers; // all of them; the list pages through them
    QuotaUserPreferences preferences;
    QuotaWidgetConfigurationIntent configuration;
    platform::widgetkit::WidgetFamily family;
    QuotaLanguagePreference language;
    std::vector<QuotaSourceSnapshotRecord> sourceRecords; // not read here
    std::optional<WidgetSourcePagerState> sourcePagerState;
    std::optional<std::string> singleSourceFooterText;
    QuotaWidgetPageStore pageStore;

    // 2 in the small family, 3 otherwise.
    std::int64_t pageSize() const;
    // At least 1.
    std::int64_t pageCount() const;
    std::string pagerKey() const;
    // The stored page, within 0 ... pageCount() - 1.
    std::int64_t currentPage() const;
    // The providers of a page, in the given order.
    std::vector<ProviderQuota> providersOnPage(std::int64_t page) const;

    platform::ui::View body() const;
    operator platform::ui::View() const { return body(); } // NOLINT
};

} // namespace brinkvault
