/*
 * Checks the quota widget's configuration intent as the widget host sees it. It covers default
 * values, the sixteen parameters with their order and titles, independent clones, how the source
 * and provider selection texts are read, exact raw values and string forms of each enumeration,
 * titles and type names, and the JSON form the host stores. Most tests build an intent, set fields
 * directly or through the host's JSON, and read them back through typed fields, parameter objects,
 * explicitTargetSourceID or providerSelections. The parsed and titlesOf templates adapt the
 * enumeration helpers to optionals and plain string lists.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/intents/AppEnum.h"
#include "support/TemporaryHome.h"
#include "widget/QuotaWidgetConfigurationIntent.h"
#include "widget/QuotaWidgetPageDirectionIntent.h"

namespace quota_widget_configuration_intent_tests {

using namespace brinkvault;
using platform::intents::AppEnumRawValue;
using platform::intents::fromRawValue;

// Defaults: overview layout, used percent, two providers per page, both cycles, no locks, classic
// middle and bottom styles, and every tag shown except the renewal date.
TEST(QuotaWidgetConfigurationIntentTests, DefaultIntentHoldsTheDefaultConfiguration) {
    const QuotaWidgetConfigurationIntent intent;
    EXPECT_EQ(intent.layoutStyle.value, QuotaWidgetLayoutStyleIntent::overview);
    EXPECT_EQ(intent.metricMode.value, QuotaWidgetMetricModeIntent::usedPercent);
    EXPECT_EQ(intent.providerCount.value, QuotaWidgetProviderCountIntent::two);
    EXPECT_EQ(intent.windowScope.value, QuotaWidgetWindowScopeIntent::both);
    EXPECT_FALSE(intent.targetSourceID.value);
    EXPECT_TRUE(intent.providerSelections().empty());
    EXPECT_EQ(intent.showAccountLevelTag.value, true);
    EXPECT_EQ(intent.showMonthlyFeeTag.value, true);
    EXPECT_EQ(intent.showRenewalTag.value, false);
    EXPECT_EQ(intent.showSourceHostTag.value, true);
    EXPECT_EQ(intent.showSourceVersionTag.value, true);
    EXPECT_EQ(intent.middleStyle.value, QuotaWidgetMiddleStyleIntent::classic);
    EXPECT_EQ(intent.bottomStyle.value, QuotaWidgetBottomStyleIntent::classic);
}

// The host lists parameters in this order, so names and title keys must match position by
// position; titles are compared as localization keys, not translated text.
TEST(QuotaWidgetConfigurationIntentTests, HostListsTheSixteenParametersInOrderWithTheirTitles) {
    QuotaWidgetConfigurationIntent intent;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"layoutStyle", "Layout"},
        {"metricMode", "Percent"},
        {"providerCount", "Provider Count"},
        {"windowScope", "Cycle Range"},
        {"targetSourceID", "Locked Mac"},
        {"targetProviderSelection", "Locked Provider"},
        {"targetProviderSelection2", "Provider 2"},
        {"targetProviderSelection3", "Provider 3"},
        {"targetProviderSelection4", "Provider 4"},
        {"showAccountLevelTag", "Show Account Level"},
        {"showMonthlyFeeTag", "Show Monthly Fee"},
        {"showRenewalTag", "Show Renewal Date"},
        {"showSourceHostTag", "Show Source Mac"},
        {"showSourceVersionTag", "Show macOS Version"},
        {"middleStyle", "Middle Style"},
        {"bottomStyle", "Bottom Style"},
    };
    const auto parameters = intent.parameters();
    ASSERT_EQ(parameters.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(parameters[index]->name(), expected[index].first);
        EXPECT_EQ(parameters[index]->title().key(), expected[index].second);
    }
    // The intent reports its own type name and a title key separate from those of its parameters.
    EXPECT_EQ(intent.typeName(), "QuotaWidgetConfigurationIntent");
    EXPECT_EQ(intent.title().key(), "Quota Display");
    // Every provider parameter has an options provider of its own.
    EXPECT_TRUE(intent.targetSourceID.optionsProvider());
    EXPECT_TRUE(intent.targetProviderSelection.optionsProvider());
    EXPECT_NE(intent.targetProviderSelection.optionsProvider(), intent.targetProviderSelection2.optionsProvider());
}

TEST(QuotaWidgetConfigurationIntentTests, CopiesAreIndependent) {
    QuotaWidgetConfigurationIntent original;
    original.targetProviderSelection = std::string("mac-1||claude");
    // clone returns the base intent type, so the cast recovers the typed fields. Clearing
    // layoutStyle through the generic parameter lookup must also leave the original untouched.
    auto copy = original.clone();
    auto& typedCopy = dynamic_cast<QuotaWidgetConfigurationIntent&>(*copy);
    typedCopy.targetProviderSelection = std::nullopt;
    typedCopy.middleStyle = QuotaWidgetMiddleStyleIntent::paceVerdict;
    typedCopy.parameter("layoutStyle")->clear();

    // The original keeps its selection, middle style and layout after the copy has changed all
    // three.
    EXPECT_EQ(original.targetProviderSelection.value, "mac-1||claude");
    EXPECT_EQ(original.middleStyle.value, QuotaWidgetMiddleStyleIntent::classic);
    EXPECT_EQ(original.layoutStyle.value, QuotaWidgetLayoutStyleIntent::overview);
    // The copy's parameter list points at the copy's own fields.
    EXPECT_FALSE(typedCopy.parameter("targetProviderSelection")->hasValue());
    // With its only selection cleared, the copy reads none, while the original still reads its one
    // pair.
    EXPECT_EQ(typedCopy.providerSelections().size(), 0u);
    EXPECT_EQ(original.providerSelections().size(), 1u);
}

// Only an unset value, the empty string and the exact auto-source marker mean no locked source. A
// leading or trailing space and a change of case are all returned unchanged.
TEST(QuotaWidgetConfigurationIntentTests, ExplicitTargetSourceID) {
    const struct {
        std::optional<std::string> value;
        std::optional<std::string> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"__brinkvault_auto_source__", std::nullopt},
        {" ", " "},
        {"__brinkvault_auto_source__ ", "__brinkvault_auto_source__ "},
        {"__BRINKVAULT_AUTO_SOURCE__", "__BRINKVAULT_AUTO_SOURCE__"},
        {" mac-1", " mac-1"},
        {"Mac-1", "Mac-1"},
    };
    for (const auto& testCase : cases) {
        // Prints a marker in the failure message when the input is unset.
        EXPECT_EQ(explicitTargetSourceID(testCase.value), testCase.expected) << testCase.value.value_or("<unset>");
    }
}

// Traced through the cases: empty text and the exact automatic marker are skipped, but the marker
// with a trailing space is kept. A pair with an empty source keeps only the provider, while one
// with an empty provider drops out, as does the separator alone. Texts with two pairs of bars, or
// four bars in a row, stay whole as bare identifiers, and "a|||b" splits into "a" and "|b". Order
// and duplicates survive, and nothing is trimmed or case-folded.
TEST(QuotaWidgetConfigurationIntentTests, ProviderSelections) {
    using Selections = std::vector<QuotaWidgetProviderSelection>;
    using Value = std::optional<std::string>;
    const struct {
        const char* name;
        Value first, second, third, fourth;
        Selections expected;
    } cases[] = {
        {"nothing set", {}, {}, {}, {}, {}},
        {"empty and automatic values are skipped", "", "__brinkvault_auto_provider__", {}, {}, {}},
        {"automatic value is matched exactly", "__brinkvault_auto_provider__ ", {}, {}, {},
         {{std::nullopt, "__brinkvault_auto_provider__ "}}},
        {"separator first, empty provider part, two separators, automatic", "||codex", "mac-1||", "a||b||c",
         "__brinkvault_auto_provider__",
         {{std::nullopt, "codex"}, {std::nullopt, "a||b||c"}}},
        {"source pair, gaps, bare identifier", "mac-1||claude", {}, {}, "gemini",
         {{"mac-1", "claude"}, {std::nullopt, "gemini"}}},
        {"parameter order kept, duplicates kept", "claude", "mac-2||claude", "claude", "global||claude",
         {{std::nullopt, "claude"}, {"mac-2", "claude"}, {std::nullopt, "claude"}, {"global", "claude"}}},
        {"nothing is trimmed or case-folded", " Mac-1 || Claude ", " ", {}, {},
         {{" Mac-1 ", " Claude "}, {std::nullopt, " "}}},
        {"a lone or tripled bar is no separator pair", "a|b", "a|||b", "||||", {},
         {{std::nullopt, "a|b"}, {"a", "|b"}, {std::nullopt, "||||"}}},
        {"separator alone", "||", {}, {}, {}, {}},
    };
    for (const auto& testCase : cases) {
        // A fresh intent for each case, so only the four selection fields differ.
        QuotaWidgetConfigurationIntent intent;
        intent.targetProviderSelection = testCase.first;
        intent.targetProviderSelection2 = testCase.second;
        intent.targetProviderSelection3 = testCase.third;
        intent.targetProviderSelection4 = testCase.fourth;
        // Compared as a whole vector, so extra selections, missing ones and their order all count.
        EXPECT_EQ(intent.providerSelections(), testCase.expected) << testCase.name;
    }
}

// Turns fromString's success flag and out parameter into an optional, so a rejected text reads as
// nullopt.
template <typename E>
std::optional<E> parsed(std::string_view text) {
    E value{};
    if (!fromString(text, value)) return std::nullopt;
    return value;
}

TEST(QuotaWidgetConfigurationIntentTests, RawValuesAreExact) {
    const struct {
        std::int64_t rawValue;
        std::optional<QuotaWidgetProviderCountIntent> expected;
    } counts[] = {
        {1, QuotaWidgetProviderCountIntent::one}, {2, QuotaWidgetProviderCountIntent::two},
        {4, QuotaWidgetProviderCountIntent::four}, {6, QuotaWidgetProviderCountIntent::six},
        {0, std::nullopt}, {3, std::nullopt}, {5, std::nullopt}, {7, std::nullopt}, {-2, std::nullopt},
    };
    for (const auto& testCase : counts) {
        // Seeded with two, so a rejected raw value must leave the out parameter untouched; the
        // check below expects two again after 0, 3, 5, 7 and -2.
        auto count = QuotaWidgetProviderCountIntent::two;
        EXPECT_EQ(fromRawValue(testCase.rawValue, count), testCase.expected.has_value()) << testCase.rawValue;
        EXPECT_EQ(count, testCase.expected.value_or(QuotaWidgetProviderCountIntent::two)) << testCase.rawValue;
        if (testCase.expected) {
            // Each accepted value maps back to the same integer.
            EXPECT_EQ(rawValue(*testCase.expected), testCase.rawValue);
        }
    }
    // The host's view of the same table: integers, never texts.
    EXPECT_FALSE(fromRawValue<QuotaWidgetProviderCountIntent>(AppEnumRawValue(std::string("2"))));
    EXPECT_EQ(fromRawValue<QuotaWidgetProviderCountIntent>(AppEnumRawValue(std::int64_t(4))),
              QuotaWidgetProviderCountIntent::four);

    // String forms must match case and whitespace exactly: a capitalised or space-padded name is
    // refused, and toString returns the same spelling that parsing accepts.
    EXPECT_EQ(parsed<QuotaWidgetLayoutStyleIntent>("calendarPeaks"), QuotaWidgetLayoutStyleIntent::calendarPeaks);
    EXPECT_FALSE(parsed<QuotaWidgetLayoutStyleIntent>("Overview"));
    EXPECT_FALSE(parsed<QuotaWidgetLayoutStyleIntent>("overview "));
    EXPECT_EQ(toString(QuotaWidgetLayoutStyleIntent::pagedList), "pagedList");
    EXPECT_EQ(parsed<QuotaWidgetMetricModeIntent>("remainingPercent"), QuotaWidgetMetricModeIntent::remainingPercent);
    EXPECT_FALSE(parsed<QuotaWidgetWindowScopeIntent>("Both"));
    EXPECT_EQ(toString(QuotaWidgetWindowScopeIntent::longCycle), "longCycle");
    EXPECT_EQ(parsed<QuotaWidgetBottomStyleIntent>("numberXXL"), QuotaWidgetBottomStyleIntent::numberXXL);
    EXPECT_FALSE(parsed<QuotaWidgetMiddleStyleIntent>("Classic"));
    EXPECT_EQ(toString(QuotaWidgetMiddleStyleIntent::spendRatio), "spendRatio");
    EXPECT_EQ(parsed<QuotaWidgetPageDirectionIntent>("previous"), QuotaWidgetPageDirectionIntent::previous);
    EXPECT_FALSE(parsed<QuotaWidgetPageDirectionIntent>("forward"));
}

// Collects each case's title key in the order the traits list the cases.
template <typename E>
std::vector<std::string> titlesOf() {
    std::vector<std::string> titles;
    for (const auto& entry : platform::intents::AppEnumTraits<E>::cases()) titles.push_back(entry.title.key());
    return titles;
}

TEST(QuotaWidgetConfigurationIntentTests, EnumerationTitlesInDeclarationOrder) {
    using Titles = std::vector<std::string>;
    // Titles are compared as keys in case order, so renaming, adding or reordering any case
    // changes these lists.
    EXPECT_EQ(titlesOf<QuotaWidgetLayoutStyleIntent>(),
              (Titles{"Overview", "Paged List", "Minimal List", "Logo List", "Ring Strip", "Ring Focus",
                      "Calendar · Hero", "Calendar · Providers", "Calendar · Donut", "Calendar · Peaks",
                      "Calendar · Cost"}));
    EXPECT_EQ(titlesOf<QuotaWidgetMetricModeIntent>(), (Titles{"Used Percent", "Remaining Percent"}));
    EXPECT_EQ(titlesOf<QuotaWidgetProviderCountIntent>(),
              (Titles{"1 Provider", "2 Providers", "4 Providers", "6 Providers"}));
    EXPECT_EQ(titlesOf<QuotaWidgetWindowScopeIntent>(), (Titles{"Short Cycle", "Long Cycle", "Both Cycles"}));
    EXPECT_EQ(titlesOf<QuotaWidgetMiddleStyleIntent>(),
              (Titles{"Classic Ring", "Logo + Burn Rate", "Dual Cycle Bar", "Top-3 Stack", "Cost Ratio",
                      "Pace Verdict"}));
    EXPECT_EQ(titlesOf<QuotaWidgetBottomStyleIntent>(),
              (Titles{"Classic Ring", "Logo Ring", "XXL Number", "3-Arc Activity", "Days Left"}));
    EXPECT_EQ(titlesOf<QuotaWidgetPageDirectionIntent>(), (Titles{"Previous", "Next"}));

    using platform::intents::AppEnumTraits;
    EXPECT_EQ(AppEnumTraits<QuotaWidgetLayoutStyleIntent>::typeDisplayName, "Layout Style");
    EXPECT_EQ(AppEnumTraits<QuotaWidgetMetricModeIntent>::typeDisplayName, "Percent Mode");
    EXPECT_EQ(AppEnumTraits<QuotaWidgetProviderCountIntent>::typeDisplayName, "Providers Per Page");
    EXPECT_EQ(AppEnumTraits<QuotaWidgetWindowScopeIntent>::typeDisplayName, "Quota Cycle");
    EXPECT_EQ(AppEnumTraits<QuotaWidgetMiddleStyleIntent>::typeDisplayName, "Middle Style");
    EXPECT_EQ(AppEnumTraits<QuotaWidgetBottomStyleIntent>::typeDisplayName, "Bottom Style");
    EXPECT_EQ(AppEnumTraits<QuotaWidgetPageDirectionIntent>::typeDisplayName, "Page Direction");
}

TEST(QuotaWidgetConfigurationIntentTests, BuildingIntentsTouchesNoFiles) {
    // Intents are built for every timeline; their option stores wait for a request.
    testsupport::TemporaryHome home;
    { QuotaWidgetConfigurationIntent intent; }
    // Building and destroying an intent inside a temporary home leaves the home empty, so any file
    // written during construction would show up here.
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

TEST(QuotaWidgetConfigurationIntentTests, StoredValuesRoundTripThroughTheHostForm) {
    QuotaWidgetConfigurationIntent intent;
    // Enumerations go in by their string names and the provider count by its integer raw value;
    // the selection is plain text and the tag a boolean.
    intent.setParameterValuesJSON({{"layoutStyle", "ringFocus"}, {"providerCount", 6},
                                   {"targetProviderSelection", "mac-1||claude"}, {"showRenewalTag", true}});
    EXPECT_EQ(intent.layoutStyle.value, QuotaWidgetLayoutStyleIntent::ringFocus);
    EXPECT_EQ(intent.providerCount.value, QuotaWidgetProviderCountIntent::six);
    EXPECT_EQ(intent.showRenewalTag.value, true);
    // Reading back gives the integer 6, matching the raw value table above.
    EXPECT_EQ(intent.parameterValuesJSON()["providerCount"], 6);
    // A count outside the raw value table and a case name in the wrong case both throw
    // IntentParameterError rather than being dropped.
    EXPECT_THROW(intent.setParameterValuesJSON({{"providerCount", 3}}), platform::intents::IntentParameterError);
    EXPECT_THROW(intent.setParameterValuesJSON({{"layoutStyle", "Overview"}}), platform::intents::IntentParameterError);
}

}  // namespace quota_widget_configuration_intent_tests
