/*
 * Tests QuotaBillingEngine. summarize turns providers, preferences and a current date into an
 * overview: totals, per-profile summaries, a 12-month trend ending in the current month and a
 * 5-year trend ending in the current year. convertedMonthlyEquivalent gives one profile's monthly
 * cost in the display currency. The fixture fixes locale and time zone, and local builds dates in
 * the current calendar, so charge dates, bucket edges and labels all follow one zone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ProviderQuota.h"
#include "platform/Calendar.h"
#include "platform/Locale.h"
#include "preferences/QuotaUserPreferences.h"
#include "usage/QuotaBillingEngine.h"

namespace billing_engine_tests {

using namespace brinkvault;
using platform::Calendar;
using platform::Date;
using platform::DateComponents;
using platform::ScopedLocaleOverride;

// The engine reads the user's calendar, so every test pins locale and zone. Berlin's
// midnight is the evening before in UTC, which catches month buckets taken in UTC.
class BillingEngine : public ::testing::Test {
protected:
    // As a member, the override is in place before each test body runs, so every local() call and
    // every summarize sees Berlin.
    ScopedLocaleOverride locale{"en_US", "Europe/Berlin", {"en-US"}};

    // Minutes and seconds are left unset, so the date falls on the hour. The optional is
    // dereferenced without a check, so the components must form a valid date.
    static Date local(int year, int month, int day, int hour = 0) {
        DateComponents components;
        components.year = year;
        components.month = month;
        components.day = day;
        components.hour = hour;
        return *Calendar::current().date(components);
    }

    // The defaults give a monthly USD profile with no rate of its own and no start date.
    static ProviderSubscriptionProfile profile(std::optional<double> amount,
                                               QuotaBillingCycle cycle = QuotaBillingCycle::monthly,
                                               std::string currencyCode = "USD",
                                               std::optional<double> exchangeRateToUSD = std::nullopt) {
        ProviderSubscriptionProfile result;
        result.billingAmount = amount;
        result.billingCycle = cycle;
        result.currencyCode = std::move(currencyCode);
        result.exchangeRateToUSD = exchangeRateToUSD;
        return result;
    }

    // The default rate table holds only USD at 1.
    static QuotaUserPreferences preferencesWith(std::map<std::string, ProviderSubscriptionProfile> profiles,
                                                std::string displayCurrencyCode = "USD",
                                                std::map<std::string, double> rates = {{"USD", 1.0}}) {
        QuotaUserPreferences preferences = QuotaUserPreferences::empty();
        preferences.providerProfiles = std::move(profiles);
        preferences.displayCurrencyCode = std::move(displayCurrencyCode);
        preferences.exchangeRatesToUSD = std::move(rates);
        return preferences;
    }

    // Only the id and display name are set; every other field is empty or unknown.
    static ProviderQuota provider(std::string id, std::string displayName) {
        return ProviderQuota(std::move(id), std::move(displayName), std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, {}, QuotaProviderStrategy::unknown, std::nullopt, std::nullopt);
    }

    static std::vector<std::string> labels(const std::vector<QuotaExpensePoint>& points) {
        std::vector<std::string> result;
        for (const auto& point : points) result.push_back(point.label);
        return result;
    }

    static std::vector<double> amounts(const std::vector<QuotaExpensePoint>& points) {
        std::vector<double> result;
        for (const auto& point : points) result.push_back(point.amount);
        return result;
    }

    static std::vector<std::string> names(const QuotaBillingOverview& overview) {
        std::vector<std::string> result;
        for (const auto& summary : overview.providerSummaries) result.push_back(summary.displayName);
        return result;
    }

    // A monthly 10 USD subscription started 2024-04-10, seen on 2025-06-20 at noon.
    static QuotaBillingOverview fifteenChargeOverview() {
        auto monthly = profile(10);
        monthly.startedAt = local(2024, 4, 10, 9);
        // No providers are passed. Charges fall on the 10th from April 2024 through June 2025:
        // nine in 2024 and six in 2025, fifteen in all.
        return QuotaBillingEngine::summarize({}, preferencesWith({{"claude", monthly}}), local(2025, 6, 20, 12));
    }
};

// Labels for the twelve months ending June 2025, oldest first.
const std::vector<std::string> julyToJuneEnglish{"Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
                                                 "Jan", "Feb", "Mar", "Apr", "May", "Jun"};
const std::vector<std::string> lastFiveYears{"2021", "2022", "2023", "2024", "2025"};

// Fifteen charges of 10 give 150 lifetime. The six 2025 charges give 60 for the year, and the nine
// in 2024 give 90 in the yearly trend. The next charge is 2025-07-10 at local midnight, even
// though the start was at 09:00. Trend points are dated on the first of their month or year, and a
// point's id equals its label.
TEST_F(BillingEngine, FifteenMonthlyChargesFillTotalsAndTrends) {
    const auto overview = fifteenChargeOverview();

    EXPECT_DOUBLE_EQ(overview.monthlyEquivalentTotal, 10);
    EXPECT_DOUBLE_EQ(overview.lifetimeTotal, 150);
    EXPECT_DOUBLE_EQ(overview.currentYearTotal, 60);
    ASSERT_EQ(overview.providerSummaries.size(), 1u);
    const auto& summary = overview.providerSummaries[0];
    EXPECT_EQ(summary.id, "claude");
    EXPECT_DOUBLE_EQ(summary.monthlyEquivalent, 10);
    EXPECT_DOUBLE_EQ(summary.lifetimeTotal, 150);
    EXPECT_DOUBLE_EQ(summary.currentYearTotal, 60);
    EXPECT_EQ(summary.nextChargeDate, local(2025, 7, 10));

    EXPECT_EQ(labels(overview.monthlyTrend), julyToJuneEnglish);
    EXPECT_EQ(amounts(overview.monthlyTrend), std::vector<double>(12, 10.0));
    EXPECT_EQ(overview.monthlyTrend.front().date, local(2024, 7, 1));
    EXPECT_EQ(overview.monthlyTrend.back().date, local(2025, 6, 1));
    EXPECT_EQ(overview.monthlyTrend.back().id(), "Jun");

    EXPECT_EQ(labels(overview.yearlyTrend), lastFiveYears);
    EXPECT_EQ(amounts(overview.yearlyTrend), (std::vector<double>{0, 0, 0, 90, 60}));
    EXPECT_EQ(overview.yearlyTrend.front().date, local(2021, 1, 1));
    EXPECT_EQ(overview.yearlyTrend.back().date, local(2025, 1, 1));
}

// Starting on 2025-03-01 gives charges in March through June, which fill the last four of the
// twelve slots and total 40 for 2025. Bucketing in UTC would push each charge into the previous
// month.
TEST_F(BillingEngine, ChargesAtLocalMidnightLandInTheirLocalMonth) {
    // Each charge is 00:00 Berlin time, the previous evening in UTC.
    auto monthly = profile(10);
    monthly.startedAt = local(2025, 3, 1);
    const auto overview =
        QuotaBillingEngine::summarize({}, preferencesWith({{"codex", monthly}}), local(2025, 6, 20, 12));
    EXPECT_EQ(amounts(overview.monthlyTrend), (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 10, 10}));
    EXPECT_EQ(amounts(overview.yearlyTrend), (std::vector<double>{0, 0, 0, 0, 40}));
}

// A provider without a profile gets no summary, yet the trends keep all their labels with zero
// amounts. QuotaBillingOverview::empty(), by contrast, has empty trends.
TEST_F(BillingEngine, NoProfilesGiveZeroTotalsAndEmptyLabelledTrends) {
    const auto overview = QuotaBillingEngine::summarize({provider("claude", "Claude")}, preferencesWith({}),
                                                        local(2025, 6, 20, 12));
    EXPECT_EQ(overview.monthlyEquivalentTotal, 0);
    EXPECT_EQ(overview.currentYearTotal, 0);
    EXPECT_EQ(overview.lifetimeTotal, 0);
    EXPECT_TRUE(overview.providerSummaries.empty());
    EXPECT_EQ(labels(overview.monthlyTrend), julyToJuneEnglish);
    EXPECT_EQ(amounts(overview.monthlyTrend), std::vector<double>(12, 0.0));
    EXPECT_EQ(labels(overview.yearlyTrend), lastFiveYears);
    EXPECT_EQ(amounts(overview.yearlyTrend), std::vector<double>(5, 0.0));

    const auto& empty = QuotaBillingOverview::empty();
    EXPECT_EQ(empty.monthlyEquivalentTotal, 0);
    EXPECT_TRUE(empty.monthlyTrend.empty() && empty.yearlyTrend.empty() && empty.providerSummaries.empty());
}

// This override sits inside the fixture's one, so fifteenChargeOverview builds its dates in
// Shanghai time. Months get Chinese labels, years stay plain digits, and the amounts are
// unchanged.
TEST_F(BillingEngine, MonthAndYearLabelsFollowTheUserLocale) {
    ScopedLocaleOverride chinese("zh_CN", "Asia/Shanghai", {"zh-Hans-CN"});
    const auto overview = fifteenChargeOverview();
    EXPECT_EQ(labels(overview.monthlyTrend),
              (std::vector<std::string>{"7月", "8月", "9月", "10月", "11月", "12月", "1月", "2月", "3月", "4月", "5月",
                                        "6月"}));
    EXPECT_EQ(labels(overview.yearlyTrend), lastFiveYears);
    EXPECT_EQ(amounts(overview.monthlyTrend), std::vector<double>(12, 10.0));
}

// Four threads each build the overview fifty times and compare it with one built beforehand. Each
// thread counts into its own slot, so the counters need no locking.
TEST_F(BillingEngine, ConcurrentSummariesShareTheLabelFormattersSafely) {
    const auto expected = fifteenChargeOverview();
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int index = 0; index < 4; ++index) {
        threads.emplace_back([&, index] {
            for (int round = 0; round < 50; ++round) {
                if (!(fifteenChargeOverview() == expected)) ++mismatches[index];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

struct CurrencyCase {
    const char* name;
    ProviderSubscriptionProfile profile;
    std::string displayCurrencyCode;
    std::map<std::string, double> storedRates;
    double expectedMonthlyEquivalent;
};

TEST_F(BillingEngine, MonthlyEquivalentsConvertThroughDollarRates) {
    using C = QuotaBillingCycle;
    // The monthly equivalent is the amount per month: yearly divided by 12, lifetime and missing
    // amounts 0, negatives kept. It is converted to dollars at the profile's rate, else the stored
    // rate for its code, else 1, then divided by the display code's stored rate. A display rate of
    // 0 or below, or a display code equal to the source, leaves the amount unconverted. A display
    // code with no rate, or an empty one, means dollars, and stored USD rates are ignored.
    const std::vector<CurrencyCase> cases{
        {"yearly in display currency", profile(120, C::yearly), "USD", {}, 10},
        {"lifetime", profile(500, C::lifetime), "USD", {}, 0},
        {"no amount", profile(std::nullopt), "USD", {}, 0},
        {"negative amount passes through", profile(-10), "USD", {}, -10},
        {"codes trimmed and upper-cased", profile(10, C::monthly, " eur", 1.1), "usd", {}, 11},
        {"stored display rate", profile(20), "JPY", {{"JPY", 0.0067}}, 20 / 0.0067},
        {"display rate 0 leaves amount", profile(10, C::monthly, "EUR", 1.1), "CNY", {{"CNY", 0.0}}, 10},
        {"display rate negative leaves amount", profile(10, C::monthly, "EUR", 1.1), "CNY", {{"CNY", -1.0}}, 10},
        {"display without rate is dollars", profile(10, C::monthly, "EUR", 1.1), "GBP", {}, 11},
        {"empty display is dollars", profile(10, C::monthly, "EUR", 1.1), "", {}, 11},
        {"profile rate beats stored rate", profile(10, C::monthly, "EUR", 1.1), "USD", {{"EUR", 2.0}}, 11},
        {"stored source rate", profile(10, C::monthly, "EUR"), "USD", {{"EUR", 2.0}}, 20},
        {"own currency converts one to one", profile(10, C::monthly, "EUR", 1.1), "EUR", {{"EUR", 1.2}}, 10},
        {"source without rate is a dollar", profile(10, C::monthly, "GBP"), "EUR", {{"EUR", 1.25}}, 8},
        {"negative source rate used as found", profile(10, C::monthly, "EUR", -2.0), "USD", {}, -20},
        {"stored USD rate ignored", profile(10), "USD", {{"USD", 3.0}}, 10},
        // Stored keys count under their normalised code.
        {"lower-case stored source key", profile(10, C::monthly, "EUR"), "USD", {{"eur", 1.1}}, 11},
        {"padded stored source key", profile(10, C::monthly, "eur"), "USD", {{" eur\n", 1.1}}, 11},
        {"lower-case stored display key", profile(10), "JPY", {{"jpy", 0.0067}}, 10 / 0.0067},
        {"lower-case stored display rate 0", profile(10, C::monthly, "EUR", 1.1), "CNY", {{"cny", 0.0}}, 10},
        {"normalised key wins over its twin", profile(10, C::monthly, "EUR"), "USD", {{"eur", 1.1}, {"EUR", 2.0}}, 20},
        {"first twin in key order otherwise", profile(10, C::monthly, "EUR"), "USD", {{"eur", 1.1}, {" EUR", 3.0}}, 30},
        {"lower-case stored usd ignored", profile(10), "USD", {{"usd", 3.0}}, 10},
        {"blank stored key is the dollar", profile(10, C::monthly, "EUR"), "USD", {{"  ", 5.0}, {"EUR", 2.0}}, 20},
        {"profile rate beats lower-case stored rate", profile(10, C::monthly, "EUR", 1.1), "USD", {{"eur", 2.0}}, 11},
    };
    // Worked numbers: 10 " eur" at 1.1 shown as "usd" is 11, and 20 USD shown in JPY at 0.0067 is
    // about 2985.07. 10 GBP with no rate counts as 10 dollars, which at an EUR rate of 1.25 shows
    // as 8. Stored keys are trimmed and upper-cased; an exact key beats its twins, otherwise the
    // first twin in map order wins. So " EUR" at 3 beats "eur" at 1.1, giving 30, and a blank key
    // counts as the dollar and is ignored.
    for (const auto& testCase : cases) {
        const auto preferences = preferencesWith({{"p", testCase.profile}}, testCase.displayCurrencyCode,
                                                 testCase.storedRates);
        EXPECT_NEAR(QuotaBillingEngine::convertedMonthlyEquivalent(testCase.profile, preferences),
                    testCase.expectedMonthlyEquivalent, 1e-9)
            << testCase.name;
        // Each case is checked a second time as the monthly total of an overview holding only that
        // profile, which must match the direct result.
        const auto overview = QuotaBillingEngine::summarize({}, preferences, local(2025, 6, 20, 12));
        EXPECT_NEAR(overview.monthlyEquivalentTotal, testCase.expectedMonthlyEquivalent, 1e-9) << testCase.name;
    }
}

// 10 EUR at 1.1, charged on 3 May and 3 June, gives 11 twice: 22 lifetime and for 2025, with 11 in
// the June slot.
TEST_F(BillingEngine, ConvertedChargesFeedTotalsAndTrends) {
    auto euro = profile(10, QuotaBillingCycle::monthly, "EUR", 1.1);
    euro.startedAt = local(2025, 5, 3);
    const auto overview = QuotaBillingEngine::summarize({}, preferencesWith({{"cursor", euro}}, "USD"),
                                                        local(2025, 6, 20, 12));
    EXPECT_NEAR(overview.lifetimeTotal, 22, 1e-9);
    EXPECT_NEAR(overview.monthlyTrend.back().amount, 11, 1e-9);
    EXPECT_NEAR(overview.yearlyTrend.back().amount, 22, 1e-9);
}

// A profile with no amount still gets a summary and, from renewal day 25, a next charge on
// 2025-06-25. A lifetime purchase adds nothing to totals or trends and has no next charge. The
// summaries come out in name order, Alpha before Beta.
TEST_F(BillingEngine, ProfilesWithoutChargesStillGetSummaries) {
    auto withoutAmount = profile(std::nullopt);
    withoutAmount.renewalDay = 25;
    auto lifetime = profile(300, QuotaBillingCycle::lifetime);
    lifetime.startedAt = local(2024, 1, 1);
    const auto overview = QuotaBillingEngine::summarize(
        {provider("a", "Alpha"), provider("b", "Beta")}, preferencesWith({{"a", withoutAmount}, {"b", lifetime}}),
        local(2025, 6, 20, 12));

    ASSERT_EQ(overview.providerSummaries.size(), 2u);
    const auto& alpha = overview.providerSummaries[0];
    EXPECT_EQ(alpha.displayName, "Alpha");
    EXPECT_EQ(alpha.monthlyEquivalent, 0);
    EXPECT_EQ(alpha.lifetimeTotal, 0);
    EXPECT_EQ(alpha.nextChargeDate, local(2025, 6, 25));
    const auto& beta = overview.providerSummaries[1];
    EXPECT_EQ(beta.displayName, "Beta");
    EXPECT_EQ(beta.monthlyEquivalent, 0);
    EXPECT_EQ(beta.currentYearTotal, 0);
    EXPECT_EQ(beta.lifetimeTotal, 0);
    EXPECT_FALSE(beta.nextChargeDate);
    EXPECT_EQ(amounts(overview.yearlyTrend), std::vector<double>(5, 0.0));
}

// Provider names win over the profile's custom name. The custom name appears only when no provider
// has the profile's key, and the profile still adds its 5 to the monthly total.
TEST_F(BillingEngine, DisplayNamesComeFromProvidersElseTheCatalog) {
    auto named = profile(5);
    named.customDisplayName = "My Team Plan";
    // The custom name shows only when the key is not among the providers.
    auto shown = QuotaBillingEngine::summarize({provider("team", "Snapshot Name")}, preferencesWith({{"team", named}}),
                                               local(2025, 6, 20, 12));
    EXPECT_EQ(names(shown), std::vector<std::string>{"Snapshot Name"});
    auto catalogued = QuotaBillingEngine::summarize({provider("other", "Other")}, preferencesWith({{"team", named}}),
                                                    local(2025, 6, 20, 12));
    EXPECT_EQ(names(catalogued), std::vector<std::string>{"My Team Plan"});
    // Every profile counts towards the monthly total, shown or not.
    EXPECT_EQ(catalogued.monthlyEquivalentTotal, 5);

    // Identifiers are matched exactly as stored; a duplicate id is named by its first provider.
    auto exact = QuotaBillingEngine::summarize(
        {provider("Team", "Upper"), provider("team", "First"), provider("team", "Second")},
        preferencesWith({{"team", named}}), local(2025, 6, 20, 12));
    // "Team" does not match "team", and of the two "team" providers the first one names the single
    // summary.
    EXPECT_EQ(names(exact), std::vector<std::string>{"First"});
}

// Sorting ignores case and treats É like E, so "alpha" precedes "Beta" and "Éclair" falls before
// "Zeta". The two equal "Beta" names keep k4 ahead of k5.
TEST_F(BillingEngine, SummariesSortByLocalizedComparisonAndKeepEqualNames) {
    const auto overview = QuotaBillingEngine::summarize(
        {provider("k1", "Zeta"), provider("k2", "alpha"), provider("k3", "Éclair"), provider("k4", "Beta"),
         provider("k5", "Beta")},
        preferencesWith({{"k1", profile(1)}, {"k2", profile(1)}, {"k3", profile(1)}, {"k4", profile(1)},
                         {"k5", profile(1)}}),
        local(2025, 6, 20, 12));
    EXPECT_EQ(names(overview), (std::vector<std::string>{"alpha", "Beta", "Beta", "Éclair", "Zeta"}));
    EXPECT_EQ(overview.providerSummaries[1].id, "k4");
    EXPECT_EQ(overview.providerSummaries[2].id, "k5");
}

// NaN and distantPast start dates must yield the same lifetime total. That total is bounded by a
// century of monthly 10s plus one: 100 × 12 × 10 + 10 = 12010. A NaN current date gives no charges
// and empty trends, yet each profile still adds 10 to the monthly total, 20 in all.
TEST_F(BillingEngine, UnusableDatesGiveNoChargesInsteadOfFailing) {
    auto bogusStart = profile(10);
    bogusStart.startedAt = Date(std::nan(""));
    auto farPast = profile(10);
    farPast.startedAt = Date::distantPast();
    const auto preferences = preferencesWith({{"bogus", bogusStart}, {"far", farPast}});

    // A start date that no calendar can read walks from the century limit, as a very old one does.
    const auto overview = QuotaBillingEngine::summarize({}, preferences, local(2025, 6, 20, 12));
    ASSERT_EQ(overview.providerSummaries.size(), 2u);
    EXPECT_EQ(overview.providerSummaries[0].lifetimeTotal, overview.providerSummaries[1].lifetimeTotal);
    EXPECT_LE(overview.providerSummaries[0].lifetimeTotal, 100 * 12 * 10 + 10);

    const auto atNoTime = QuotaBillingEngine::summarize({}, preferences, Date(std::nan("")));
    EXPECT_EQ(atNoTime.lifetimeTotal, 0);
    EXPECT_EQ(atNoTime.monthlyEquivalentTotal, 20);
    EXPECT_TRUE(atNoTime.monthlyTrend.empty());
    EXPECT_TRUE(atNoTime.yearlyTrend.empty());
}

}  // namespace billing_engine_tests
