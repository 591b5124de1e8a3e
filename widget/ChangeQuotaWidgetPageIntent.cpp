#include "widget/ChangeQuotaWidgetPageIntent.h"

#include "core/QuotaSyncDefaults.h"
#include "platform/widgetkit/WidgetCenter.h"
#include "widget/QuotaWidgetPageStore.h"

namespace brinkvault {

ChangeQuotaWidgetPageIntent::ChangeQuotaWidgetPageIntent(std::string widgetKey,
                                                         QuotaWidgetPageDirectionIntent direction,
                                                         std::int64_t pageCount) {
    this->widgetKey = std::move(widgetKey);
    this->direction = direction;
    this->pageCount = pageCount;
}

std::vector<platform::intents::AnyIntentParameter*> ChangeQuotaWidgetPageIntent::parameters() {
    return {&widgetKey, &direction, &pageCount};
}

platform::intents::IntentResult ChangeQuotaWidgetPageIntent::perform() {
    // Pages live in the app group's defaults: never in the built-in group's.
    const QuotaSyncConfiguration configuration = QuotaSyncDefaults::readShared();
    // Buttons always set all three; an intent run without one of them moves no page
    // but still refreshes the widgets.
    if (widgetKey.value && direction.value && pageCount.value) {
        QuotaWidgetPageStore{configuration}.advancePage(*widgetKey.value, *direction.value, *pageCount.value);
    }
    auto& center = platform::widgetkit::WidgetCenter::shared();
    center.reloadTimelines(configuration.widgetKind);
    center.reloadAllTimelines();
    return {};
}

} // namespace brinkvault
