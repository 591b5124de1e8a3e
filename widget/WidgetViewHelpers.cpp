/*
 * Picks which of a provider's windows each widget layout shows, and formats the short texts around
 * them. preferredWindow, secondaryWindow and tertiaryWindow all try mappedWindow first. Otherwise
 * they index into sortedDistinctWindows, so the first, second and third windows come from one
 * shared display order. resetCaption reads the clock on each call; the other helpers depend only
 * on their arguments, and unset tag switches count as on. No state is kept between calls.
 */
#include "widget/WidgetViewHelpers.h"

#include <cstdio>
#include <vector>

#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/Text.h"
#include "widget/WidgetMetricPresentation.h"
#include "widget/WindowListHelpers.h"

namespace brinkvault {
namespace {

// Step one of every window choice: a window the map names for this provider.
std::optional<QuotaWindow> mappedWindow(const ProviderQuota& provider, const WidgetPreferredWindows& preferences) {
    // A provider without an entry, or an entry that trims to empty, falls through to the
    // order-based choice in the callers.
    const auto entry = preferences.find(provider.id);
    if (entry == preferences.end()) return std::nullopt;
    const std::string windowID = platform::trimmed(entry->second);
    if (windowID.empty()) return std::nullopt;
    // Searches the raw windows, not the sorted distinct list, so with duplicate ids the first one
    // in the provider's own order is returned.
    for (const auto& window : provider.windows) {
        if (window.id == windowID) return window;
    }
    return std::nullopt;
}

// The distinct window at `index` when the range is both.
std::optional<QuotaWindow> additionalWindow(const ProviderQuota& provider, QuotaWidgetWindowScopeIntent scope,
                                            const WidgetPreferredWindows& preferences, std::size_t index) {
    // A matching map entry wins for every index, so secondaryWindow and tertiaryWindow then return
    // the same window preferredWindow does.
    if (auto mapped = mappedWindow(provider, preferences)) return mapped;
    if (scope != QuotaWidgetWindowScopeIntent::both) return std::nullopt;
    auto windows = sortedDistinctWindows(provider);
    // With only two distinct windows, index 2 yields none, so the tertiary slot stays empty.
    if (windows.size() <= index) return std::nullopt;
    return std::move(windows[index]);
}

} // namespace

bool usesRemainingPercent(const QuotaWidgetConfigurationIntent& configuration) {
    return configuration.metricMode.value == QuotaWidgetMetricModeIntent::remainingPercent;
}

QuotaWidgetWindowScopeIntent configuredWindowScope(const QuotaWidgetConfigurationIntent& configuration) {
    // An unset range defaults to both, the only scope that lets secondaryWindow and tertiaryWindow
    // reach past the first window.
    return configuration.windowScope.value.value_or(QuotaWidgetWindowScopeIntent::both);
}

std::optional<QuotaWindow> preferredWindow(const ProviderQuota& provider, QuotaWidgetWindowScopeIntent scope,
                                           const WidgetPreferredWindows& preferences) {
    if (auto mapped = mappedWindow(provider, preferences)) return mapped;
    auto windows = sortedDistinctWindows(provider);
    if (windows.empty()) return std::nullopt;
    // The back is last in windowSortsBefore order, which compares importance before length, so it
    // is the highest-importance window, and the longest only among equals.
    if (scope == QuotaWidgetWindowScopeIntent::longCycle) return std::move(windows.back());
    return std::move(windows.front());
}

std::optional<QuotaWindow> secondaryWindow(const ProviderQuota& provider, QuotaWidgetWindowScopeIntent scope,
                                           const WidgetPreferredWindows& preferences) {
    return additionalWindow(provider, scope, preferences, 1);
}

std::optional<QuotaWindow> tertiaryWindow(const ProviderQuota& provider, QuotaWidgetWindowScopeIntent scope,
                                          const WidgetPreferredWindows& preferences) {
    return additionalWindow(provider, scope, preferences, 2);
}

std::string resetCaption(std::optional<platform::Date> resetsAt, QuotaLanguagePreference language,
                         QuotaFormatting::ResetRelativeStyle relativeStyle,
                         QuotaFormatting::ResetAbsoluteStyle absoluteStyle) {
    const std::string relative =
        QuotaFormatting::resetRelativeText(resetsAt, platform::Clock::now(), language, relativeStyle);
    // Without a reset the relative text is "-", and no absolute part is appended to it.
    if (relative == "-") return relative;
    std::string absolute;
    switch (absoluteStyle) {
    case QuotaFormatting::ResetAbsoluteStyle::none: break;
    case QuotaFormatting::ResetAbsoluteStyle::timeOnly: absolute = QuotaFormatting::resetTime(resetsAt); break;
    case QuotaFormatting::ResetAbsoluteStyle::dateTime: absolute = QuotaFormatting::resetDateTime(resetsAt); break;
    }
    // A relative text R and an absolute text A give "R · A"; the none style, or an absolute text
    // of "-", leaves R alone.
    if (!absolute.empty() && absolute != "-") return relative + " · " + absolute;
    return relative;
}

std::optional<std::string> joinedSourceLabels(const QuotaSnapshot& snapshot,
                                              const QuotaWidgetConfigurationIntent& configuration) {
    // Returns none when the snapshot carries no source at all, before either switch is consulted.
    if (!snapshot.source) return std::nullopt;
    std::vector<std::string> labels;
    if (configuration.showSourceHostTag.value.value_or(true) && !snapshot.source->hostName.empty()) {
        labels.push_back(snapshot.source->hostName);
    }
    if (configuration.showSourceVersionTag.value.value_or(true) && !snapshot.source->platformLabel.empty()) {
        labels.push_back(snapshot.source->platformLabel);
    }
    if (labels.empty()) return std::nullopt;
    std::string joined = labels.front();
    for (std::size_t index = 1; index < labels.size(); ++index) joined += " · " + labels[index];
    return joined;
}

std::vector<std::string> accountLevelAndFeeTags(const ProviderSubscriptionProfile& profile,
                                                const QuotaWidgetConfigurationIntent& configuration) {
    std::vector<std::string> tags;
    if (configuration.showAccountLevelTag.value.value_or(true) && !profile.accountLevel.empty()) {
        tags.push_back(profile.accountLevel);
    }
    if (configuration.showMonthlyFeeTag.value.value_or(true) && profile.billingAmount) {
        std::optional<double> monthly;
        switch (profile.billingCycle) {
        case QuotaBillingCycle::monthly: monthly = *profile.billingAmount; break;
        // A yearly amount of 120 becomes 10 per month; lifetime leaves monthly empty when it
        // reaches compactCurrency.
        case QuotaBillingCycle::yearly: monthly = *profile.billingAmount / 12; break;
        case QuotaBillingCycle::lifetime: break;
        }
        if (auto fee = QuotaFormatting::compactCurrency(monthly, "USD")) tags.push_back(std::move(*fee));
    }
    return tags;
}

std::string joinedWithMiddleDot(const std::vector<std::string>& parts) {
    std::string joined;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        // An empty list gives an empty string, and a single part comes back unchanged.
        if (index > 0) joined += " \u00b7 ";
        joined += parts[index];
    }
    return joined;
}

std::string minimalCompactHeadlineValueText(const QuotaWindow& primaryWindow,
                                            const QuotaWidgetConfigurationIntent& configuration,
                                            QuotaLanguagePreference language) {
    // At 99.5 the compact reset caption replaces the number, while at 99.4 the percentage in the
    // configured mode shows; the none absolute style keeps that caption to its relative text.
    if (primaryWindow.usedPercent >= 99.5) {
        return resetCaption(primaryWindow.resetsAt, language, QuotaFormatting::ResetRelativeStyle::compact,
                            QuotaFormatting::ResetAbsoluteStyle::none);
    }
    return WidgetMetricPresentation(primaryWindow, usesRemainingPercent(configuration)).percentText;
}

void reportIfViewBodyOffMainThread(const char* viewName) {
    if (platform::MainQueue::isMainThread()) return;
    std::fprintf(stderr, "%s body evaluated off the main thread\n", viewName);
}

} // namespace brinkvault
