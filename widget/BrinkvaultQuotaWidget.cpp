#include "widget/BrinkvaultQuotaWidget.h"

#include <memory>
#include <vector>

#include "core/QuotaSyncDefaults.h"
#include "platform/KeyValueStore.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "widget/BrinkvaultQuotaWidgetEntryView.h"
#include "widget/DialkiteQuotaProvider.h"

namespace brinkvault {

namespace {

// A plain listing of the entry's providers until the widget's own layouts take over.
platform::ui::View entryContent(const DialkiteQuotaEntry& entry) {
    std::vector<platform::ui::View> rows;
    rows.push_back(platform::ui::Text("Brinkvault"));
    for (const ProviderQuota& provider : entry.snapshot.providers) {
        rows.push_back(platform::ui::Text::verbatim(provider.displayName));
    }
    return platform::ui::VStack(std::move(rows), platform::ui::HorizontalAlignment::leading);
}

} // namespace

BrinkvaultQuotaWidget::BrinkvaultQuotaWidget() : kind(QuotaSyncDefaults::shared().widgetKind) {}

platform::widgetkit::WidgetConfiguration BrinkvaultQuotaWidget::body() const {
    QuotaWidgetStateLoader loader =
        QuotaWidgetStateLoader::standard(QuotaSyncDefaults::shared(), platform::AccountKeyValueStore::defaultStore());

    platform::widgetkit::WidgetConfiguration configuration = platform::widgetkit::makeAppIntentConfiguration(
        kind, std::make_shared<const DialkiteQuotaProvider>(std::move(loader)), &entryContent);
    platform::widgetkit::setEntryDescription<DialkiteQuotaEntry>(
        configuration, [](const DialkiteQuotaEntry& entry, platform::widgetkit::WidgetFamily family) {
            return BrinkvaultQuotaWidgetEntryView{family, entry}.description();
        });
    configuration.displayName = platform::intents::LocalizedStringResource("Brinkvault");
    configuration.description =
        platform::intents::LocalizedStringResource("Show synced quota data from Brinkvault across your Macs.");
    configuration.supportedFamilies = {platform::widgetkit::WidgetFamily::systemSmall,
                                       platform::widgetkit::WidgetFamily::systemMedium,
                                       platform::widgetkit::WidgetFamily::systemLarge};
    return configuration;
}

} // namespace brinkvault
