#pragma once
// The current page of each of a widget's pagers (the Macs, and the providers of the
// list layouts), kept as one integer per pager key in the app group's user defaults
// under "quota.widget.page." + key. Keys are data, never file names.
// No lock of its own: each call opens the suite afresh, and an advance is one
// read-modify-write under the suite's file lock, so presses racing in several processes
// all count.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Error.h"
#include "platform/widgetkit/WidgetFamily.h"
#include "widget/QuotaWidgetConfigurationIntent.h"
#include "widget/QuotaWidgetPageDirectionIntent.h"

namespace brinkvault {

// A page advance that did not reach the app group's user defaults.
class QuotaWidgetPageStoreError : public Error {
public:
    using Error::Error;
};

struct QuotaWidgetPageStore {
    // Its appGroupID names the user-defaults suite of the pages.
    QuotaSyncConfiguration configuration;

    static constexpr std::string_view keyPrefix = "quota.widget.page.";

    // The stored page brought within 0 ... pageCount - 1 (a negative value reads as 0, one
    // beyond the end as the last page); 0 for a pager never advanced, for a page count
    // below 1 (nothing is read) or when the suite cannot be opened. The stored value
    // itself is left as it is.
    std::int64_t page(const std::string& key, std::int64_t pageCount) const;

    // Moves from the current page one step in `direction`, wrapping at both ends, stores
    // and returns the new page. A page count below 1 gives 0 and stores nothing; when the
    // suite cannot be opened the new page is returned unstored. When the suite's file is
    // there but the advance cannot reach it (it cannot be read, as a folder or an
    // unreadable or oversized file in its place, or cannot be locked or written), throws
    // QuotaWidgetPageStoreError and stores nothing, now or later: an advance is never lost
    // quietly.
    std::int64_t advancePage(const std::string& key, QuotaWidgetPageDirectionIntent direction,
                             std::int64_t pageCount) const;

    // "<family>.source.<layout>.<metric>.<scope>.<selections>", such as
    // "large.source.overview.usedPercent.both.auto-provider". The source lock is not part
    // of it: widgets that agree on the rest share their Mac page.
    static std::string sourcePagerKey(const QuotaWidgetConfigurationIntent& configuration,
                                      platform::widgetkit::WidgetFamily family);
};

// "<family>.<layout>.<metric>.<scope>.<pageSize>.<source>.<selections>", such as
// "large.overview.usedPercent.both.5.auto-source.auto-provider": the provider pager of
// the paged and minimal lists. The source part is targetSourceID exactly as stored (an
// empty one leaves two dots in a row), "auto-source" when unset.
std::string providerPagerKey(const QuotaWidgetConfigurationIntent& configuration,
                             platform::widgetkit::WidgetFamily family, std::int64_t pageSize);

// The family as pager keys and render identities name it: "small", "medium", "large",
// the accessory families by their own names, "other" for the rest.
std::string widgetFamilyKeyPart(platform::widgetkit::WidgetFamily family);

} // namespace brinkvault
