#include "widget/WidgetProviderStatusRow.h"

#include "core/QuotaModelTexts.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "widget/QuotaAdaptiveChrome.h"

namespace brinkvault {

using namespace platform::ui;

View WidgetProviderStatusRow::body() const {
    // The model already shows in the status line when there is nothing else to say, so
    // the header leaves it out.
    ProviderQuota identity = provider;
    identity.modelDisplayName.reset();
    return VStack({QuotaAdaptiveIdentityHeader{identity, iconSize, titleFont, Font::caption2()},
                   Text::verbatim(compatibilityStatusText(provider, language))
                       .font(Font::caption2())
                       .foregroundStyle(ShapeStyle::secondary())
                       .lineLimit(2)
                       .minimumScaleFactor(0.75)
                       .id("status")},
                  HorizontalAlignment::leading, 4)
        .id("status-row");
}

} // namespace brinkvault
