/*
 * Builds the paged list. pageSize comes from the configured count and family; pageCount divides
 * the providers by it, rounding up to at least 1. The body reads the stored page once under the
 * pager key, slices that page's providers into rows separated by dividers, and adds page controls
 * whose intent buttons carry the key, direction and page count. The source pager footer, when
 * present, replaces the single-source text, and that text appears only when there is a single
 * page, so it never sits beside the controls. Every part reads the rendering mode and drops its
 * chrome when accented.
 */
#include "widget/PagedQuotaWidget.h"

#include <algorithm>
#include <utility>

#include "core/QuotaExperience.h"
#include "platform/intents/IntentButton.h"
#include "platform/ui/Image.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "widget/ChangeQuotaWidgetPageIntent.h"
#include "widget/PagedQuotaRow.h"
#include "widget/QuotaAdaptiveChrome.h"
#include "widget/WidgetFooters.h"
#include "widget/WidgetHeaders.h"
#include "widget/WidgetProviderStatusRow.h"
#include "widget/WidgetViewHelpers.h"

namespace brinkvault {

using namespace platform::ui;
using platform::widgetkit::WidgetFamily;
using platform::widgetkit::WidgetRenderingMode;

namespace paged_quota_widget {
namespace {

// Describes one page button: the direction its intent carries, its symbol, its word in both
// languages, whether the symbol leads, and the view identity.
struct PageControl {
    QuotaWidgetPageDirectionIntent direction;
    const char* symbolName;
    const char* englishText;
    const char* chineseText;
    bool symbolFirst;
    const char* identity;
};

// Previous puts the chevron before its word and next puts it after, so both chevrons sit on the
// outer side.
constexpr PageControl previousControl{QuotaWidgetPageDirectionIntent::previous, "chevron.left", "Previous",
                                      "\u4E0A\u4E00\u9875", true, "previous"};
constexpr PageControl nextControl{QuotaWidgetPageDirectionIntent::next, "chevron.right", "Next", "\u4E0B\u4E00\u9875",
                                  false, "next"};

// Accented: a bare chevron the host tints. Otherwise a faint capsule with the symbol
// and the button's word.
View controlLabel(const PageControl& control, bool accented, QuotaLanguagePreference language) {
    if (accented) {
        return Image::systemName(control.symbolName).font(Font::system(12, FontWeight::semibold)).frame(22, 22);
    }
    View symbol = Image::systemName(control.symbolName).font(Font::system(10));
    // The word comes from the table for the chosen language; no localization lookup is done here.
    View word = Text::verbatim(QuotaExperience::usesChinese(language) ? control.chineseText : control.englishText)
                    .font(Font::system(10, FontWeight::semibold));
    std::vector<View> parts;
    if (control.symbolFirst) {
        parts = {std::move(symbol), std::move(word)};
    } else {
        parts = {std::move(word), std::move(symbol)};
    }
    return HStack(std::move(parts), VerticalAlignment::center, 3)
        .frame(std::nullopt, 26)
        .padding(EdgeSet::horizontal(), 8)
        .background(Capsule(RoundedCornerStyle::continuous).fill(Color::primary().opacity(0.1)));
}

View controlButton(const std::string& widgetKey, std::int64_t pageCount, const PageControl& control, bool accented,
                   QuotaLanguagePreference language) {
    // Tapping runs the intent with this widget's key, the direction and the current page count;
    // the button itself does not move the page.
    const ChangeQuotaWidgetPageIntent intent(widgetKey, control.direction, pageCount);
    return platform::intents::Button(intent, controlLabel(control, accented, language))
        .buttonStyle(ButtonStyle::plain)
        .id(control.identity);
}

// "2/3" on the second of three pages; the numbers are arguments, never part of the key.
View pageLabel(std::int64_t currentPage, std::int64_t pageCount, bool accented) {
    // The stored page is zero-based, so one is added. Both values are cast to long long to match
    // the %lld placeholders.
    View label = Text(LocalizedStringKey("%lld/%lld", {static_cast<long long>(currentPage) + 1,
                                                       static_cast<long long>(pageCount)}))
                     .font(Font::caption2().monospacedDigit());
    if (!accented) label = std::move(label).foregroundStyle(ShapeStyle::secondary());
    return std::move(label).id("page-label");
}

View pageControls(const std::string& widgetKey, std::int64_t pageCount, std::int64_t currentPage,
                  QuotaLanguagePreference language) {
    // Captures everything by value because the closure runs at layout, after this call returns.
    return EnvironmentReader([=](const Environment& environment) {
        const bool accented = environment.widgetRenderingMode == WidgetRenderingMode::accented;
        View controls = HStack({controlButton(widgetKey, pageCount, previousControl, accented, language), Spacer(),
                                pageLabel(currentPage, pageCount, accented), Spacer(),
                                controlButton(widgetKey, pageCount, nextControl, accented, language)},
                               VerticalAlignment::center)
                            .foregroundStyle(ShapeStyle::primary());
        // When accented, the divider is dropped and only the controls row shows.
        if (accented) return std::move(controls).id("page-controls");
        return VStack({Divider().padding(Edge::bottom, 6).id("controls-divider"), std::move(controls)},
                      HorizontalAlignment::leading, 0)
            .id("page-controls");
    });
}

} // namespace
} // namespace paged_quota_widget

bool PagedQuotaWidget::isLarge() const { return family == WidgetFamily::systemLarge; }

std::int64_t PagedQuotaWidget::pageSize() const {
    // `one` and `two` give the same size. Example: `six` gives 6 in the large family and 4 in the
    // medium one.
    switch (configuration.providerCount.value.value_or(QuotaWidgetProviderCountIntent::two)) {
    case QuotaWidgetProviderCountIntent::one:
    case QuotaWidgetProviderCountIntent::two:
        return isLarge() ? 5 : 3;
    case QuotaWidgetProviderCountIntent::four:
        return isLarge() ? 5 : 4;
    case QuotaWidgetProviderCountIntent::six:
        return isLarge() ? 6 : 4;
    }
    // Covers values outside the listed cases with the size used for `two`.
    return isLarge() ? 5 : 3;
}

std::int64_t PagedQuotaWidget::pageCount() const {
    const auto count = static_cast<std::int64_t>(providers.size());
    // Ceiling division. Example: 7 providers at size 3 give (7 + 2) / 3 = 3 pages. With no
    // providers the result is 0, which is raised to 1.
    return std::max<std::int64_t>(1, (count + pageSize() - 1) / pageSize());
}

// The key is built from the configuration, the family and the page size.
std::string PagedQuotaWidget::pagerKey() const { return providerPagerKey(configuration, family, pageSize()); }

std::int64_t PagedQuotaWidget::currentPage() const { return pageStore.page(pagerKey(), pageCount()); }

// A negative page, or one past the end, yields an empty list. Example: 7 providers at size 3 give
// page 2 as the slice from 6 to 7, one provider.
std::vector<ProviderQuota> PagedQuotaWidget::providersOnPage(std::int64_t page) const {
    if (page < 0) return {};
    const auto first = static_cast<std::size_t>(page * pageSize());
    if (first >= providers.size()) return {};
    const std::size_t last = std::min(providers.size(), first + static_cast<std::size_t>(pageSize()));
    return {providers.begin() + static_cast<std::ptrdiff_t>(first), providers.begin() + static_cast<std::ptrdiff_t>(last)};
}

View PagedQuotaWidget::body() const {
    const bool large = isLarge();
    const QuotaWidgetWindowScopeIntent scope = configuredWindowScope(configuration);
    // The page is read once, so the rows and the controls agree on it.
    const std::int64_t pages = pageCount();
    const std::int64_t page = pageStore.page(pagerKey(), pages);

    std::vector<View> rows;
    for (const ProviderQuota& provider : providersOnPage(page)) {
        // Dividers go only between rows, never before the first one.
        if (!rows.empty()) rows.push_back(Divider());
        auto window = preferredWindow(provider, scope, {});
        // A provider without windows keeps its place with its name and status.
        View row = window ? View(PagedQuotaRow{provider, std::move(*window), preferences.profile(provider.id), configuration,
                                               preferences.isResetNotificationEnabled(provider.id), language})
                          : View(WidgetProviderStatusRow{provider, 20, Font::system(14, FontWeight::semibold), language})
                                .frame(FrameLimits{.maxWidth = infinity, .alignment = Alignment::leading()});
        // Vertical padding is applied after the row is chosen, so status rows and full rows get
        // the same spacing.
        rows.push_back(std::move(row).padding(EdgeSet::vertical(), large ? 6 : 5).id(provider.id));
    }

    std::vector<View> content{
        View(WidgetHeader{std::nullopt, snapshot.generatedAt, joinedSourceLabels(snapshot, configuration)}).padding(Edge::bottom, 6),
        VStack(std::move(rows), HorizontalAlignment::center, 0).id("rows"),
        Spacer(4),
    };
    // Page controls appear only with two or more pages and use the same page the rows were built
    // from.
    if (pages >= 2) content.push_back(paged_quota_widget::pageControls(pagerKey(), pages, page, language));
    if (sourcePagerState) {
        content.push_back(Divider().padding(EdgeSet::vertical(), 4).id("source-divider"));
        content.push_back(View(WidgetSourceFooter::of(*sourcePagerState, false)).foregroundStyle(ShapeStyle::primary()));
    } else if (pages == 1 && singleSourceFooterText) {
        content.push_back(Text::verbatim(*singleSourceFooterText)
                              .font(Font::system(9, FontWeight::semibold))
                              .foregroundStyle(ShapeStyle::secondary())
                              .frame(FrameLimits{.maxWidth = infinity, .alignment = Alignment::center()})
                              .padding(Edge::top, 2)
                              .id("footer-text"));
    }
    return QuotaAdaptiveWidgetBackground().body(
        VStack(std::move(content), HorizontalAlignment::leading, 0).padding(large ? 14 : 12));
}

} // namespace brinkvault
