/*
 * Builds four watch complications from a provider's quota: a ring with the name's initial, a large
 * percentage, up to three nested rings, and a days-to-reset countdown. The first three read the
 * preferred window through windowMetric in the configured scope and mode. The countdown instead
 * picks the window with the latest reset and counts whole days against the clock. Each falls back
 * to a placeholder symbol when it has nothing to draw.
 */
#include "widget/WatchComplicationVariants.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Image.h"
#include "platform/ui/Shapes.h"
#include "platform/ui/Stacks.h"
#include "platform/ui/Text.h"
#include "widget/AccessoryQuotaWidget.h"
#include "widget/WidgetMetricPresentation.h"
#include "widget/WidgetViewHelpers.h"

namespace brinkvault {

using namespace platform::ui;

namespace {

constexpr const char* gaugeSymbol = "gauge.with.dots.needle.bottom.50percent";

// Short local names over the shared accessory helpers keep the views below uniform.
View onAccessoryBackground(View content) { return onAccessoryWidgetBackground(content); }

View placeholder(const char* symbol) { return accessoryPlaceholderSymbol(symbol); }

View ring(const Color& color, double fraction, double lineWidth, double trackOpacity) {
    return accessoryProgressRing(color, fraction, lineWidth, trackOpacity);
}

// The metric of the provider's window for the configured range and mode.
std::optional<WidgetMetricPresentation> windowMetric(const ProviderQuota& provider,
                                                     const QuotaWidgetConfigurationIntent& configuration) {
    const std::optional<QuotaWindow> window = preferredWindow(provider, configuredWindowScope(configuration), {});
    if (!window) return std::nullopt;
    return WidgetMetricPresentation(*window, usesRemainingPercent(configuration));
}

// Clamps progress to at least watchSmallestArc so a near-empty ring stays visible, and to at most
// 1 so an over-used quota draws a full ring.
double shownFraction(double progress) { return std::clamp(progress, watchSmallestArc, 1.0); }

} // namespace

View WatchBottomC1LogoRing::body() const {
    if (!provider) return placeholder(gaugeSymbol);
    const std::optional<WidgetMetricPresentation> metric = windowMetric(*provider, configuration);
    // A provider without a matching window still gets its ring, in the secondary colour at the
    // smallest arc.
    const Color color = metric ? metric->color : Color::secondary();
    const double fraction = shownFraction(metric ? metric->progressValue : 0);
    // Takes the first grapheme, so a leading character made of several code points stays whole; an
    // empty display name leaves only the ring.
    const std::string initial = platform::uppercased(platform::graphemePrefix(provider->displayName, 1));
    View letter = initial.empty() ? View()
                                  : View(Text::verbatim(initial)
                                             .font(Font::system(18, FontWeight::black, FontDesign::rounded))
                                             .foregroundColor(Color::white())
                                             .id("initial"));
    return onAccessoryBackground(ZStack({ring(color, fraction, 3, 0.22), letter}));
}

View WatchBottomC2NumberXXL::body() const {
    const std::optional<WidgetMetricPresentation> metric =
        provider ? windowMetric(*provider, configuration) : std::nullopt;
    if (!metric) return placeholder(gaugeSymbol);
    return onAccessoryBackground(VStack(
        {Text::verbatim(metric->percentText)
             .font(Font::system(30, FontWeight::black, FontDesign::rounded).monospacedDigit())
             .foregroundColor(metric->color)
             .minimumScaleFactor(0.5)
             .lineLimit(1)
             .id("percent"),
         Text::verbatim(provider->displayName)
             .font(Font::system(9, FontWeight::heavy))
             .foregroundColor(Color::white().opacity(0.65))
             .lineLimit(1)
             .minimumScaleFactor(0.5)
             .id("name")},
        HorizontalAlignment::center, 0));
}

std::vector<WatchBottomC3Activity::Resolved> WatchBottomC3Activity::resolvedRings() const {
    std::vector<Resolved> rings;
    // Only the first three providers are used. A provider without a window keeps its slot as an
    // unclamped gray ring at 0, so ring positions stay tied to provider order.
    for (std::size_t index = 0; index < providers.size() && index < 3; ++index) {
        if (const auto metric = windowMetric(providers[index], configuration)) {
            rings.push_back({metric->color, shownFraction(metric->progressValue)});
        } else {
            rings.push_back({Color::gray(), 0});
        }
    }
    return rings;
}

View WatchBottomC3Activity::body() const {
    const std::vector<Resolved> rings = resolvedRings();
    if (rings.empty()) return placeholder(gaugeSymbol);
    std::vector<View> layers;
    for (std::size_t index = 0; index < rings.size(); ++index) {
        // Padding of 6 × index insets each later ring: index 0 is the outermost ring and index 2
        // sits 12 in.
        layers.push_back(ring(rings[index].color, rings[index].progress, 3.2, 0.22)
                             .padding(6.0 * static_cast<double>(index))
                             .id("ring-" + std::to_string(index)));
    }
    return onAccessoryBackground(ZStack(std::move(layers)));
}

std::optional<QuotaWindow> WatchBottomC5DaysRemaining::daysWindow() const {
    if (!provider || provider->windows.empty()) return std::nullopt;
    // A missing reset ranks as distantPast, so any dated window beats it; the strict > keeps the
    // earlier window on a tie.
    const auto resetOf = [](const QuotaWindow& window) {
        return window.resetsAt.value_or(platform::Date::distantPast());
    };
    const QuotaWindow* latest = &provider->windows.front();
    for (const QuotaWindow& window : provider->windows) {
        if (resetOf(window) > resetOf(*latest)) latest = &window;
    }
    return *latest;
}

std::optional<WatchBottomC5DaysRemaining::Countdown> WatchBottomC5DaysRemaining::countdown(platform::Date now) const {
    const std::optional<QuotaWindow> window = daysWindow();
    if (!window || !window->resetsAt) return std::nullopt;
    const double interval = window->resetsAt->timeIntervalSince(now);
    // A NaN interval gives no countdown at all rather than a meaningless day count.
    if (std::isnan(interval)) return std::nullopt;

    Countdown result;
    // Whole days are rounded up: 1.5 days (129600 s) gives 2, and a reset later today shows 1. A
    // past or present reset leaves daysRemaining unset here.
    if (interval > 0) {
        // 2^63 itself does not fit; anything from there on saturates.
        const double days = std::ceil(interval / 86400);
        constexpr double limit = 9223372036854775808.0;
        result.daysRemaining = days < limit ? static_cast<std::int64_t>(days) : std::numeric_limits<std::int64_t>::max();
    }
    // Cycle length in whole days, raised to at least 1: 10080 minutes gives 7, while 600 gives 0
    // and becomes 1.
    if (window->windowMinutes && *window->windowMinutes > 0) {
        result.cycleDays = std::max<std::int64_t>(*window->windowMinutes / 1440, 1);
    }
    // For example, 2 days left of a 7-day cycle gives 2/7 ≈ 0.29 remaining, an arc of ≈ 0.71 and
    // yellow, since 2 ≤ 4. The min caps the fraction when the days left exceed the cycle.
    const double remainingFraction =
        std::min(static_cast<double>(result.daysRemaining) / static_cast<double>(result.cycleDays), 1.0);
    result.arc = std::max(1 - remainingFraction, watchSmallestArc);
    result.color = result.daysRemaining <= 1 ? Color::red() : result.daysRemaining <= 4 ? Color::yellow() : Color::cyan();
    return result;
}

View WatchBottomC5DaysRemaining::body() const {
    // The clock is read here rather than inside countdown, so countdown can be called with a fixed
    // time.
    const std::optional<Countdown> shown = countdown(platform::Clock::now());
    if (!shown) return placeholder("hourglass");
    // The day count sits over a DAYS label inside the ring, drawn 1 closer together by the
    // negative spacing.
    return onAccessoryBackground(ZStack({
        ring(shown->color, shown->arc, 3, 0.18),
        VStack({Text(LocalizedStringKey("%lld", {FormatArgument(static_cast<long long>(shown->daysRemaining))}))
                    .font(Font::system(28, FontWeight::black, FontDesign::rounded).monospacedDigit())
                    .foregroundColor(shown->color)
                    .id("days"),
                Text("DAYS")
                    .font(Font::system(8, FontWeight::heavy))
                    .foregroundColor(Color::white().opacity(0.6))
                    .tracking(1.2)
                    .id("label")},
               HorizontalAlignment::center, -1),
    }));
}

} // namespace brinkvault
