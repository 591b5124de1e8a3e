#pragma once
// What the quota widget's entry view makes of one timeline entry before a layout draws
// it: which Mac is on display (the large widget pages through them), which providers
// are shown and in which order, the source pager and footer texts, the render identity
// and the tap URL. Pure computations over the entry, recomputed on every render; the
// only stored value read is the source pager's page. Meant for the main thread, as the
// view body it serves; the metadata catalog it consults takes its own lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ProviderQuota.h"
#include "core/QuotaLanguagePreference.h"
#include "core/QuotaSnapshot.h"
#include "persistence/QuotaSourceSnapshotRecord.h"
#include "platform/JSON.h"
#include "platform/URL.h"
#include "platform/ui/View.h"
#include "platform/widgetkit/WidgetFamily.h"
#include "preferences/QuotaUserPreferences.h"
#include "widget/DialkiteQuotaProvider.h"

namespace brinkvault {

// The source pager shown in the footers of the large layouts.
struct WidgetSourcePagerState {
    std::string widgetKey;        // the source pager key; the page buttons pass it on
    std::int64_t pageCount = 0;   // at least 2
    std::int64_t currentPage = 0; // within 0 ... pageCount - 1
    std::string sourceLabel;

    bool operator==(const WidgetSourcePagerState&) const = default;
};

// The one form provider identifiers are compared in: the canonical identifier, trimmed,
// lower-cased, "_" and " " made "-", and "claude-code" folded onto "claude" last.
std::string widgetProviderKey(std::string_view identifier);

// One provider per key, rebuilt under its key with the catalog's name for it; providers
// sharing a key (such as "claude" and "claude-code") are folded into one. The order of
// the result is not defined; callers sort it.
std::vector<ProviderQuota> mergedProvidersByKey(const std::vector<ProviderQuota>& providers);

// The monthly subscription total of the snapshot's providers in the display currency,
// such as "$40/m" or "¥280/月"; none when the total is not above 0.
std::optional<std::string> monthlyCostText(const QuotaSnapshot& snapshot, const QuotaUserPreferences& preferences,
                                           QuotaLanguagePreference language);

// The pager's label of a source: its monthly cost, else the snapshot's host name with
// the first piece of the source identifier, else the record's host or source name.
std::string sourceLabel(const QuotaSnapshot& snapshot, const QuotaSourceSnapshotRecord& record,
                        const QuotaUserPreferences& preferences, QuotaLanguagePreference language);

// The layout view the entry view's switch picks for a family and configuration.
enum class QuotaWidgetEntryLayout {
    small,
    minimalList,
    overview,
    pagedList,
    logoList,
    ringStrip,
    ringFocusCompact,
    ringFocus,
    calendar,
    watchLogoRing,
    watchNumberXXL,
    watchActivity,
    watchDaysRemaining,
    accessoryCircularStack,
    accessoryCircularMinimal,
    accessoryCircularLogo,
    accessoryCircular,
    accessoryRectangular,
    accessoryInline,
};

std::string_view toString(QuotaWidgetEntryLayout layout);

struct BrinkvaultQuotaWidgetEntryView {
    // Shared, not copied: the entry holds the records of every Mac, which would cost more to
    // copy than the view to read, and a view kept past the timeline or the call that made
    // its entry still reads a live one. Throws std::invalid_argument for a null entry.
    BrinkvaultQuotaWidgetEntryView(platform::widgetkit::WidgetFamily family,
                                   std::shared_ptr<const DialkiteQuotaEntry> entry);

    platform::widgetkit::WidgetFamily family;
    const std::shared_ptr<const DialkiteQuotaEntry> entry; // never null, never re-pointed

    // The family first, then the layout style; on the accessory circular family the
    // bottom style before the layout style. The middle style is read nowhere.
    static QuotaWidgetEntryLayout layoutFor(platform::widgetkit::WidgetFamily family,
                                            const QuotaWidgetConfigurationIntent& configuration);
    QuotaWidgetEntryLayout layout() const { return layoutFor(family, entry->configuration); }

    // The chosen layout with the values this model derives, given the render identity
    // and then the tap URL. Main thread: run elsewhere it is reported on standard error.
    // The calendar styles read the session catalog here. body() and content() are defined
    // in calendar/BrinkvaultQuotaWidgetEntryViewBody.cpp, above the calendar views they embed.
    platform::ui::View body() const;
    // The entry view as the host shows it, the family read from the environment.
    static platform::ui::View content(std::shared_ptr<const DialkiteQuotaEntry> entry);

    // Only the large family pages through Macs, only without a source lock (the automatic
    // value and empty text are no lock) and only with more than one Mac.
    bool isSourcePagingActive() const;
    // The record at the stored page while paging, else the entry's snapshot.
    QuotaSnapshot displayedSnapshot() const;
    // "<family>|<layout>|<source or no-source>|<page>|<generatedAt since 1970>": a change
    // of any part replaces the view instead of animating it.
    std::string renderIdentity() const;
    std::optional<WidgetSourcePagerState> sourcePagerState() const;
    // The large widget's footer when it is not paging: the displayed Mac's monthly cost.
    std::optional<std::string> singleSourceFooterText() const;

    // The providers every non-ring layout shows, filtered by the selections, merged by
    // key and in display order.
    std::vector<ProviderQuota> selectedProviders() const;
    // The candidate when not empty, else the focused provider when not empty.
    std::optional<std::string> preferredProviderID(const std::optional<std::string>& candidate) const;
    // Every provider of the displayed snapshot, merged by key, focused provider first.
    std::vector<ProviderQuota> ringProviders() const;

    // A provider link ("<scheme>://quota?source=…&provider=…&view=lite") for the
    // accessory families, the ring-focus layout or exactly one shown provider; else the
    // bare "<scheme>://quota".
    std::optional<platform::URL> widgetDeepLink() const;

    // What the view shows, for the host's output: the chosen layout, the displayed source, the providers in
    // display order, the ring order, the render identity, the pager, the footer text and
    // the deep link.
    platform::JSONValue description() const;

    // The comparison context of providerOrder: the selected identifiers with their keys,
    // the preferred identifier's key and the pinned positions.
    struct ProviderOrderContext {
        std::vector<std::string> selectedIdentifiers;
        std::vector<std::string> selectedKeys; // one per selected identifier
        std::optional<std::string> preferredKey;
        std::unordered_map<std::string, std::size_t> pinnedPositions;
    };
    // True when `first` goes before `second`; `first`/`second` are merged providers,
    // whose ids are their keys. A strict order: equal providers never go first.
    bool providerOrder(const ProviderQuota& first, const ProviderQuota& second,
                       const ProviderOrderContext& context) const;

    struct RingOrderContext {
        std::optional<std::string> focusKey;
        std::unordered_map<std::string, std::size_t> pinnedKeyPositions;
    };
    bool ringProviderOrder(const ProviderQuota& first, const ProviderQuota& second,
                           const RingOrderContext& context) const;

private:
    // One record per Mac, pinned Macs first, then newest first; they point into the entry.
    std::vector<const QuotaSourceSnapshotRecord*> sortedLatestRecords() const;
    // The stored source page for `recordCount` records (0 without records).
    std::int64_t sourcePage(std::size_t recordCount) const;
};

} // namespace brinkvault
