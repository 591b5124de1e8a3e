/*
 * Builds the quota widget's configuration. The constructor reads the widget kind from the shared
 * defaults once. Each call to body() pairs that kind with a new provider, which owns a state
 * loader made from the shared defaults and the account key-value store. The host draws each entry
 * with the entry view's content function and gets its gallery text from a lambda.
 */
#include "calendar/BrinkvaultQuotaWidget.h"

#include <memory>
#include <utility>
#include <vector>

#include "core/QuotaSyncDefaults.h"
#include "platform/KeyValueStore.h"
#include "widget/BrinkvaultQuotaWidgetEntryView.h"
#include "widget/DialkiteQuotaProvider.h"

namespace brinkvault {

// Only the kind is kept from this read; body() reads the shared defaults again when it builds the
// loader.
BrinkvaultQuotaWidget::BrinkvaultQuotaWidget() : kind(QuotaSyncDefaults::readShared().widgetKind) {}

platform::widgetkit::WidgetConfiguration BrinkvaultQuotaWidget::body() const {
    QuotaWidgetStateLoader loader = QuotaWidgetStateLoader::standard(QuotaSyncDefaults::readShared(),
                                                                     platform::AccountKeyValueStore::defaultStore());

    platform::widgetkit::WidgetConfiguration configuration = platform::widgetkit::makeAppIntentConfiguration(
        kind, std::make_shared<const DialkiteQuotaProvider>(std::move(loader)));
    // The views share the host's entry: none copies its records, and none outlives them.
    platform::widgetkit::setSharedEntryContent<DialkiteQuotaEntry>(configuration, &BrinkvaultQuotaWidgetEntryView::content);
    platform::widgetkit::setEntryDescription<DialkiteQuotaEntry>(
        configuration,
        [](std::shared_ptr<const DialkiteQuotaEntry> entry, platform::widgetkit::WidgetFamily family) {
            // The entry moves into a view that exists only for this call, made for the family the
            // host asks about; only its description is returned.
            return BrinkvaultQuotaWidgetEntryView{family, std::move(entry)}.description();
        });
    configuration.displayName = platform::intents::LocalizedStringResource("Brinkvault");
    configuration.description =
        platform::intents::LocalizedStringResource("Show synced quota data from Brinkvault across your Macs.");
    // The configuration offers only these three home-screen families.
    configuration.supportedFamilies = {platform::widgetkit::WidgetFamily::systemSmall,
                                       platform::widgetkit::WidgetFamily::systemMedium,
                                       platform::widgetkit::WidgetFamily::systemLarge};
    return configuration;
}

} // namespace brinkvault
