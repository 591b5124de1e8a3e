#include "widget/PagedQuotaRow.h"

#include <vector>

#include "core/QuotaExperience.h"
#include "core/QuotaFormatting.h"
#include "core/QuotaModelTexts.h"
#include "platform/ui/Image.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "widget/QuotaAdaptiveChrome.h"
#include "widget/WidgetMetricPresentation.h"
#include "widget/WidgetViewHelpers.h"

namespace brinkvault {

using namespace platform::ui;

namespace {

constexpr const char* separator = " \u00b7 ";

std::optional<double> monthlyAmount(const ProviderSubscriptionProfile& profile) {
    if (!profile.billingAmount) return std::nullopt;
    switch (profile.billingCycle) {
    case QuotaBillingCycle::monthly: return *profile.billingAmount;
    case QuotaBillingCycle::yearly: return *profile.billingAmount / 12;
    case QuotaBillingCycle::lifetime: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::string PagedQuotaRow::summaryText() const {
    std::vector<std::string> parts;
    if (configuration.showAccountLevelTag.value.value_or(true) && !profile.accountLevel.empty()) {
        parts.push_back(profile.accountLevel);
    }
    if (configuration.showMonthlyFeeTag.value.value_or(true)) {
        if (auto fee = QuotaFormatting::compactCurrency(monthlyAmount(profile), "USD")) parts.push_back(*fee);
    }
    if (configuration.showRenewalTag.value == true && profile.renewalDay) {
        const std::string day = std::to_string(*profile.renewalDay);
        parts.push_back(QuotaExperience::localized("Renew " + day, "\u7eed " + day + "\u53f7", language));
    }
    parts.push_back(widgetLabel(window) + separator +
                    resetCaption(window.resetsAt, language, QuotaFormatting::ResetRelativeStyle::compact,
                                 QuotaFormatting::ResetAbsoluteStyle::timeOnly));
    if (auto second = secondaryWindow(provider, configuredWindowScope(configuration), {})) {
        // The second window always shows its used share, whatever the metric mode.
        parts.push_back(QuotaExperience::localized("Long ", "\u957f ", language) +
                        QuotaFormatting::percent(second->usedPercent));
    }
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : separator) + part;
    return joined;
}

View PagedQuotaRow::badge(WidgetRenderingMode mode) const {
    const WidgetMetricPresentation metric(window, usesRemainingPercent(configuration));
    if (mode == WidgetRenderingMode::accented) {
        return Text::verbatim(metric.percentText)
            .font(Font::system(17, FontWeight::bold).monospacedDigit())
            .foregroundStyle(ShapeStyle::primary())
            .widgetAccentable()
            .frame(FrameLimits{.minWidth = 48.0, .alignment = Alignment::trailing()});
    }
    return Text::verbatim(metric.percentText)
        .font(Font::system(15, FontWeight::bold, FontDesign::rounded).monospacedDigit())
        .foregroundColor(Color::white())
        .widgetAccentable()
        .frame(FrameLimits{.minWidth = 64.0})
        .padding(EdgeInsets{5, 8, 5, 8})
        .background(RoundedRectangle(8, RoundedCornerStyle::continuous).fill(metric.color.opacity(0.9)));
}

View PagedQuotaRow::body() const {
    std::vector<View> right;
    if (alertEnabled) {
        right.push_back(Image::systemName("bell.badge.fill")
                            .font(Font::system(8))
                            .foregroundStyle(Color::yellow().opacity(0.92))
                            .id("bell"));
    }
    const PagedQuotaRow row = *this;
    right.push_back(
        EnvironmentReader([row](const Environment& environment) { return row.badge(environment.widgetRenderingMode); })
            .id("badge"));
    return HStack({VStack({QuotaAdaptiveIdentityHeader{provider, 24, Font::system(14, FontWeight::semibold), Font::system(9)},
                           Text::verbatim(summaryText())
                               .font(Font::system(9))
                               .foregroundStyle(ShapeStyle::secondary())
                               .lineLimit(1)
                               .minimumScaleFactor(0.65)
                               .id("summary")},
                          HorizontalAlignment::leading, 2),
                   Spacer(6), HStack(std::move(right), VerticalAlignment::center, 4)},
                  VerticalAlignment::center, 10);
}

} // namespace brinkvault
