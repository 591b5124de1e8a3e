/*
 * Tests the paged quota row for one provider: its summary line, built from subscription tags, the
 * shown window and the other window's used share; its percentage badge in full-colour and accented
 * rendering; and a bell that appears only when alerts are on. A fixture pins the clock and a US
 * English locale in UTC, so countdowns and clock times are predictable. Every row shows the same
 * provider with a week and a five-hour window, and the five-hour window is the one shown unless a
 * case passes another. The summary is compared as a whole string, while the badge is checked
 * through both its describe() output and its laid-out frame.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Shapes.h"
#include "tests/widget/QuotaBrandViewTestSupport.h"
#include "widget/PagedQuotaRow.h"
#include "WidgetTestRecords.h"

namespace paged_quota_row_tests {

using namespace brinkvault;
using namespace brinkvault::platform::ui;
using namespace brinkvault::widgettest;
using testsupport::contains;

const platform::Date now = at("2025-03-10T12:00:00Z");
// Resets at 14:30, two and a half hours after the pinned clock, which the summary renders as "in
// 3h · 14:30".
const QuotaWindow fiveHours = window("5h", 30, 300, 0, at("2025-03-10T14:30:00Z"));
// Its 45% used share is what the summary's "Long 45%" reports.
const QuotaWindow week = window("week", 45, 10080, 0, at("2025-03-14T09:00:00Z"));

// Defaults to a monthly cycle with no renewal day; the amount may be absent to mean no fee.
ProviderSubscriptionProfile profile(std::string accountLevel, std::optional<double> amount,
                                    QuotaBillingCycle cycle = QuotaBillingCycle::monthly,
                                    std::optional<std::int64_t> renewalDay = std::nullopt) {
    ProviderSubscriptionProfile result;
    result.accountLevel = std::move(accountLevel);
    result.billingAmount = amount;
    result.billingCycle = cycle;
    result.renewalDay = renewalDay;
    result.currencyCode = "EUR"; // never read: the fee is in dollars
    return result;
}

// The provider is fixed, with the week listed before fiveHours; only the subscription,
// configuration, language, shown window and alert flag vary.
PagedQuotaRow row(ProviderSubscriptionProfile subscription, QuotaWidgetConfigurationIntent configuration,
                  QuotaLanguagePreference language = QuotaLanguagePreference::english, QuotaWindow shown = fiveHours,
                  bool alertEnabled = false) {
    return PagedQuotaRow{provider("codex", {week, fiveHours}, std::nullopt, "Codex"), std::move(shown),
                         std::move(subscription), std::move(configuration), alertEnabled, language};
}

class PagedQuotaRowTests : public testing::Test {
protected:
    testsupport::BrandImageResources resources_;
    platform::ScopedLocaleOverride english_{"en_US", "UTC", {"en-US"}};
    platform::ScopedManualClock clock_{now};
};

TEST_F(PagedQuotaRowTests, SummaryLineParts) {
    // Copies the unset configuration and applies one change; scope and renewalOn are built on it.
    const auto configured = [](auto change) {
        QuotaWidgetConfigurationIntent configuration = unsetConfiguration();
        change(configuration);
        return configuration;
    };
    const auto scope = [&](QuotaWidgetWindowScopeIntent value) {
        return configured([value](auto& configuration) { configuration.windowScope = value; });
    };
    const auto renewalOn = configured([](auto& configuration) { configuration.showRenewalTag = true; });
    const std::string windowPart = "5h \u00b7 in 3h \u00b7 14:30";
    const auto chinese = QuotaLanguagePreference::chineseSimplified;
    // The cases cover these rules: a yearly 240 shows as 240 / 12 = $20, 19.99 rounds to $20, a
    // lifetime cycle drops the fee but keeps the level, an empty level drops its tag, the renewal
    // day shows only when its tag is on and a day is set, either single scope drops the "Long"
    // part, remaining mode still reports used shares, and a window without a reset shows "5h · -".
    const struct {
        const char* what;
        PagedQuotaRow row;
        std::string expected;
    } cases[] = {
        {"unset configuration", row(profile("Pro", 20, QuotaBillingCycle::monthly, 15), unsetConfiguration()),
         "Pro \u00b7 $20 \u00b7 " + windowPart + " \u00b7 Long 45%"},
        {"yearly 240 is 20 a month", row(profile("Pro", 240, QuotaBillingCycle::yearly), unsetConfiguration()),
         "Pro \u00b7 $20 \u00b7 " + windowPart + " \u00b7 Long 45%"},
        {"rounded to whole dollars", row(profile("", 19.99), unsetConfiguration()),
         "$20 \u00b7 " + windowPart + " \u00b7 Long 45%"},
        {"lifetime has no fee", row(profile("Max", 200, QuotaBillingCycle::lifetime), unsetConfiguration()),
         "Max \u00b7 " + windowPart + " \u00b7 Long 45%"},
        {"nothing subscribed", row(profile("", std::nullopt), unsetConfiguration()), windowPart + " \u00b7 Long 45%"},
        {"tags switched off",
         row(profile("Pro", 20), configured([](auto& configuration) {
                 configuration.showAccountLevelTag = false;
                 configuration.showMonthlyFeeTag = false;
             })),
         windowPart + " \u00b7 Long 45%"},
        {"renewal day in English", row(profile("", std::nullopt, QuotaBillingCycle::monthly, 15), renewalOn),
         "Renew 15 \u00b7 " + windowPart + " \u00b7 Long 45%"},
        {"renewal day in Chinese", row(profile("", std::nullopt, QuotaBillingCycle::monthly, 15), renewalOn, chinese),
         "\u7eed 15\u53f7 \u00b7 5h \u00b7 3 \u5c0f\u65f6\u540e \u00b7 14:30 \u00b7 \u957f 45%"},
        {"renewal on without a day", row(profile("", std::nullopt), renewalOn), windowPart + " \u00b7 Long 45%"},
        {"short cycle: no second window", row(profile("", std::nullopt), scope(QuotaWidgetWindowScopeIntent::shortCycle)),
         windowPart},
        {"long cycle: no second window", row(profile("", std::nullopt), scope(QuotaWidgetWindowScopeIntent::longCycle)),
         windowPart},
        {"remaining mode keeps the used share",
         row(profile("", std::nullopt),
             configured([](auto& configuration) { configuration.metricMode = QuotaWidgetMetricModeIntent::remainingPercent; })),
         windowPart + " \u00b7 Long 45%"},
        {"no reset date", row(profile("", std::nullopt), scope(QuotaWidgetWindowScopeIntent::shortCycle),
                              QuotaLanguagePreference::english, window("5h", 30, 300, 0)),
         "5h \u00b7 -"},
    };
    for (const auto& testCase : cases) {
        // Compared as one string, so tag order and separators matter.
        EXPECT_EQ(testCase.row.summaryText(), testCase.expected) << testCase.what;
    }
}

TEST_F(PagedQuotaRowTests, BadgeInAccentedAndFullColour) {
    // An 87% window drives the badge in both rendering modes.
    const PagedQuotaRow shown = row(profile("", std::nullopt), unsetConfiguration(), QuotaLanguagePreference::english,
                                    window("5h", 87, 300, 0, at("2025-03-10T14:30:00Z")));
    // The full-colour badge draws a red rounded rectangle at 0.9 opacity behind white bold rounded
    // 15-point text; the accented one draws no rectangle and uses 17-point bold hierarchical text.
    const std::string full = shown.badge(WidgetRenderingMode::fullColor).describe();
    EXPECT_TRUE(contains(full, View(RoundedRectangle(8, RoundedCornerStyle::continuous).fill(Color::red().opacity(0.9)))
                                   .describe()))
        << full;
    EXPECT_TRUE(contains(full, "\"87%\" font=system(15, bold, rounded).monospacedDigit style=rgba(1, 1, 1, 1)")) << full;
    const std::string accented = shown.badge(WidgetRenderingMode::accented).describe();
    EXPECT_FALSE(contains(accented, "RoundedRectangle")) << accented;
    EXPECT_TRUE(contains(accented, "\"87%\" font=system(17, bold).monospacedDigit style=hierarchical(0)")) << accented;

    // Laid out on a 364 × 170 canvas with the medium environment; the full badge is 80 points wide
    // (64 plus 16), the accented one 48, and the full badge ends flush with the row's right edge.
    const Size canvas{364, 170};
    const LayoutResult fullLayout = layout(shown, canvas, Environment::forWidget(WidgetFamily::systemMedium));
    const LayoutResult accentedLayout = layout(
        shown, canvas,
        Environment::forWidget(WidgetFamily::systemMedium, ColorScheme::light, WidgetRenderingMode::accented));
    const LayoutNode* fullBadge = fullLayout.root.find("badge");
    const LayoutNode* accentedBadge = accentedLayout.root.find("badge");
    ASSERT_TRUE(fullBadge && accentedBadge) << fullLayout.dump();
    EXPECT_EQ(fullBadge->frame.width, 64 + 16);
    EXPECT_EQ(accentedBadge->frame.width, 48);
    EXPECT_EQ(fullBadge->frame.maxX(), fullLayout.root.frame.maxX());
    // The percentage text is accentable in both modes.
    EXPECT_TRUE(fullLayout.root.findText("87%")->accentable);
    EXPECT_TRUE(accentedLayout.root.findText("87%")->accentable);
}

TEST_F(PagedQuotaRowTests, BellOnlyWhenAlertsApply) {
    // Runs once without and once with alerts; only the second run may lay out a bell.
    for (const bool alertEnabled : {false, true}) {
        const PagedQuotaRow shown = row(profile("Pro", 20), unsetConfiguration(), QuotaLanguagePreference::english,
                                        fiveHours, alertEnabled);
        const LayoutResult laidOut = layout(shown, {364, 170}, Environment::forWidget(WidgetFamily::systemMedium));
        const LayoutNode* bell = laidOut.root.find("bell");
        ASSERT_EQ(bell != nullptr, alertEnabled) << laidOut.dump();
        const LayoutNode* badge = laidOut.root.find("badge");
        const LayoutNode* summary = laidOut.root.find("summary");
        ASSERT_TRUE(badge && summary) << laidOut.dump();
        if (bell) {
            // The bell sits 4 points left of the badge.
            EXPECT_NEAR(bell->frame.maxX() + 4, badge->frame.x, 1e-9);
        }
        EXPECT_EQ(laidOut.root.findText("Codex") != nullptr, true);
        // The summary ends at least 16 points before whichever comes first, the bell or the badge.
        EXPECT_LE(summary->frame.maxX() + 16, bell ? bell->frame.x : badge->frame.x);
    }
}

}  // namespace paged_quota_row_tests
