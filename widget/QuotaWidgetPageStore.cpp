/*
 * Reads and stores one integer page per pager key in the app group's user-defaults suite, and
 * builds those keys from a widget's configuration and family. page clamps what is stored and
 * writes nothing. advancePage clamps, steps with wrap-around and writes back inside one locked
 * update, then synchronizes. Keys are joined from the family part, the display parts and the
 * provider selections, so widgets whose parts agree share one page.
 */
#include "widget/QuotaWidgetPageStore.h"

#include <algorithm>
#include <memory>

#include "platform/UserDefaults.h"

namespace brinkvault {
namespace {

using platform::UserDefaults;
using platform::widgetkit::WidgetFamily;

// The layout, metric and scope parts, joined by ".".
std::string displayParts(const QuotaWidgetConfigurationIntent& configuration) {
    const auto& layout = configuration.layoutStyle.value;
    const std::string layoutPart(layout ? toString(*layout) : "overview");
    // Every metric mode other than remainingPercent is named usedPercent.
    const std::string metricPart =
        configuration.metricMode.value == QuotaWidgetMetricModeIntent::remainingPercent ? "remainingPercent"
                                                                                          : "usedPercent";
    const auto& scope = configuration.windowScope.value;
    const std::string scopePart(scope ? toString(*scope) : "both");
    return layoutPart + "." + metricPart + "." + scopePart;
}

std::string selectionsPart(const QuotaWidgetConfigurationIntent& configuration) {
    const auto selections = configuration.providerSelections();
    // A widget with no selections gets the fixed part "auto-provider".
    if (selections.empty()) return "auto-provider";
    std::string part;
    for (const auto& selection : selections) {
        if (!part.empty()) part += ",";
        // Each selection becomes "<source>:<provider>", with "global" when it names no source; for
        // example, two selections give "global:a,mac1:b".
        part += selection.sourceID.value_or("global") + ":" + selection.providerID;
    }
    return part;
}

// Both page and advancePage go through this, so they address the same entry.
std::string storedKey(const std::string& key) { return std::string(QuotaWidgetPageStore::keyPrefix) + key; }

// The stored page brought within 0 ... pageCount - 1.
std::int64_t pageWithin(std::int64_t stored, std::int64_t pageCount) {
    // With pageCount 3, stored -2 gives 0, 1 gives 1 and 7 gives 2. Callers pass a pageCount of at
    // least 1, so pageCount - 1 is never negative.
    if (stored < 0) return 0;
    return std::min(stored, pageCount - 1);
}

// One step in `direction`, wrapping at both ends; written without "+ pageCount" so no
// page count can overflow.
std::int64_t stepped(std::int64_t current, QuotaWidgetPageDirectionIntent direction, std::int64_t pageCount) {
    // With pageCount 3, next from 2 gives 0 and previous from 0 gives 2; with pageCount 1, both
    // directions give 0.
    if (direction == QuotaWidgetPageDirectionIntent::next) return current == pageCount - 1 ? 0 : current + 1;
    return current == 0 ? pageCount - 1 : current - 1;
}

} // namespace

std::int64_t QuotaWidgetPageStore::page(const std::string& key, std::int64_t pageCount) const {
    // A page count below 1 has no valid page, so nothing is read.
    if (pageCount < 1) return 0;
    // The suite is opened afresh on every call; the store keeps nothing between calls.
    const auto defaults = UserDefaults::suite(configuration.appGroupID);
    if (!defaults) return 0;
    // Pick up what another process (the host running a page button) stored.
    defaults->synchronize();
    return pageWithin(defaults->integer(storedKey(key)), pageCount);
}

std::int64_t QuotaWidgetPageStore::advancePage(const std::string& key, QuotaWidgetPageDirectionIntent direction,
                                               std::int64_t pageCount) const {
    if (pageCount < 1) return 0;
    const auto defaults = UserDefaults::suite(configuration.appGroupID);
    // Without a suite the step starts from page 0 and is returned unstored: next gives 1 (0 with
    // one page), previous gives the last page.
    if (!defaults) return stepped(0, direction, pageCount);
    // Read and write in one step under the suite's lock: two presses in two processes
    // must both count.
    // A step from a file that could not be read would start from page 0: it is dropped,
    // never kept to be written later, and the press fails.
    std::int64_t next = 0;
    const bool stored = defaults->updateOrDiscard([&](platform::PropertyListDictionary& contents) {
        std::int64_t current = 0;
        // A missing entry counts as page 0.
        if (const auto found = contents.find(storedKey(key)); found != contents.end()) {
            current = platform::UserDefaults::integerOf(found->second);
        }
        // Clamping before stepping keeps a value stored under a larger page count in range: stored
        // 9 with pageCount 4 becomes 3, and next then gives 0.
        next = stepped(pageWithin(current, pageCount), direction, pageCount);
        contents.insert_or_assign(storedKey(key), platform::PropertyListValue(next));
    });
    if (!stored) {
        throw QuotaWidgetPageStoreError("The page was not advanced: the app group's user defaults (" +
                                        defaults->filePath().string() +
                                        ") could not be read or written, and nothing was stored.");
    }
    // Synchronizes again after the locked write, as page does before it reads.
    defaults->synchronize();
    return next;
}

std::string QuotaWidgetPageStore::sourcePagerKey(const QuotaWidgetConfigurationIntent& configuration,
                                                 WidgetFamily family) {
    // A small widget with default parts and no selections gets
    // "small.source.overview.usedPercent.both.auto-provider".
    return widgetFamilyKeyPart(family) + ".source." + displayParts(configuration) + "." + selectionsPart(configuration);
}

std::string providerPagerKey(const QuotaWidgetConfigurationIntent& configuration, WidgetFamily family,
                             std::int64_t pageSize) {
    const std::string sourcePart = configuration.targetSourceID.value.value_or("auto-source");
    // The page size is part of the key, so changing the providers per page starts a separate
    // pager.
    return widgetFamilyKeyPart(family) + "." + displayParts(configuration) + "." + std::to_string(pageSize) + "." +
           sourcePart + "." + selectionsPart(configuration);
}

std::string widgetFamilyKeyPart(WidgetFamily family) {
    switch (family) {
    case WidgetFamily::systemSmall: return "small";
    case WidgetFamily::systemMedium: return "medium";
    case WidgetFamily::systemLarge: return "large";
    case WidgetFamily::accessoryCircular: return "accessoryCircular";
    case WidgetFamily::accessoryRectangular: return "accessoryRectangular";
    case WidgetFamily::accessoryInline: return "accessoryInline";
    // Every family not listed shares "other" and so shares its pagers.
    default: return "other";
    }
}

} // namespace brinkvault
