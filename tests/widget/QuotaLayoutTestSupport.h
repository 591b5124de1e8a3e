#pragma once
// Shared by the layout tests: the fixture device home of three Macs, its timeline entry
// as the quota widget's provider gives it, and a layout in the environment the widget
// host renders in (its content margins and string tables).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "calendar/BrinkvaultQuotaWidget.h"
#include "platform/Locale.h"
#include "platform/intents/LocalizedStringResource.h"
#include "platform/ui/Layout.h"
#include "support/TemporaryHome.h"
#include "widget/DialkiteQuotaProvider.h"

namespace brinkvault::layouttest {

inline const std::string quotaTimelineFixture = std::string(BV_TEST_DATA_DIR) + "/quota-timeline";

// A temporary device home holding a copy of the fixture's.
class FixtureHome {
public:
    FixtureHome() {
        std::filesystem::copy(quotaTimelineFixture + "/home", home_.path(), std::filesystem::copy_options::recursive);
    }
    const std::filesystem::path& path() const { return home_.path(); }

private:
    testsupport::TemporaryHome home_;
};

// The first entry of the quota widget's timeline for the family and configuration, shared
// as the host shares it with the entry's views.
inline std::shared_ptr<const DialkiteQuotaEntry> timelineEntry(platform::widgetkit::WidgetFamily family,
                                                               const QuotaWidgetConfigurationIntent& configuration) {
    const auto widget = BrinkvaultQuotaWidget().body();
    const auto timeline = widget.timeline(configuration, platform::widgetkit::TimelineProviderContext::make(family));
    return std::static_pointer_cast<const DialkiteQuotaEntry>(timeline.entries.at(0).value);
}

// As the host lays a widget out: its family size, 16 points of content margins (none for
// the accessory families), the current locale and the extension's string table.
inline platform::ui::LayoutResult hostLayout(
    const platform::ui::View& view, platform::widgetkit::WidgetFamily family,
    platform::widgetkit::WidgetRenderingMode mode = platform::widgetkit::WidgetRenderingMode::fullColor,
    platform::ui::ColorScheme scheme = platform::ui::ColorScheme::light) {
    platform::ui::Environment environment = platform::ui::Environment::forWidget(family, scheme, mode);
    environment.locale = platform::currentLocaleIdentifier();
    environment.stringTable = [](std::string_view key, std::string_view) {
        return platform::intents::StringTables::lookup(std::string(key));
    };
    // Accessory families have no content margins.
    const bool accessory = family == platform::widgetkit::WidgetFamily::accessoryCircular ||
                           family == platform::widgetkit::WidgetFamily::accessoryRectangular ||
                           family == platform::widgetkit::WidgetFamily::accessoryInline;
    return platform::ui::layout(view, platform::ui::familySize(family), environment,
                                accessory ? platform::ui::EdgeInsets{} : platform::ui::EdgeInsets::all(16));
}

} // namespace brinkvault::layouttest
