/*
 * Draws the minimal list widget, paging its providers through a page store. The widget view reads
 * the current page once. For each provider on that page it draws a status row when no primary
 * window resolves, a compact card in the small family, or a full row with tags and up to three
 * window lines elsewhere. A page footer follows when there are at least two pages, then the source
 * footer. Cards draw two thin bars; each full-row line shows a label, a figure, a reset caption
 * and a coloured rule.
 */
#include "widget/MinimalListQuotaWidget.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/QuotaModelTexts.h"
#include "platform/ui/Image.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "widget/QuotaAdaptiveChrome.h"
#include "widget/QuotaBrandCatalog.h"
#include "widget/WidgetFooters.h"
#include "widget/WidgetHeaders.h"
#include "widget/WidgetMetricPresentation.h"
#include "widget/WidgetProviderStatusRow.h"
#include "widget/WidgetViewHelpers.h"

namespace brinkvault {

using namespace platform::ui;

namespace minimal_list_widget {
namespace {

// A card's bar: a faint capsule track over the whole width and a capsule fill from the
// leading edge, as wide as the offered width times the progress but never narrower
// than `minimumFill`.
View cardBar(double progress, const Color& fill, double trackOpacity, double minimumFill) {
    // The geometry reader supplies the offered width; with a width of 100 and progress 0.03 the
    // fill would be 3, which the main bar's minimum of 10 raises to 10.
    return GeometryReader([progress, fill, trackOpacity, minimumFill](const GeometryProxy& proxy) {
               return ZStack({Capsule(RoundedCornerStyle::continuous).fill(Color::primary().opacity(trackOpacity)).id("track"),
                              Capsule(RoundedCornerStyle::continuous)
                                  .fill(fill)
                                  .frame(std::fmax(proxy.size.width * progress, minimumFill), std::nullopt)
                                  .id("fill")},
                             Alignment::leading());
           })
        .frame(FrameLimits{.maxWidth = infinity});
}

// One line per window: its label, the metric's percent text, a compact relative reset caption with
// a time-only absolute form, and the metric colour dimmed by `colorOpacity` unless it is exactly
// 1.
MinimalWidgetLine windowLine(const QuotaWindow& window, bool remaining, double colorOpacity,
                             QuotaLanguagePreference language) {
    const WidgetMetricPresentation metric(window, remaining);
    return MinimalWidgetLine{widgetLabel(window), metric.percentText,
                             resetCaption(window.resetsAt, language, QuotaFormatting::ResetRelativeStyle::compact,
                                          QuotaFormatting::ResetAbsoluteStyle::timeOnly),
                             colorOpacity == 1 ? metric.color : metric.color.opacity(colorOpacity), false};
}

} // namespace
} // namespace minimal_list_widget

// The title joins the provider name and the window label with a space. The figure comes from the
// headline helper, which also reads the configuration and language, not from the metric's percent
// text; the colour and the bar come from the metric.
View MinimalCompactQuotaCard::body() const {
    const bool remaining = usesRemainingPercent(configuration);
    const WidgetMetricPresentation metric(primaryWindow, remaining);
    std::vector<View> lines{
        HStack({Text::verbatim(provider.displayName + " " + widgetLabel(primaryWindow))
                    .font(Font::system(10, FontWeight::semibold, FontDesign::rounded))
                    .foregroundStyle(ShapeStyle::primary())
                    .lineLimit(1)
                    .minimumScaleFactor(0.68)
                    .id("title"),
                Spacer(4),
                Text::verbatim(minimalCompactHeadlineValueText(primaryWindow, configuration, language))
                    .font(Font::system(10.5, FontWeight::bold, FontDesign::rounded).monospacedDigit())
                    .foregroundStyle(metric.color)
                    .lineLimit(1)
                    .minimumScaleFactor(0.68)
                    .id("value")},
               VerticalAlignment::firstTextBaseline, 6),
        minimal_list_widget::cardBar(metric.progressValue, metric.color, 0.15, 10).frame(std::nullopt, 2.5).id("main-bar")};
    // The second bar is thinner (1.5 against 2.5), with a fainter track, a minimum width of 8 and
    // its fill at 0.9 opacity.
    if (secondaryWindow) {
        const WidgetMetricPresentation second(*secondaryWindow, remaining);
        lines.push_back(minimal_list_widget::cardBar(second.progressValue, second.color.opacity(0.9), 0.12, 8)
                            .frame(std::nullopt, 1.5)
                            .id("second-bar"));
    }
    return VStack(std::move(lines), HorizontalAlignment::leading, 3);
}

// The title is always shown; the percent only when present and non-empty, and the reset only when
// non-empty.
View MinimalWidgetLine::body() const {
    std::vector<View> figures{Text::verbatim(title).id("line-title"), Spacer(6)};
    if (percentText && !percentText->empty()) figures.push_back(Text::verbatim(*percentText).foregroundStyle(color).id("line-percent"));
    if (!resetText.empty()) {
        figures.push_back(Text::verbatim(resetText).foregroundStyle(ShapeStyle::secondary()).id("line-reset"));
    }
    // A coloured rule under the figures, not a progress bar.
    return VStack({HStack(std::move(figures), VerticalAlignment::center, 6).font(Font::caption2().monospacedDigit()),
                   Capsule(RoundedCornerStyle::continuous).fill(color).frame(std::nullopt, 3).id("rule")},
                  HorizontalAlignment::leading, 4);
}

// Only the account level and fee tags, joined with middle dots; an empty result hides the tag
// line.
std::string MinimalWidgetQuotaRow::tagLine() const {
    return joinedWithMiddleDot(accountLevelAndFeeTags(profile, configuration));
}

View MinimalWidgetQuotaRow::body() const {
    const bool remaining = usesRemainingPercent(configuration);
    const WidgetMetricPresentation metric(primaryWindow, remaining);
    std::vector<View> headline{
        HStack({View(QuotaAdaptiveBrandIcon{QuotaBrandCatalog::providerStyle(provider.id, provider.displayName), 20, 6.0}).id("icon"),
                Text::verbatim(provider.displayName)
                    .font(Font::system(14, FontWeight::semibold))
                    .lineLimit(1)
                    .widgetAccentable()
                    .id("name")},
               VerticalAlignment::center, 6),
        Spacer(6)};
    // The bell sits between the spacer and the percent, so it stays beside the figure.
    if (alertEnabled) {
        headline.push_back(
            Image::systemName("bell.badge.fill").font(Font::caption2()).foregroundStyle(Color::yellow().opacity(0.92)).id("bell"));
    }
    headline.push_back(Text::verbatim(metric.percentText)
                           .font(Font::system(17, FontWeight::bold, FontDesign::rounded))
                           .foregroundStyle(metric.color)
                           .id("percent"));

    std::vector<View> lines{HStack(std::move(headline), VerticalAlignment::firstTextBaseline, 8)};
    // The tag line is added only when the joined text is non-empty.
    if (const std::string tags = tagLine(); !tags.empty()) {
        lines.push_back(
            Text::verbatim(tags).font(Font::caption2()).foregroundStyle(ShapeStyle::secondary()).lineLimit(1).id("tags"));
    }
    // Opacities of 1, 0.95 and 0.85 fade the first, second and third window lines in turn.
    lines.push_back(View(minimal_list_widget::windowLine(primaryWindow, remaining, 1, language)).id("line-1"));
    if (secondaryWindow) {
        lines.push_back(View(minimal_list_widget::windowLine(*secondaryWindow, remaining, 0.95, language)).id("line-2"));
    }
    if (tertiaryWindow) {
        lines.push_back(View(minimal_list_widget::windowLine(*tertiaryWindow, remaining, 0.85, language)).id("line-3"));
    }
    return VStack(std::move(lines), HorizontalAlignment::leading, 7);
}

// The small family shows two providers per page, every other family three.
std::int64_t MinimalListQuotaWidget::pageSize() const { return family == WidgetFamily::systemSmall ? 2 : 3; }

std::int64_t MinimalListQuotaWidget::pageCount() const {
    const auto count = static_cast<std::int64_t>(providers.size());
    // Ceiling division with a floor of 1: 7 providers at size 3 give (7 + 2) / 3 = 3 pages, and 0
    // providers still give 1.
    return std::max<std::int64_t>(1, (count + pageSize() - 1) / pageSize());
}

// The key is derived from the configuration, the family and the page size, so each combination has
// its own stored page.
std::string MinimalListQuotaWidget::pagerKey() const { return providerPagerKey(configuration, family, pageSize()); }

// The store is given the page count together with the key, the same call that body makes.
std::int64_t MinimalListQuotaWidget::currentPage() const { return pageStore.page(pagerKey(), pageCount()); }

std::vector<ProviderQuota> MinimalListQuotaWidget::providersOnPage(std::int64_t page) const {
    // A negative page or one starting past the end yields nothing; 7 providers at size 3 on page 2
    // give first 6 and last min(7, 9) = 7, so one provider.
    if (page < 0) return {};
    const auto first = static_cast<std::size_t>(page * pageSize());
    if (first >= providers.size()) return {};
    const std::size_t last = std::min(providers.size(), first + static_cast<std::size_t>(pageSize()));
    return {providers.begin() + static_cast<std::ptrdiff_t>(first), providers.begin() + static_cast<std::ptrdiff_t>(last)};
}

View MinimalListQuotaWidget::body() const {
    const bool small = family == WidgetFamily::systemSmall;
    const QuotaWidgetWindowScopeIntent scope = configuredWindowScope(configuration);
    std::vector<View> content;
    // The small family uses the compact brand header, which carries no source labels.
    if (small) {
        content.push_back(WidgetCompactBrandHeader{snapshot.generatedAt});
    } else {
        content.push_back(WidgetHeader{std::nullopt, snapshot.generatedAt, joinedSourceLabels(snapshot, configuration)});
    }
    // The page is read once, so the entries and the footer agree on it.
    const std::int64_t pages = pageCount();
    const std::int64_t page = pageStore.page(pagerKey(), pages);
    for (const ProviderQuota& provider : providersOnPage(page)) {
        auto primary = preferredWindow(provider, scope, {});
        // A provider with no primary window in the configured scope gets a status row sized 14
        // (small) or 20, with a matching font.
        if (!primary) {
            content.push_back(View(WidgetProviderStatusRow{provider, small ? 14.0 : 20.0,
                                                           Font::system(small ? 10 : 14, FontWeight::semibold), language})
                                  .id(provider.id));
        } else if (small) {
            content.push_back(View(MinimalCompactQuotaCard{provider, std::move(*primary), secondaryWindow(provider, scope, {}),
                                                           configuration, language})
                                  .id(provider.id));
        } else {
            // A full row also gets the provider's subscription profile and the alert flag, both
            // looked up by provider id.
            content.push_back(View(MinimalWidgetQuotaRow{provider, preferences.profile(provider.id), std::move(*primary),
                                                         secondaryWindow(provider, scope, {}), tertiaryWindow(provider, scope, {}),
                                                         configuration, preferences.isResetNotificationEnabled(provider.id),
                                                         false, language})
                                  .id(provider.id));
        }
    }
    // The page footer appears only with two or more pages and receives the same page that chose
    // the providers above.
    if (pages >= 2) content.push_back(WidgetPageFooter{pagerKey(), pages, page, small});
    // The source footer is added unconditionally, and the helper decides what it shows when there
    // is neither a pager state nor a text.
    content.push_back(sourceOrSingleSourceFooter(sourcePagerState, singleSourceFooterText));
    content.push_back(Spacer(0));
    // Spacing and padding shrink in the small family, to 8 and 12 against 10 and 14.
    return QuotaAdaptiveWidgetBackground().body(
        VStack(std::move(content), HorizontalAlignment::leading, small ? 8 : 10).padding(small ? 12 : 14));
}

} // namespace brinkvault
