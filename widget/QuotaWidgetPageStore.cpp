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
    const std::string metricPart =
        configuration.metricMode.value == QuotaWidgetMetricModeIntent::remainingPercent ? "remainingPercent"
                                                                                          : "usedPercent";
    const auto& scope = configuration.windowScope.value;
    const std::string scopePart(scope ? toString(*scope) : "both");
    return layoutPart + "." + metricPart + "." + scopePart;
}

std::string selectionsPart(const QuotaWidgetConfigurationIntent& configuration) {
    const auto selections = configuration.providerSelections();
    if (selections.empty()) return "auto-provider";
    std::string part;
    for (const auto& selection : selections) {
        if (!part.empty()) part += ",";
        part += selection.sourceID.value_or("global") + ":" + selection.providerID;
    }
    return part;
}

std::string storedKey(const std::string& key) { return std::string(QuotaWidgetPageStore::keyPrefix) + key; }

} // namespace

std::int64_t QuotaWidgetPageStore::page(const std::string& key, std::int64_t pageCount) const {
    if (pageCount < 1) return 0;
    // Pick up what another process (the host running a page button) stored.
    if (auto defaults = UserDefaults::suite(configuration.appGroupID)) defaults->synchronize();
    const auto defaults = UserDefaults::suite(configuration.appGroupID);
    if (!defaults) return 0;
    const std::int64_t stored = defaults->integer(storedKey(key));
    if (stored < 0) return 0;
    return std::min(stored, pageCount - 1);
}

std::int64_t QuotaWidgetPageStore::advancePage(const std::string& key, QuotaWidgetPageDirectionIntent direction,
                                               std::int64_t pageCount) const {
    if (pageCount < 1) return 0;
    const std::int64_t current = page(key, pageCount);
    // Written without "+ pageCount" so no page count can overflow.
    std::int64_t next = 0;
    if (direction == QuotaWidgetPageDirectionIntent::next) {
        next = current == pageCount - 1 ? 0 : current + 1;
    } else {
        next = current == 0 ? pageCount - 1 : current - 1;
    }
    if (auto defaults = UserDefaults::suite(configuration.appGroupID)) {
        defaults->set(platform::PropertyListValue(next), storedKey(key));
    }
    if (auto defaults = UserDefaults::suite(configuration.appGroupID)) defaults->synchronize();
    return next;
}

std::string QuotaWidgetPageStore::sourcePagerKey(const QuotaWidgetConfigurationIntent& configuration,
                                                 WidgetFamily family) {
    return widgetFamilyKeyPart(family) + ".source." + displayParts(configuration) + "." + selectionsPart(configuration);
}

std::string providerPagerKey(const QuotaWidgetConfigurationIntent& configuration, WidgetFamily family,
                             std::int64_t pageSize) {
    const std::string sourcePart = configuration.targetSourceID.value.value_or("auto-source");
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
    default: return "other";
    }
}

} // namespace brinkvault
