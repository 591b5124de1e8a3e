#include "calendar/BrinkvaultQuotaWidget.h"

#include <memory>
#include <vector>

#include "core/QuotaSyncDefaults.h"
#include "platform/KeyValueStore.h"
#include "widget/BrinkvaultQuotaWidgetEntryView.h"
#include "widget/DialkiteQuotaProvider.h"

namespace brinkvault {

namespace brinkvault_quota_widget {
namespace {

platform::ui::View entryContent(const DialkiteQuotaEntry& entry) { return BrinkvaultQuotaWidgetEntryView::content(entry); }

} // namespace
} // namespace brinkvault_quota_widget

BrinkvaultQuotaWidget::BrinkvaultQuotaWidget() : kind(QuotaSyncDefaults::shared().widgetKind) {}

platform::widgetkit::WidgetConfiguration BrinkvaultQuotaWidget::body() const {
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
    configuration.supportedFamilies = {platform::widgetkit::WidgetFamily::systemSmall,
                                       platform::widgetkit::WidgetFamily::systemMedium,
                                       platform::widgetkit::WidgetFamily::systemLarge};
    return configuration;
}

} // namespace brinkvault
