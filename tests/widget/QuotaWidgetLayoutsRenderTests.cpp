// Pictures of every layout for reviewers: the small widget, the overview, the lists, the
// rings and the accessory views at their family sizes (and the headers and footers), in
// light, dark and accented appearance, in English and in Chinese. BV_RENDER_OUTPUT_DIR
// names the folder.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/QuotaSyncDefaults.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "support/TemporaryHome.h"
#include "tests/widget/QuotaBrandViewTestSupport.h"
#include "widget/AccessoryCircularQuotaWidget.h"
#include "widget/AccessoryInlineQuotaWidget.h"
#include "widget/AccessoryQuotaWidget.h"
#include "widget/LogoListQuotaWidget.h"
#include "widget/MinimalListQuotaWidget.h"
#include "widget/OverviewQuotaWidget.h"
#include "widget/PagedQuotaWidget.h"
#include "widget/RingFocusQuotaWidget.h"
#include "widget/RingStripQuotaWidget.h"
#include "widget/SmallQuotaWidget.h"
#include "QuotaLayoutTestSupport.h"
#include "WidgetRenderOutput.h"
#include "WidgetTestRecords.h"

namespace quota_widget_layouts_render_tests {

using namespace brinkvault;
using namespace brinkvault::platform::ui;
using namespace brinkvault::testsupport;
using namespace brinkvault::widgettest;

// Every reset date below is an offset from this instant, and the test's clock is set to it, so
// relative captions such as "in 2h" come out the same on each run.
const platform::Date now = at("2025-03-10T12:00:00Z");
// Adds seconds to now: after(2 * 3600) is 2025-03-10T14:00:00Z.
platform::Date after(double seconds) { return platform::Date(now.timeIntervalSinceReferenceDate() + seconds); }

// Four providers that cover the cases the layouts branch on: claude with three windows, one
// labelled Opus, codex with a window at 99.7 % used, gemini with a single window and kimi with
// none. The lambdas call this again each time, so each view gets its own copies.
std::vector<ProviderQuota> providers() {
    return {providerWithModel("claude", "Claude", "claude-sonnet-4", "Sonnet 4",
                      {window("5h", 42, 300, 0, after(2 * 3600)), window("week", 61, 10080, 1, after(4 * 86400)),
                       window("opus", 88, 10080, 2, after(4 * 86400), "Opus")}),
            providerWithModel("codex", "Codex", std::nullopt, std::nullopt,
                      {window("5h", 99.7, 300, 0, after(1800)), window("week", 30, 10080, 1, after(6 * 86400))}),
            providerWithModel("gemini", "Gemini", std::nullopt, std::nullopt, {window("day", 12, 1440, 0, after(9 * 3600))}),
            providerWithModel("kimi", "Kimi", std::nullopt, std::nullopt, {})};
}

// claude gets a monthly Max plan renewing on day 3 and codex a yearly Plus plan of 240, so level,
// fee and renewal tags have something to show.
QuotaUserPreferences preferences(QuotaLanguagePreference language) {
    QuotaUserPreferences result = QuotaUserPreferences::empty();
    result.appLanguage = language;
    ProviderSubscriptionProfile max;
    max.accountLevel = "Max";
    max.billingAmount = 100;
    max.renewalDay = 3;
    ProviderSubscriptionProfile plus;
    plus.accountLevel = "Plus";
    plus.billingAmount = 240;
    plus.billingCycle = QuotaBillingCycle::yearly;
    result.providerProfiles = {{"claude", max}, {"codex", plus}};
    return result;
}

// name, with the language appended, is what writeRender is given; family picks the canvas; build
// makes the view for one language, so each case is drawn once per language.
struct LayoutCase {
    std::string name;
    WidgetFamily family;
    std::function<View(QuotaLanguagePreference)> build;
};

// Called anew for each language. The lambdas capture by value, so each owns copies of the
// snapshot, configurations, pager and page store and stays valid after this function returns.
std::vector<LayoutCase> layoutCases() {
    const QuotaSnapshot shown = snapshot(at("2025-03-10T09:30:00Z"), QuotaSnapshotSource{"s", "Studio", "studio", "macOS 15.3"},
                                         providers());
    // Renewal tags on and four providers over a default-constructed configuration; remaining is
    // the same with the remaining-percent metric.
    QuotaWidgetConfigurationIntent configuration;
    configuration.showRenewalTag = true;
    configuration.providerCount = QuotaWidgetProviderCountIntent::four;
    QuotaWidgetConfigurationIntent remaining = configuration;
    remaining.metricMode = QuotaWidgetMetricModeIntent::remainingPercent;
    // A source pager used only by the large overview and logo list variants, both of which pass no
    // footer text.
    const WidgetSourcePagerState pager{"large.source.overview", 3, 1, "studio \u00b7 $120/m"};
    // One page store for every list case.
    const QuotaWidgetPageStore pages{QuotaSyncDefaults::shared()};
    std::vector<LayoutCase> cases;
    cases.push_back({"small", WidgetFamily::systemSmall, [=](QuotaLanguagePreference language) {
                         return View(SmallQuotaWidget{shown, {providers()[0], providers()[1]}, preferences(language),
                                                      configuration, language});
                     }});
    cases.push_back({"small-remaining", WidgetFamily::systemSmall, [=](QuotaLanguagePreference language) {
                         return View(SmallQuotaWidget{shown, {providers()[1]}, preferences(language), remaining, language});
                     }});
    // Medium and large each get overview, minimal list, ring strip and paged list cases, suffixed
    // with the family name.
    for (const WidgetFamily family : {WidgetFamily::systemMedium, WidgetFamily::systemLarge}) {
        const std::string familyName = family == WidgetFamily::systemMedium ? "medium" : "large";
        cases.push_back({"overview-" + familyName, family, [=](QuotaLanguagePreference language) {
                             return View(OverviewQuotaWidget{shown, providers(), preferences(language), configuration, family,
                                                             language, {}, std::nullopt, "$120/m"});
                         }});
        cases.push_back({"minimal-list-" + familyName, family, [=](QuotaLanguagePreference language) {
                             return View(MinimalListQuotaWidget{shown, providers(), preferences(language), configuration,
                                                                family, language, {}, std::nullopt, "$120/m", pages});
                         }});
        cases.push_back({"ring-strip-" + familyName, family, [=](QuotaLanguagePreference language) {
                             return View(RingStripQuotaWidget{providers(), configuration, family, language});
                         }});
        cases.push_back({"paged-list-" + familyName, family, [=](QuotaLanguagePreference language) {
                             return View(PagedQuotaWidget{shown, {}, providers(), preferences(language), configuration, family,
                                                          language, std::nullopt, "$120/m", pages});
                         }});
    }
    cases.push_back({"overview-large-source-pager", WidgetFamily::systemLarge, [=](QuotaLanguagePreference language) {
                         return View(OverviewQuotaWidget{shown, providers(), preferences(language), remaining,
                                                         WidgetFamily::systemLarge, language, {}, pager, std::nullopt});
                     }});
    // Two providers fit one page at the medium size, so this case draws the paged list without
    // page controls.
    cases.push_back({"paged-list-medium-one-page", WidgetFamily::systemMedium, [=](QuotaLanguagePreference language) {
                         return View(PagedQuotaWidget{shown, {}, {providers()[0], providers()[1]}, preferences(language),
                                                      configuration, WidgetFamily::systemMedium, language, std::nullopt,
                                                      "$120/m", pages});
                     }});
    for (const WidgetFamily family : {WidgetFamily::systemMedium, WidgetFamily::systemLarge}) {
        const std::string familyName = family == WidgetFamily::systemMedium ? "medium" : "large";
        cases.push_back({"logo-list-" + familyName, family, [=](QuotaLanguagePreference language) {
                             return View(LogoListQuotaWidget{shown, providers(), preferences(language), configuration, family,
                                                             language, {}, std::nullopt, "$120/m"});
                         }});
        // The ring focus takes no family, so the case's family only sets the canvas. Its third
        // argument is false here and true in the small-family cases below.
        cases.push_back({"ring-focus-" + familyName, family, [=](QuotaLanguagePreference language) {
                             return View(RingFocusQuotaWidget{providers()[0], configuration, false, language});
                         }});
    }
    cases.push_back({"logo-list-large-remaining", WidgetFamily::systemLarge, [=](QuotaLanguagePreference language) {
                         return View(LogoListQuotaWidget{shown, providers(), preferences(language), remaining,
                                                         WidgetFamily::systemLarge, language, {}, pager, std::nullopt});
                     }});
    cases.push_back({"ring-focus-small", WidgetFamily::systemSmall, [=](QuotaLanguagePreference language) {
                         return View(RingFocusQuotaWidget{providers()[0], remaining, true, language});
                     }});
    cases.push_back({"ring-focus-small-billing", WidgetFamily::systemSmall, [=](QuotaLanguagePreference language) {
                         // providers()[3] is kimi, the provider without windows.
                         return View(RingFocusQuotaWidget{providers()[3], configuration, true, language});
                     }});
    cases.push_back({"ring-focus-small-empty", WidgetFamily::systemSmall, [=](QuotaLanguagePreference language) {
                         // No provider at all.
                         return View(RingFocusQuotaWidget{std::nullopt, configuration, true, language});
                     }});
    // The accessory views at their family sizes, with a provider, without windows and with none.
    const std::vector<std::pair<std::string, std::optional<ProviderQuota>>> accessoryProviders{
        {"", providers()[0]}, {"-billing", providers()[3]}, {"-empty", std::nullopt}};
    // Each of the three choices gets the rectangular, inline and three circular accessory views,
    // named by suffix.
    for (const auto& accessoryProvider : accessoryProviders) {
        // Plain names: clang before 16 cannot capture a structured binding.
        const std::string& suffix = accessoryProvider.first;
        // These references point into the vector, but the [=] lambdas below copy the values they
        // refer to, so nothing dangles once the loop moves on.
        const std::optional<ProviderQuota>& shownProvider = accessoryProvider.second;
        cases.push_back({"accessory-rectangular" + suffix, WidgetFamily::accessoryRectangular,
                         [=](QuotaLanguagePreference language) {
                             return View(AccessoryQuotaWidget{shownProvider, configuration, language});
                         }});
        cases.push_back({"accessory-inline" + suffix, WidgetFamily::accessoryInline, [=](QuotaLanguagePreference language) {
                             return View(AccessoryInlineQuotaWidget{shownProvider, configuration, language});
                         }});
        cases.push_back({"accessory-circular" + suffix, WidgetFamily::accessoryCircular,
                         [=](QuotaLanguagePreference language) {
                             return View(AccessoryCircularQuotaWidget{shownProvider, configuration, language});
                         }});
        cases.push_back({"accessory-circular-minimal" + suffix, WidgetFamily::accessoryCircular,
                         [=](QuotaLanguagePreference language) {
                             return View(AccessoryCircularMinimalWidget{shownProvider, configuration, language});
                         }});
        cases.push_back({"accessory-circular-logo" + suffix, WidgetFamily::accessoryCircular,
                         [=](QuotaLanguagePreference language) {
                             return View(AccessoryCircularLogoWidget{shownProvider, configuration, language});
                         }});
    }
    cases.push_back({"accessory-circular-stack", WidgetFamily::accessoryCircular, [=](QuotaLanguagePreference language) {
                         // The stack view takes every provider rather than one.
                         return View(AccessoryCircularStackWidget{providers(), configuration, language});
                     }});
    cases.push_back({"minimal-list-small", WidgetFamily::systemSmall, [=](QuotaLanguagePreference language) {
                         // The small minimal list, with no footer text.
                         return View(MinimalListQuotaWidget{shown, providers(), preferences(language), configuration,
                                                            WidgetFamily::systemSmall, language, {}, std::nullopt,
                                                            std::nullopt, pages});
                     }});
    return cases;
}

TEST(QuotaWidgetLayoutsRenderTests, EveryLayoutInEveryAppearanceAndLanguage) {
    const testsupport::TemporaryHome home;
    const testsupport::BrandImageResources resources;
    // The manual clock matches now, so reset captions agree with the providers' dates.
    const platform::ScopedManualClock clock(now);
    const auto directory = renderOutputDirectory("bv-quota-layouts-render");
    const struct {
        const char* name;
        const char* locale;
        const char* language;
        QuotaLanguagePreference preference;
    } languages[] = {{"en", "en_US", "en-US", QuotaLanguagePreference::english},
                     {"zh", "zh_Hans_CN", "zh-Hans-CN", QuotaLanguagePreference::chineseSimplified}};
    // The locale override is set before the cases are built and laid out, so dates and system
    // texts follow the language as well as the preference passed to each view.
    for (const auto& language : languages) {
        const platform::ScopedLocaleOverride locale(language.locale, "UTC", {language.language});
        // layoutCases() is called inside the language loop, building new views for each language.
        for (const LayoutCase& layoutCase : layoutCases()) {
            for (const RenderAppearance& appearance : renderAppearances) {
                // hostLayout gets each appearance's rendering mode and colour scheme, so one case
                // yields one picture per appearance.
                const LayoutResult laidOut = layouttest::hostLayout(layoutCase.build(language.preference), layoutCase.family,
                                                                    appearance.mode, appearance.scheme);
                // A zero from writeRender fails the case; the name given joins the case name and
                // the language's short name, for example small-zh.
                EXPECT_GT(writeRender(directory, layoutCase.name + "-" + language.name, laidOut, appearance), 0u)
                    << layoutCase.name;
                // Every text has its glyphs, Chinese included.
                for (const LayoutNode* text : laidOut.root.findAll("Text")) {
                    // Counted on every text node after layout, so a missing font for the Chinese
                    // texts fails here rather than only showing in the pictures.
                    EXPECT_EQ(text->textMissingGlyphs, 0) << layoutCase.name << " " << text->text;
                }
            }
        }
    }
}

}  // namespace quota_widget_layouts_render_tests
