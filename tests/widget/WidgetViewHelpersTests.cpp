/*
 * Checks the widget's presentation helpers. It covers how a quota window's used percentage becomes
 * text, a progress fraction and a colour band in used or remaining mode. It also covers which of a
 * provider's windows fill the main, second and third slots for a scope or a per-provider override,
 * and how reset captions, source labels, compact headlines and configuration defaults come out.
 * Tests build their records with the shared window, provider and snapshot helpers. The tests that
 * format times first pin an English locale in UTC and a manual clock, so the text they compare
 * does not depend on the machine.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/ui/Color.h"
#include "support/NumericLocale.h"
#include "widget/WidgetMetricPresentation.h"
#include "widget/WidgetViewHelpers.h"
#include "WidgetTestRecords.h"

namespace widget_view_helpers_tests {

using namespace brinkvault;
using namespace brinkvault::widgettest;
using platform::ui::Color;
using Scope = QuotaWidgetWindowScopeIntent;

// Coarse colour classes, so a case can name its expected colour without building a Color; bandOf
// maps a Color back to one of them.
enum class Band { green, orange, red };

// Green and orange must match exactly. Anything else is returned as red, but it also fails the
// test unless it equals Color::red(), so an unexpected colour cannot pass as a red case.
Band bandOf(const Color& color) {
    if (color == Color::green()) return Band::green;
    if (color == Color::orange()) return Band::orange;
    EXPECT_EQ(color, Color::red());
    return Band::red;
}

TEST(WidgetMetricPresentationTests, ColourBandsTextAndProgress) {
    // The used-mode cases pin the band edges: below 60 is green, 60 up to below 85 is orange, and
    // 85 and above is red. In remaining mode the band follows the remaining figure: 40 left is
    // green, 39 and 15 are orange, and 14 is red. Progress is clamped to 0...1 in both modes. The
    // text is not clamped in used mode (-5% stays), but in remaining mode it floors at 0%: 110
    // used gives 0%, while -20 used gives 120%.
    const struct {
        double used;
        bool remaining;
        std::string text;
        double progress;
        Band band;
    } cases[] = {
        // Used mode.
        {0, false, "0%", 0, Band::green},
        {59.9, false, "59.9%", 0.599, Band::green},
        {60, false, "60%", 0.6, Band::orange},
        {84.9, false, "84.9%", 0.849, Band::orange},
        {85, false, "85%", 0.85, Band::red},
        {120, false, "120%", 1, Band::red},
        {-5, false, "-5%", 0, Band::green},
        // Remaining mode: remaining = 100 - used.
        {60, true, "40%", 0.4, Band::green},
        {61, true, "39%", 0.39, Band::orange},
        {85, true, "15%", 0.15, Band::orange},
        {86, true, "14%", 0.14, Band::red},
        {100, true, "0%", 0, Band::red},
        {110, true, "0%", 0, Band::red},
        {0, true, "100%", 1, Band::green},
        {-20, true, "120%", 1, Band::green},
        {33.3, true, "66.7%", 0.667, Band::green},
    };
    for (const auto& testCase : cases) {
        // In window(id, used, length, importance), only the used percentage changes between cases.
        const WidgetMetricPresentation presentation(window("w", testCase.used, 300, 0), testCase.remaining);
        // std::to_string prints six decimals, so a failing 59.9 case is labelled "59.900000 used".
        const std::string label = std::to_string(testCase.used) + (testCase.remaining ? " remaining" : " used");
        EXPECT_EQ(presentation.percentText, testCase.text) << label;
        // Compared with a tolerance, because fractions such as 0.599 have no exact binary form.
        EXPECT_NEAR(presentation.progressValue, testCase.progress, 1e-9) << label;
        EXPECT_EQ(bandOf(presentation.color), testCase.band) << label;
    }
}

// The presentations are built while the comma locale is active and compared after restore(), so
// only the formatting runs under it. For example, 60.5 used in remaining mode must still give
// 39.5% with a point.
TEST(WidgetMetricPresentationTests, DecimalPointWhateverTheNumericLocale) {
    // The text must not follow a decimal comma in LC_NUMERIC.
    testsupport::ScopedCommaDecimalNumericLocale numeric;
    // Skipped rather than passed when no comma-decimal locale is installed, since the check would
    // prove nothing.
    if (!numeric.active()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    const WidgetMetricPresentation presentation(window("w", 84.9, 300, 0), false);
    const WidgetMetricPresentation remaining(window("w", 60.5, 300, 0), true);
    numeric.restore();
    EXPECT_EQ(presentation.percentText, "84.9%");
    EXPECT_EQ(remaining.percentText, "39.5%");
}

// NaN fails every comparison, so this pins that both modes still give an empty bar; in remaining
// mode 100 minus NaN is NaN as well.
TEST(WidgetMetricPresentationTests, NaNFillsNothing) {
    const WidgetMetricPresentation used(window("w", std::nan(""), 300, 0), false);
    EXPECT_EQ(used.progressValue, 0);
    const WidgetMetricPresentation remaining(window("w", std::nan(""), 300, 0), true);
    EXPECT_EQ(remaining.progressValue, 0);
}

// '-' marks an empty slot, so each expected row is three plain strings.
std::string idOr(const std::optional<QuotaWindow>& chosen) { return chosen ? chosen->id : "-"; }

TEST(WidgetViewHelpersTests, WindowChoiceFollowsTheScope) {
    const ProviderQuota one = provider("one", {window("only", 10, 300, 0)});
    // Sorted distinct: session, day, week; the duplicate of the week is dropped.
    const ProviderQuota three = provider("three", {window("week", 10, 10080, 1), window("week-copy", 5, 10080, 1),
                                                   window("session", 10, 300, 0), window("day", 10, 1440, 1)});
    const ProviderQuota two = provider("two", {window("week", 10, 10080, 1), window("session", 10, 300, 0)});
    const ProviderQuota none = provider("none");
    // A provider with one window shows it in the main slot under every scope. With several
    // windows, shortCycle picks the first of the sorted distinct windows and longCycle the last,
    // each alone. Scope both fills up to three slots in sorted order, and a provider with no
    // windows fills none.
    const struct {
        const ProviderQuota& provider;
        Scope scope;
        std::string main, secondary, tertiary;
    } cases[] = {
        {one, Scope::shortCycle, "only", "-", "-"},
        {one, Scope::longCycle, "only", "-", "-"},
        {one, Scope::both, "only", "-", "-"},
        {three, Scope::shortCycle, "session", "-", "-"},
        {three, Scope::longCycle, "week", "-", "-"},
        {three, Scope::both, "session", "day", "week"},
        {two, Scope::both, "session", "week", "-"},
        {none, Scope::both, "-", "-", "-"},
    };
    for (const auto& testCase : cases) {
        const std::string label = testCase.provider.id + " " + std::string(toString(testCase.scope));
        // The empty third argument is the preferred-window map; left empty, the scope alone
        // decides.
        EXPECT_EQ(idOr(preferredWindow(testCase.provider, testCase.scope, {})), testCase.main) << label;
        EXPECT_EQ(idOr(secondaryWindow(testCase.provider, testCase.scope, {})), testCase.secondary) << label;
        EXPECT_EQ(idOr(tertiaryWindow(testCase.provider, testCase.scope, {})), testCase.tertiary) << label;
    }
}

TEST(WidgetViewHelpersTests, APreferredWindowMapOverridesEveryChoice) {
    const ProviderQuota three = provider("three", {window("week", 10, 10080, 1), window("session", 10, 300, 0),
                                                   window("day", 10, 1440, 1)});
    // The map is keyed by provider id; the value's surrounding space and newline are trimmed
    // before it is matched against window ids.
    const WidgetPreferredWindows map = {{"three", " day\n"}};
    // The override fills the main, second and third slots alike, whatever the scope.
    EXPECT_EQ(idOr(preferredWindow(three, Scope::shortCycle, map)), "day");
    EXPECT_EQ(idOr(secondaryWindow(three, Scope::longCycle, map)), "day");
    EXPECT_EQ(idOr(tertiaryWindow(three, Scope::both, map)), "day");
    // A blank entry or an unknown window falls through to the scope.
    EXPECT_EQ(idOr(preferredWindow(three, Scope::shortCycle, {{"three", "  "}})), "session");
    // An id that no window has falls back to the longCycle choice, the week.
    EXPECT_EQ(idOr(preferredWindow(three, Scope::longCycle, {{"three", "month"}})), "week");
}

TEST(WidgetViewHelpersTests, ResetCaption) {
    // English in UTC plus a manual clock fix the output: the reset lies 90 minutes after nine
    // o'clock UTC, so its time-only form is 10:30.
    platform::ScopedLocaleOverride english("en_US", "UTC", {"en-US"});
    const auto now = at("2025-03-01T09:00:00Z");
    platform::ScopedManualClock clock(now);
    const auto reset = now.addingTimeInterval(90 * 60);
    using Relative = QuotaFormatting::ResetRelativeStyle;
    using Absolute = QuotaFormatting::ResetAbsoluteStyle;
    // The relative part comes from the same formatter rather than from a literal, so the cases
    // check only how the caption joins its parts.
    const std::string relative = QuotaFormatting::resetRelativeText(reset, now, QuotaLanguagePreference::english,
                                                                    Relative::standard);
    // If the formatter gave '-', the cases with and without a reset could not be told apart.
    ASSERT_NE(relative, "-");
    const struct {
        std::optional<platform::Date> resetsAt;
        Absolute absolute;
        std::string expected;
    } cases[] = {
        {std::nullopt, Absolute::none, "-"},
        {std::nullopt, Absolute::timeOnly, "-"},
        {std::nullopt, Absolute::dateTime, "-"},
        {reset, Absolute::none, relative},
        {reset, Absolute::timeOnly, relative + " · 10:30"},
        {reset, Absolute::dateTime, relative + " · " + QuotaFormatting::resetDateTime(reset)},
    };
    // Without a reset the caption is '-' whatever the absolute style; with one, any absolute part
    // follows the relative text after ' · '.
    for (const auto& testCase : cases) {
        EXPECT_EQ(resetCaption(testCase.resetsAt, QuotaLanguagePreference::english, Relative::standard,
                               testCase.absolute),
                  testCase.expected);
    }
}

// Both tags count as on when unset. An empty host or version is left out, and when nothing remains
// the result is nullopt rather than an empty string.
TEST(WidgetViewHelpersTests, JoinedSourceLabels) {
    const QuotaSnapshotSource full{"mac-1", "Studio", "studio.local", "macOS 15.2"};
    const struct {
        const char* name;
        std::optional<QuotaSnapshotSource> source;
        std::optional<bool> hostTag, versionTag;
        std::optional<std::string> expected;
    } cases[] = {
        {"both tags", full, true, true, "studio.local · macOS 15.2"},
        {"unset tags count as on", full, std::nullopt, std::nullopt, "studio.local · macOS 15.2"},
        {"host only", full, true, false, "studio.local"},
        {"version only", full, false, true, "macOS 15.2"},
        {"both off", full, false, false, std::nullopt},
        {"no source", std::nullopt, true, true, std::nullopt},
        {"empty host is left out", QuotaSnapshotSource{"m", "S", "", "macOS"}, true, true, "macOS"},
        {"nothing to show", QuotaSnapshotSource{"m", "S", "", ""}, true, true, std::nullopt},
    };
    for (const auto& testCase : cases) {
        QuotaWidgetConfigurationIntent configuration;
        configuration.showSourceHostTag = testCase.hostTag;
        configuration.showSourceVersionTag = testCase.versionTag;
        EXPECT_EQ(joinedSourceLabels(snapshot(at("2025-03-01T09:00:00Z"), testCase.source), configuration),
                  testCase.expected)
            << testCase.name;
    }
}

TEST(WidgetViewHelpersTests, CompactCardHeadline) {
    platform::ScopedLocaleOverride english("en_US", "UTC", {"en-US"});
    const auto now = at("2025-03-01T09:00:00Z");
    platform::ScopedManualClock clock(now);
    const auto reset = now.addingTimeInterval(3 * 3600);
    // The compact countdown is produced by the formatter itself, so the expected headline follows
    // whatever it prints.
    const std::string compactCaption = QuotaFormatting::resetRelativeText(
        reset, now, QuotaLanguagePreference::english, QuotaFormatting::ResetRelativeStyle::compact);

    // A default configuration means used percent, as MetricModeAndScopeOfAConfiguration confirms.
    QuotaWidgetConfigurationIntent used;
    QuotaWidgetConfigurationIntent remaining;
    remaining.metricMode = QuotaWidgetMetricModeIntent::remainingPercent;
    // At 99.5% used or more the headline swaps the percentage for the reset countdown; 99.4 still
    // shows as a percentage.
    EXPECT_EQ(minimalCompactHeadlineValueText(window("w", 99.5, 300, 0, reset), used, QuotaLanguagePreference::english),
              compactCaption);
    EXPECT_EQ(minimalCompactHeadlineValueText(window("w", 99.4, 300, 0, reset), used, QuotaLanguagePreference::english),
              "99.4%");
    // In remaining mode the same 99.4 used shows as 0.6% left.
    EXPECT_EQ(minimalCompactHeadlineValueText(window("w", 99.4, 300, 0, reset), remaining,
                                              QuotaLanguagePreference::english),
              "0.6%");
    // A fully used window with no reset time gives '-' in remaining mode.
    EXPECT_EQ(minimalCompactHeadlineValueText(window("w", 100, 300, 0), remaining, QuotaLanguagePreference::english),
              "-");
}

// An unset metric mode reads as used percent and an unset scope as both; set values are returned
// as they are.
TEST(WidgetViewHelpersTests, MetricModeAndScopeOfAConfiguration) {
    QuotaWidgetConfigurationIntent configuration;
    configuration.metricMode = std::nullopt;
    configuration.windowScope = std::nullopt;
    EXPECT_FALSE(usesRemainingPercent(configuration));
    EXPECT_EQ(configuredWindowScope(configuration), Scope::both);
    configuration.metricMode = QuotaWidgetMetricModeIntent::remainingPercent;
    configuration.windowScope = Scope::longCycle;
    EXPECT_TRUE(usesRemainingPercent(configuration));
    EXPECT_EQ(configuredWindowScope(configuration), Scope::longCycle);
}

}  // namespace widget_view_helpers_tests
