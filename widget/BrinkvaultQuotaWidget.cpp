/*
 * Registers the home-screen quota widget. body() builds an app-intent configuration from three
 * things: the widget kind, a timeline provider fed by the standard state loader, and a content
 * function. For each entry, the content function reads the family from the environment and builds
 * the entry view model. It then renders either the small layout or the overview, tagged with the
 * model's render identity and deep link. A description callback exposes the model's JSON
 * description for each entry and family. The configuration offers the small, medium and large
 * families.
 */
#include "widget/BrinkvaultQuotaWidget.h"

#include <memory>
#include <vector>

#include "core/QuotaSyncDefaults.h"
#include "platform/KeyValueStore.h"
#include "platform/ui/Stacks.h"
#include "widget/BrinkvaultQuotaWidgetEntryView.h"
#include "widget/DialkiteQuotaProvider.h"
#include "widget/OverviewQuotaWidget.h"
#include "widget/QuotaWidgetLayoutInputs.h"
#include "widget/SmallQuotaWidget.h"

namespace brinkvault {

namespace brinkvault_quota_widget {
namespace {

// Until the entry view's layout switch chooses by layout style: the small layout with
// the first two providers on the small family, the overview on the others (what the
// default configuration shows).
platform::ui::View entryContent(const DialkiteQuotaEntry& entry) {
    // The view is built inside an environment reader because the family is known only at render
    // time. The entry is captured by value.
    return platform::ui::EnvironmentReader([entry](const platform::ui::Environment& environment) {
        const BrinkvaultQuotaWidgetEntryView model{environment.widgetFamily, entry};
        const QuotaWidgetLayoutInputs inputs = QuotaWidgetLayoutInputs::of(model);
        platform::ui::View content;
        if (inputs.family == platform::widgetkit::WidgetFamily::systemSmall) {
            // The small family receives only the first two providers.
            content = SmallQuotaWidget{inputs.snapshot, inputs.firstProviders(2), inputs.preferences, inputs.configuration,
                                       inputs.language};
        } else {
            content = OverviewQuotaWidget{inputs.snapshot,      inputs.providers, inputs.preferences,
                                          inputs.configuration, inputs.family,    inputs.language,
                                          inputs.sourceRecords, inputs.sourcePagerState, inputs.singleSourceFooterText};
        }
        // The view's identity is tied to the render identity (family, layout style, source, page,
        // snapshot time), so a change in any of them gives a different view identity.
        content = content.id(model.renderIdentity());
        // A widget URL is attached only when the model yields a link.
        if (auto link = model.widgetDeepLink()) content = content.widgetURL(link->absoluteString());
        return content;
    });
}

} // namespace
} // namespace brinkvault_quota_widget

// The kind is read from the shared sync defaults once, when the widget is constructed.
BrinkvaultQuotaWidget::BrinkvaultQuotaWidget() : kind(QuotaSyncDefaults::shared().widgetKind) {}

platform::widgetkit::WidgetConfiguration BrinkvaultQuotaWidget::body() const {
    // A new loader is built on each call to body() and moved into the provider's construction.
    QuotaWidgetStateLoader loader =
        QuotaWidgetStateLoader::standard(QuotaSyncDefaults::shared(), platform::AccountKeyValueStore::defaultStore());

    platform::widgetkit::WidgetConfiguration configuration = platform::widgetkit::makeAppIntentConfiguration(
        kind, std::make_shared<const DialkiteQuotaProvider>(std::move(loader)), &brinkvault_quota_widget::entryContent);
    platform::widgetkit::setEntryDescription<DialkiteQuotaEntry>(
        configuration, [](const DialkiteQuotaEntry& entry, platform::widgetkit::WidgetFamily family) {
            return BrinkvaultQuotaWidgetEntryView{family, entry}.description();
        });
    configuration.displayName = platform::intents::LocalizedStringResource("Brinkvault");
    configuration.description =
        platform::intents::LocalizedStringResource("Show synced quota data from Brinkvault across your Macs.");
    // No accessory family is listed, so this configuration does not offer the accessory layouts.
    configuration.supportedFamilies = {platform::widgetkit::WidgetFamily::systemSmall,
                                       platform::widgetkit::WidgetFamily::systemMedium,
                                       platform::widgetkit::WidgetFamily::systemLarge};
    return configuration;
}

} // namespace brinkvault
