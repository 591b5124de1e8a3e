/*
 * Checks the cost estimator against a small installed catalog. It covers family classification and
 * per-family fallback prices, plausibility of reported exact costs, credit rates, pricing of
 * single usages and of model lists, the cost-source verdict, and the derived metrics with their
 * JSON form. Helpers build token usages, per-model summaries, session descriptors and aggregate
 * buckets in which only the fields these calls read are varied. The fixture installs the catalog
 * before each priced test, so model ids resolve against those three entries.
 */
#include <gtest/gtest.h>

#include <limits>

#include "MetadataCatalogEnvironment.h"
#include "platform/JSON.h"
#include "sessions/QuotaModelCostEstimator.h"

namespace model_cost_estimator_tests {

using namespace brinkvault;
using brinkvault::testsupport::MetadataCatalogEnvironment;
using brinkvault::testsupport::modelDocument;
using brinkvault::testsupport::providerDocument;
namespace Estimator = brinkvault::QuotaModelCostEstimator;

// Prices are per million tokens, so a million tokens of one kind cost exactly the listed price; a
// million input tokens of "priced" cost 3.0.
constexpr std::int64_t million = 1'000'000;
// Used to push token sums past the 64-bit range, to check that they saturate rather than wrap.
constexpr std::int64_t maximum = std::numeric_limits<std::int64_t>::max();

// Arguments run input, output, cache read, cache write, reported exact cost, so usage(n) is n
// input tokens with no reported cost.
QuotaSessionTokenUsage usage(std::int64_t input, std::int64_t output = 0, std::int64_t cacheRead = 0,
                             std::int64_t cacheWrite = 0, double exactCostUSD = 0) {
    return {input, output, cacheRead, cacheWrite, exactCostUSD};
}

QuotaSessionModelUsageSummary summary(std::string id, QuotaSessionTokenUsage tokenUsage) {
    // Every summary gets the same empty second field and counts of 1, so the cases differ only in
    // model id and token usage.
    return {std::move(id), "", 1, 1, tokenUsage};
}

// A descriptor of provider `provider` with the given totals and models; the estimator
// reads nothing else.
QuotaSessionDescriptor descriptor(QuotaSessionProviderIdentity provider, QuotaSessionTokenUsage tokenUsage,
                                  std::vector<QuotaSessionModelUsageSummary> topModels) {
    return QuotaSessionDescriptor("s1", "mac", "Mac", std::move(provider), std::nullopt, "", std::nullopt,
                                  std::nullopt, 0, 0, tokenUsage, std::move(topModels), QuotaSessionSyncMode::lite,
                                  std::nullopt);
}

QuotaSessionAggregateSnapshot aggregate(QuotaSessionTokenUsage tokenUsage,
                                        std::vector<QuotaSessionModelUsageSummary> modelUsage) {
    // A day bucket at time zero built from the same totals and model list, so the bucket overload
    // of resolvedCostUSD can be checked against the list overload.
    return QuotaSessionAggregateSnapshot("p-0", "mac", "Mac", {"p", ""}, platform::Date(0),
                                         QuotaSessionGranularity::day, 0, 0, 0, tokenUsage, std::move(modelUsage), {});
}

// "priced": 3.0 input, 15.0 output, 0.3 cache read, 3.75 cache write.
// "output-only": only an output price of 10.0. "unpriced": known, without prices.
class ModelCostEstimatorTests : public testing::Test {
protected:
    void SetUp() override {
        environment_.installCatalog(providerDocument({}),
                                    modelDocument({{"priced", "Priced", {}, 3.0, 15.0, 0.3, 3.75},
                                                   {"output-only", "Output Only", {}, std::nullopt, 10.0},
                                                   {"unpriced", "Unpriced", {}}}));
    }

    MetadataCatalogEnvironment environment_;
};

TEST(ModelCostEstimatorFamilyTests, ClassifyFamily) {
    struct Case {
        std::optional<std::string> modelID;
        std::optional<std::string> displayName;
        std::string family;
    };
    // Claude keywords win over a conflicting id, and matching ignores case even next to an
    // accented capital. The id and display name are joined with a space, so a keyword split across
    // them is missed. Absent or empty inputs give "other".
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, "other"},
        {"gpt-4o", "Claude", "claude"},         // claude keywords are tested first
        {std::nullopt, "GEMINI Pro", "gemini"},
        {"o4-mini", std::nullopt, "codex"},
        {"my-opus-thing", std::nullopt, "claude"},
        {"goo", "gle", "other"},                 // joined with a space: "goo gle"
        {"", "", "other"},
        {"\u00C9COLE-GOOGLE", std::nullopt, "gemini"},
    };
    for (const auto& testCase : cases) {
        // Both inputs are streamed so that a failing row names its case.
        EXPECT_EQ(Estimator::classifyFamily(testCase.modelID, testCase.displayName), testCase.family)
            << testCase.modelID.value_or("<none>") << " / " << testCase.displayName.value_or("<none>");
    }
}

TEST(ModelCostEstimatorFamilyTests, FamilyFallbackCost) {
    // A claude-family name prices a million input tokens at 3.0; with no display name, the model
    // name alone decides the family.
    EXPECT_DOUBLE_EQ(Estimator::familyFallbackCost(usage(million), "claude-x", std::nullopt), 3.0);
    // For a gpt-5 name, a million each of output, cache read and cache write add up to 10.0 +
    // 0.125 + 1.25.
    EXPECT_DOUBLE_EQ(Estimator::familyFallbackCost(usage(0, million, million, million), "gpt-5", std::nullopt),
                     10.0 + 0.125 + 1.25);
    // A name with no family costs 0, a number rather than an empty result.
    EXPECT_EQ(Estimator::familyFallbackCost(usage(million), "llama", std::nullopt), 0.0);
    // Zero tokens also give 0. The next check differs: its counts price to 3.0 − 3.0 = 0 yet total
    // 800,000 tokens, so the total is split 30/70 into 0.24 × 3.0 + 0.56 × 15.0 = 9.12.
    EXPECT_EQ(Estimator::familyFallbackCost(usage(0), "claude", std::nullopt), 0.0);
    // Counts that price to exactly 0 but total 800,000 tokens: split 30 % / 70 %.
    EXPECT_DOUBLE_EQ(Estimator::familyFallbackCost(usage(million, -200'000), "claude", std::nullopt),
                     0.8 * 0.3 * 3.0 + 0.8 * 0.7 * 15.0);
}

TEST(ModelCostEstimatorFamilyTests, PlausibilityAndWarpCredits) {
    // A reported cost passes only when it is a positive number of at least 0.01 USD per million
    // tokens. 0.001 for 100,000 tokens sits exactly on that line and one more token falls below
    // it; 0.05 for a million is five times above it. Zero and NaN fail.
    EXPECT_TRUE(Estimator::isPlausibleExactCost(0.001, 100'000));
    EXPECT_FALSE(Estimator::isPlausibleExactCost(0.001, 100'001));
    EXPECT_FALSE(Estimator::isPlausibleExactCost(0, 10));
    EXPECT_FALSE(Estimator::isPlausibleExactCost(std::numeric_limits<double>::quiet_NaN(), 10));
    EXPECT_TRUE(Estimator::isPlausibleExactCost(0.05, million));

    struct Case {
        std::optional<std::string> tier;
        std::optional<std::int64_t> limit;
        double credit;
    };
    // Tier text is matched after trimming and ignoring case. With no tier the rate is 0.012; for
    // "Pro", a limit of 18,000 gives 0.01 while 17,999 keeps 0.012.
    const std::vector<Case> cases{
        {"  Business MAX \n", std::nullopt, 0.03},
        {"Pro", 18000, 0.01},
        {"Turbo Max", std::nullopt, 0.01},
        {std::nullopt, std::nullopt, 0.012},
        {"Pro", 17999, 0.012},
    };
    for (const auto& testCase : cases) {
        // Rates are compared exactly, not within a tolerance.
        EXPECT_EQ(Estimator::warpUSDPerCredit(testCase.tier, testCase.limit), testCase.credit)
            << testCase.tier.value_or("<none>");
    }
}

TEST_F(ModelCostEstimatorTests, SingleUsagePricesOnlyWhatTheCatalogKnows) {
    const auto all = usage(million, million, million, million);
    // With only an output price, the input and cache tokens add nothing, leaving a million output
    // tokens at 10.0.
    EXPECT_DOUBLE_EQ(*Estimator::estimatedCostUSD(all, "output-only", std::nullopt), 10.0);
    // The baseline without cache prices all four million tokens at the one listed rate: 4 × 10.0 =
    // 40.0.
    EXPECT_DOUBLE_EQ(*Estimator::estimatedBaselineCostWithoutCacheUSD(all, "output-only", std::nullopt), 40.0);
    // The id "Priced" finds the catalog's "priced", so lookup ignores case.
    EXPECT_DOUBLE_EQ(*Estimator::estimatedCostUSD(all, "Priced", std::nullopt), 3.0 + 15.0 + 0.3 + 3.75);
    // A known model without prices and an unknown model both give no value, which callers can tell
    // apart from a cost of 0.
    EXPECT_FALSE(Estimator::estimatedCostUSD(all, "unpriced", std::nullopt));
    EXPECT_FALSE(Estimator::estimatedCostUSD(all, "nobody", std::nullopt));
    EXPECT_FALSE(Estimator::estimatedBaselineCostWithoutCacheUSD(all, "unpriced", std::nullopt));
    // A price that exists gives a value even when it comes to 0.
    EXPECT_EQ(Estimator::estimatedCostUSD(usage(0), "priced", std::nullopt), 0.0);
}

TEST_F(ModelCostEstimatorTests, ResolvedCostOfModelLists) {
    struct Case {
        std::string name;
        std::vector<QuotaSessionModelUsageSummary> summaries;
        double fallbackExact;
        double expected;
    };
    // A positive exact cost on the totals replaces catalog pricing, and unresolved models fall
    // back to it. A summary's own exact cost counts for that summary while the next one is priced
    // from the catalog: 0.7 + 3.0.
    const std::vector<Case> cases{
        {"empty list, no exact cost", {}, 0, 0},
        {"empty list, exact cost", {}, 1.5, 1.5},
        {"exact total wins", {summary("priced", usage(million))}, 2.0, 2.0},
        {"unresolved models fall back", {summary("nobody", usage(million)), summary("unpriced", usage(million))},
         0.25, 0.25},
        {"own exact cost then catalog", {summary("priced", usage(0, 0, 0, 0, 0.7)), summary("priced", usage(million))},
         0, 0.7 + 3.0},
    };
    for (const auto& testCase : cases) {
        // The totals carry only a reported exact cost, so any token pricing comes from the
        // summaries.
        const auto fallback = usage(0, 0, 0, 0, testCase.fallbackExact);
        EXPECT_DOUBLE_EQ(Estimator::resolvedCostUSD(testCase.summaries, fallback), testCase.expected) << testCase.name;
        // The bucket overload reads the same totals and model list and must return the identical
        // value.
        const QuotaSessionAggregateSnapshot bucket = aggregate(fallback, testCase.summaries);
        EXPECT_EQ(Estimator::resolvedCostUSD(bucket), Estimator::resolvedCostUSD(testCase.summaries, fallback))
            << testCase.name;
    }
}

TEST_F(ModelCostEstimatorTests, CostSources) {
    using Source = QuotaUsageCostSource;
    struct Case {
        std::string name;
        std::vector<QuotaSessionModelUsageSummary> summaries;
        double fallbackExact;
        Source expected;
    };
    // The verdict is exact when the totals report a cost or every contributing summary reports its
    // own. It is estimated when every contributing summary is priced from the catalog, and mixed
    // when catalog-priced summaries sit beside unpriced or self-reported ones. It is unavailable
    // when nothing contributes, and summaries without tokens are skipped.
    const std::vector<Case> cases{
        {"exact total", {summary("nobody", usage(million))}, 2.0, Source::exact},
        {"empty", {}, 0, Source::unavailable},
        {"priced and unpriced with tokens", {summary("priced", usage(1)), summary("nobody", usage(1))}, 0,
         Source::mixed},
        {"unpriced without tokens", {summary("nobody", usage(0))}, 0, Source::unavailable},
        {"unpriced without tokens is ignored", {summary("priced", usage(1)), summary("nobody", usage(0))}, 0,
         Source::estimated},
        {"own exact only", {summary("nobody", usage(1, 0, 0, 0, 0.2))}, 0, Source::exact},
        {"own exact and priced", {summary("nobody", usage(1, 0, 0, 0, 0.2)), summary("priced", usage(1))}, 0,
         Source::mixed},
        // The four counts are summed with saturation: a wrapped sum would be negative and
        // the summary would be ignored.
        {"token sum beyond 64 bits", {summary("priced", usage(1)), summary("nobody", usage(maximum, 1))}, 0,
         Source::mixed},
    };
    for (const auto& testCase : cases) {
        const QuotaSessionDescriptor session =
            descriptor({"p", ""}, usage(0, 0, 0, 0, testCase.fallbackExact), testCase.summaries);
        EXPECT_EQ(Estimator::costSource(session), testCase.expected) << testCase.name;
    }
}

TEST_F(ModelCostEstimatorTests, CostMetrics) {
    // A million input and a million cache-read tokens of "priced" cost 3.0 + 0.3 = 3.3. The
    // baseline bills the cache read as input, 2 × 3.0 = 6.0, leaving savings of 6.0 − 3.3 = 2.7.
    const auto metrics = Estimator::costMetrics({summary("priced", usage(million, 0, million))}, usage(0));
    EXPECT_DOUBLE_EQ(Estimator::resolvedCostUSD({summary("priced", usage(million, 0, million))}, usage(0)), 3.3);
    EXPECT_DOUBLE_EQ(metrics.baselineCostWithoutCacheUSD, 6.0);
    EXPECT_DOUBLE_EQ(metrics.estimatedSavingsUSD, 2.7);
    EXPECT_EQ(metrics.costSource, QuotaUsageCostSource::estimated);

    // A reported cost above the baseline yields no negative savings.
    const auto expensive = Estimator::costMetrics({summary("priced", usage(million))}, usage(0, 0, 0, 0, 10.0));
    // The baseline is a million input at 3.0. The totals report 10.0, so savings clamp to 0, and
    // that reported cost makes the source exact.
    EXPECT_DOUBLE_EQ(expensive.baselineCostWithoutCacheUSD, 3.0);
    EXPECT_EQ(expensive.estimatedSavingsUSD, 0.0);
    EXPECT_EQ(expensive.costSource, QuotaUsageCostSource::exact);

    // The baseline prices a priced model even when the summary reports its own cost.
    EXPECT_DOUBLE_EQ(Estimator::estimatedBaselineCostWithoutCacheUSD(
                         {summary("priced", usage(million, 0, 0, 0, 9.0)), summary("nobody", usage(0, 0, 0, 0, 1.0))},
                         usage(0)),
                     3.0 + 1.0);
    // A priced model adds its baseline even when that is 0, so the total's exact cost
    // is not used.
    EXPECT_EQ(Estimator::estimatedBaselineCostWithoutCacheUSD({summary("priced", usage(0))}, usage(0, 0, 0, 0, 0.4)),
              0.0);
    // With no summaries, the baseline falls back to the totals' reported 0.4.
    EXPECT_EQ(Estimator::estimatedBaselineCostWithoutCacheUSD({}, usage(0, 0, 0, 0, 0.4)), 0.4);
    // An empty list with zero totals equals the zero constant, whose JSON form below shows source
    // "unavailable".
    EXPECT_EQ(Estimator::costMetrics({}, usage(0)), QuotaUsageCostMetrics::zero);
}

TEST_F(ModelCostEstimatorTests, CacheTokenSumsSaturate) {
    // Cache read plus cache write at the maximum would overflow when added; the baseline instead
    // prices the saturated sum as input: maximum / 1e6 × 3.0.
    const auto baseline =
        Estimator::estimatedBaselineCostWithoutCacheUSD(usage(0, 0, maximum, maximum), "priced", std::nullopt);
    ASSERT_TRUE(baseline);
    EXPECT_DOUBLE_EQ(*baseline, double(maximum) / 1e6 * 3.0);
    // With all four counts at the maximum, the family estimate must stay positive, which a
    // wrapped, negative sum would break.
    const double family = Estimator::familyFallbackCost(usage(maximum, maximum, maximum, maximum), "claude", std::nullopt);
    EXPECT_GT(family, 0);
}

TEST_F(ModelCostEstimatorTests, SessionCostWithFamilyFallback) {
    // The exact cost 0.5 is below the family estimate of the totals.
    const QuotaSessionDescriptor reported = descriptor({"p", "My Claude"}, usage(million, 0, 0, 0, 0.5), {});
    // The "My Claude" display name gives a family whose estimate of the totals, a million input at
    // 3.0, beats the reported 0.5.
    EXPECT_DOUBLE_EQ(Estimator::resolvedCostUSDWithFamilyFallback(reported), 3.0);

    // The per-model family estimate wins when it is the largest.
    const QuotaSessionDescriptor perModel = descriptor({"p", "Tool"}, usage(million), {summary("gpt-5", usage(0, million))});
    // "Tool" matches no family, so the totals add 0, and the gpt-5 summary's million output tokens
    // at 10.0 decide.
    EXPECT_DOUBLE_EQ(Estimator::resolvedCostUSDWithFamilyFallback(perModel), 10.0);

    const QuotaSessionDescriptor unknown = descriptor({"p", "Tool"}, usage(million), {summary("llama", usage(million))});
    // Neither the name nor the model matches a family, so there is nothing to estimate and the
    // result is 0.
    EXPECT_EQ(Estimator::resolvedCostUSDWithFamilyFallback(unknown), 0.0);
}

TEST(QuotaUsageCostMetricsTests, JSONForm) {
    // Encoding the zero metrics gives exactly three keys: numbers as numbers and the source as a
    // lowercase string.
    const std::string zero = platform::JSONEncoder().encodeToString(QuotaUsageCostMetrics::zero);
    const auto parsed = platform::JSONDecoder::parse(zero);
    EXPECT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed.at("baselineCostWithoutCacheUSD"), 0);
    EXPECT_EQ(parsed.at("estimatedSavingsUSD"), 0);
    EXPECT_EQ(parsed.at("costSource"), "unavailable");

    // Wraps decoding so that a DecodingError shows up as an empty result.
    const auto decode = [](std::string_view json) -> std::optional<QuotaUsageCostMetrics> {
        try {
            return platform::JSONDecoder().decode<QuotaUsageCostMetrics>(json);
        } catch (const platform::DecodingError&) {
            return std::nullopt;
        }
    };
    EXPECT_EQ(decode(R"({"baselineCostWithoutCacheUSD":2,"estimatedSavingsUSD":0.5,"costSource":"mixed"})"),
              (QuotaUsageCostMetrics{2, 0.5, QuotaUsageCostSource::mixed}));
    // All three keys are required, a number given as a string is rejected, and source names must
    // match case exactly.
    EXPECT_FALSE(decode(R"({"baselineCostWithoutCacheUSD":2,"costSource":"mixed"})"));
    EXPECT_FALSE(decode(R"({"baselineCostWithoutCacheUSD":"2","estimatedSavingsUSD":0,"costSource":"mixed"})"));
    EXPECT_FALSE(decode(R"({"baselineCostWithoutCacheUSD":2,"estimatedSavingsUSD":0,"costSource":"Mixed"})"));
}

}  // namespace model_cost_estimator_tests
