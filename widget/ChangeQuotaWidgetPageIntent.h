#pragma once
// The intent behind the previous and next buttons of a quota widget: it moves the
// stored page of one pager and asks the host to reload the quota widget, then every
// widget of the extension. Runs on a thread of the host. Its errors come before any
// reload is asked for: an advance that cannot be stored throws QuotaWidgetPageStoreError,
// and a run while the bundle's property list cannot be read
// QuotaSyncConfigurationUnknownError.

#include <cstdint>
#include <string>

#include "platform/intents/AppIntent.h"
#include "platform/intents/IntentParameter.h"
#include "widget/QuotaWidgetPageDirectionIntent.h"

namespace brinkvault {

class ChangeQuotaWidgetPageIntent final : public platform::intents::AppIntentBase<ChangeQuotaWidgetPageIntent> {
public:
    static constexpr const char* intentTypeName = "ChangeQuotaWidgetPageIntent";
    static platform::intents::LocalizedStringResource intentTitle() { return "Change Quota Page"; }

    template <typename T>
    using Parameter = platform::intents::IntentParameter<T>;

    Parameter<std::string> widgetKey{"widgetKey", "Page Key"};
    Parameter<QuotaWidgetPageDirectionIntent> direction{"direction", "Direction"};
    Parameter<std::int64_t> pageCount{"pageCount", "Page Count", nullptr,
                                      platform::intents::IntentParameterControlStyle::stepper};

    // No values: the form the host builds before it applies the stored ones.
    ChangeQuotaWidgetPageIntent() = default;
    // What a page button runs.
    ChangeQuotaWidgetPageIntent(std::string widgetKey, QuotaWidgetPageDirectionIntent direction,
                                std::int64_t pageCount);

    std::vector<platform::intents::AnyIntentParameter*> parameters() override;

    // Advances the page of `widgetKey` (when all three parameters are set), then reloads
    // the quota widget's kind and then all kinds. Returns the empty result; throws
    // QuotaWidgetPageStoreError, reloading nothing, when the advance cannot be stored, and
    // QuotaSyncConfigurationUnknownError, storing and reloading nothing, while the
    // bundle's property list cannot be read.
    platform::intents::IntentResult perform() override;
};

} // namespace brinkvault
