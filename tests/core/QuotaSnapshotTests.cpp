/*
 * Checks the quota snapshot model in three areas. The first is the ordering the constructors apply
 * to providers and windows, which decoding and later assignment skip. The second is the derived
 * values: top window, next reset and clamped progress. The third is the JSON contract for
 * decoding, encoding and round trips. Small builders make windows and providers with only the
 * fields under test, and the id extractors turn lists into comparable vectors. Decoding and
 * compact encoding use ISO 8601 dates. Locale-dependent cases run under a scoped override so that
 * sorting is repeatable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/QuotaSnapshot.h"
#include "platform/Locale.h"

namespace quota_snapshot_tests {

using namespace brinkvault;
using platform::Date;
using platform::DateCodingStrategy;
using platform::DecodingError;

// Sets only the locale identifier of the override; the override takes effect only once a
// ScopedLocaleOverride holds it.
platform::LocaleOverride localeOverride(std::string identifier) {
    platform::LocaleOverride values;
    values.localeIdentifier = std::move(identifier);
    return values;
}

// The label copies the id and the semantic is always rollingSession, so tests vary only
// importance, usage and reset. windowMinutes, sourceDescription and modelSlug keep whatever the
// type's defaults are.
QuotaWindow window(std::string id, std::int64_t importance, double usedPercent,
                   std::optional<Date> resetsAt = std::nullopt) {
    QuotaWindow result;
    result.id = std::move(id);
    result.label = result.id;
    result.usedPercent = usedPercent;
    result.resetsAt = resetsAt;
    result.importance = importance;
    result.semantic = QuotaWindowSemantic::rollingSession;
    return result;
}

// Goes through the ordering constructor, so the returned windows are already sorted by importance.
// Every optional is absent and the strategy is multiWindow.
ProviderQuota provider(std::string id, std::string displayName, std::vector<QuotaWindow> windows = {}) {
    return ProviderQuota(std::move(id), std::move(displayName), std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::move(windows), QuotaProviderStrategy::multiWindow, std::nullopt,
                         std::nullopt);
}

std::vector<std::string> providerIDs(const std::vector<ProviderQuota>& providers) {
    std::vector<std::string> ids;
    for (const auto& entry : providers) ids.push_back(entry.id);
    return ids;
}

std::vector<std::string> windowIDs(const std::vector<QuotaWindow>& windows) {
    std::vector<std::string> ids;
    for (const auto& entry : windows) ids.push_back(entry.id);
    return ids;
}

// A numeric generatedAt does not fit the ISO 8601 date strategy and is rejected. Every failure
// surfaces as a thrown DecodingError.
QuotaSnapshot decodeSnapshot(std::string_view json) {
    platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = DateCodingStrategy::iso8601;
    return decoder.decode<QuotaSnapshot>(json);
}

// Compact, unsorted output, so tests can compare exact text, key order included, and catch
// EncodingError on non-finite numbers.
std::string encodeCompact(const QuotaSnapshot& snapshot) {
    platform::JSONEncoder encoder;
    encoder.dateEncodingStrategy = DateCodingStrategy::iso8601;
    return encoder.encodeToString(snapshot);
}

// Field-by-field comparison: the default date form keeps every double bit for bit.
std::string exactForm(const QuotaSnapshot& snapshot) { return platform::JSONEncoder().encodeToString(snapshot); }

// Matches the on-disk form of the fixture: indented, sorted keys, ISO 8601 dates. The
// byte-for-byte round trip needs all three settings.
platform::JSONEncoder snapshotFileEncoder() {
    platform::JSONEncoder encoder;
    encoder.prettyPrinted = true;
    encoder.sortedKeys = true;
    encoder.dateEncodingStrategy = DateCodingStrategy::iso8601;
    return encoder;
}

// A path that cannot be opened gives an empty string rather than an exception, which the fixture
// test stops on with ASSERT_FALSE.
std::string readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

// A snapshot with providers and windows deliberately out of constructor order.
constexpr std::string_view unsortedSnapshotJSON = R"({
  "version": 1, "generatedAt": "2024-05-01T10:00:00Z",
  "providers": [
    {"id": "z", "displayName": "Zeta", "quotaStrategy": "multiWindow", "windows": [
      {"id": "w2", "label": "b", "usedPercent": 10, "importance": 2, "semantic": "fixedCycle"},
      {"id": "w0", "label": "a", "usedPercent": 20, "importance": 0, "semantic": "rollingSession"},
      {"id": "w1", "label": "c", "usedPercent": 30, "importance": 1, "semantic": "perModel"}]},
    {"id": "a", "displayName": "alpha", "quotaStrategy": "unknown", "windows": []}
  ]})";

// Each case is checked through two paths, the snapshot constructor and the free sort function, so
// both must produce the same stable, locale-aware order by display name alone.
TEST(QuotaSnapshotTests, ProvidersSortByDisplayNameUnderTheCurrentLocale) {
    struct Case {
        std::string locale;
        std::vector<std::pair<std::string, std::string>> providers; // id, displayName
        std::vector<std::string> expectedIDs;
    };
    const std::vector<Case> cases = {
        {"en_US", {{"z", "Zeta"}, {"a", "alpha"}, {"b", "Beta"}}, {"a", "b", "z"}},
        // Equal names keep their input order; only displayName is consulted.
        {"en_US", {{"b2", "Beta"}, {"z", "Zeta"}, {"b1", "Beta"}, {"a", "alpha"}}, {"a", "b2", "b1", "z"}},
        // Letter case tells names apart; lower case first in English.
        {"en_US", {{"upper", "Alpha"}, {"lower", "alpha"}}, {"lower", "upper"}},
        // Digits compare as characters, not as numbers.
        {"en_US", {{"nine", "Model 9"}, {"ten", "Model 10"}}, {"ten", "nine"}},
        // The locale decides: Swedish puts Ä after Z, German next to A.
        {"sv_SE", {{"apple", "\xC3\x84pple"}, {"z", "Zeta"}}, {"z", "apple"}},
        {"de_DE", {{"z", "Zeta"}, {"apple", "\xC3\x84pple"}}, {"apple", "z"}},
    };
    for (const Case& testCase : cases) {
        // Scoped to one iteration, so each case sorts under its own locale only.
        platform::ScopedLocaleOverride locale(localeOverride(testCase.locale));
        std::vector<ProviderQuota> providers;
        for (const auto& [id, name] : testCase.providers) providers.push_back(provider(id, name));

        // The local vector is sorted again afterwards by the free function, giving a second,
        // independent check of the same expected order.
        const QuotaSnapshot snapshot(1, Date(0), std::nullopt, providers);
        EXPECT_EQ(providerIDs(snapshot.providers), testCase.expectedIDs) << testCase.locale;

        sortProvidersByDisplayName(providers);
        EXPECT_EQ(providerIDs(providers), testCase.expectedIDs) << testCase.locale;
    }
}

// Plain member assignment runs no constructor, so lists are stored exactly as given. Code that
// assigns providers or windows later must sort them itself if it relies on order.
TEST(QuotaSnapshotTests, AssigningListsLaterStoresThemUnchanged) {
    QuotaSnapshot snapshot(1, Date(0), std::nullopt, {});
    snapshot.providers = {provider("z", "Zeta"), provider("a", "alpha")};
    EXPECT_EQ(providerIDs(snapshot.providers), (std::vector<std::string>{"z", "a"}));

    ProviderQuota entry = provider("p", "P");
    entry.windows = {window("w2", 2, 0), window("w0", 0, 0)};
    EXPECT_EQ(windowIDs(entry.windows), (std::vector<std::string>{"w2", "w0"}));
}

// Decoded data keeps the stored order: z before a, and w2, w0, w1. Feeding the same values back
// through the constructors sorts them. Windows become w0, w1, w2 by importance, and providers
// become alpha before Zeta under en_US.
TEST(QuotaSnapshotTests, DecodingKeepsStoredOrderAndTheConstructorsSort) {
    // The provider sort is locale-dependent, so the rebuilt snapshot needs a fixed locale.
    platform::ScopedLocaleOverride locale(localeOverride("en_US"));
    const QuotaSnapshot decoded = decodeSnapshot(unsortedSnapshotJSON);
    EXPECT_EQ(providerIDs(decoded.providers), (std::vector<std::string>{"z", "a"}));
    EXPECT_EQ(windowIDs(decoded.providers[0].windows), (std::vector<std::string>{"w2", "w0", "w1"}));

    const ProviderQuota& zeta = decoded.providers[0];
    // Every field is passed back, so the only difference from the decoded provider is that the
    // constructor ran.
    const ProviderQuota rebuiltProvider(zeta.id, zeta.displayName, zeta.modelID, zeta.modelDisplayName,
                                        zeta.updatedAt, zeta.creditsRemaining, zeta.windows, zeta.quotaStrategy,
                                        zeta.tokenUsage, zeta.dailyTokenUsage);
    EXPECT_EQ(windowIDs(rebuiltProvider.windows), (std::vector<std::string>{"w0", "w1", "w2"}));

    const QuotaSnapshot rebuilt(decoded.version, decoded.generatedAt, decoded.source, decoded.providers);
    EXPECT_EQ(providerIDs(rebuilt.providers), (std::vector<std::string>{"a", "z"}));
}

// Compares both free window sorts with the constructor and topWindow. Construction must equal the
// importance-only order, and topWindow must be the first entry of the importance-then-usage order.
TEST(QuotaSnapshotTests, WindowOrders) {
    struct Case {
        std::vector<QuotaWindow> windows;
        std::vector<std::string> byImportance;
        std::vector<std::string> byImportanceThenUsage;
    };
    const std::vector<Case> cases = {
        {{window("i2", 2, 0), window("i0", 0, 0), window("i1", 1, 0)}, {"i0", "i1", "i2"}, {"i0", "i1", "i2"}},
        // Equal importance: input order for the first sort, usage descending for the second.
        {{window("low", 0, 10), window("high", 0, 55), window("other", 1, 80)},
         {"low", "high", "other"},
         {"high", "low", "other"}},
        // Equal importance and usage keep input order.
        {{window("first", 0, 40), window("second", 0, 40), window("top", 0, 90)},
         {"first", "second", "top"},
         {"top", "first", "second"}},
        // A NaN figure sorts after every number instead of breaking the order.
        {{window("nan", 0, std::nan("")), window("ten", 0, 10), window("twenty", 0, 20)},
         {"nan", "ten", "twenty"},
         {"twenty", "ten", "nan"}},
    };
    // Each sort works on its own copy of the case windows, so neither result depends on the other.
    for (const Case& testCase : cases) {
        std::vector<QuotaWindow> byImportance = testCase.windows;
        sortWindowsByImportance(byImportance);
        EXPECT_EQ(windowIDs(byImportance), testCase.byImportance);

        std::vector<QuotaWindow> byUsage = testCase.windows;
        sortWindowsByImportanceThenUsage(byUsage);
        EXPECT_EQ(windowIDs(byUsage), testCase.byImportanceThenUsage);

        const ProviderQuota built = provider("p", "P", testCase.windows);
        EXPECT_EQ(windowIDs(built.windows), testCase.byImportance);
        ASSERT_TRUE(built.topWindow().has_value());
        // topWindow is not windows.front(). In the second case front is low, but the top window is
        // high, because at equal importance 0 usage 55 beats 10.
        EXPECT_EQ(built.topWindow()->id, testCase.byImportanceThenUsage.front());
    }
}

// An empty window list gives no top window, and hasQuotaWindows turns true once a single window
// exists.
TEST(QuotaSnapshotTests, TopWindowIsAbsentWithoutWindows) {
    const ProviderQuota empty = provider("p", "P");
    EXPECT_FALSE(empty.topWindow().has_value());
    EXPECT_FALSE(empty.hasQuotaWindows());
    EXPECT_TRUE(provider("p", "P", {window("w", 0, 1)}).hasQuotaWindows());
}

// The expected values show that nextResetAt is the minimum resetsAt across every window of every
// provider, and that windows without a reset are skipped. It is absent when no window has a reset.
TEST(QuotaSnapshotTests, NextResetAtIsTheEarliestResetIncludingPastInstants) {
    const Date now(700'000'000);
    const Date past = now.addingTimeInterval(-3600);
    const Date soon = now.addingTimeInterval(600);
    const Date later = now.addingTimeInterval(7200);
    struct Case {
        std::string name;
        std::vector<ProviderQuota> providers;
        std::optional<Date> expected;
    };
    // In the cross-provider case, past (now minus 3600 s) wins over soon (+600 s) and later (+7200
    // s), even though it sits in the second provider on an importance-1 window.
    const std::vector<Case> cases = {
        {"no providers", {}, std::nullopt},
        {"no resets", {provider("a", "A", {window("w", 0, 1)})}, std::nullopt},
        {"only a past reset", {provider("a", "A", {window("w", 0, 1, past)})}, past},
        {"earliest across providers",
         {provider("a", "A", {window("w1", 0, 1, later), window("w2", 1, 1)}),
          provider("b", "B", {window("w3", 0, 1, soon), window("w4", 1, 1, past)})},
         past},
        {"future only", {provider("a", "A", {window("w1", 0, 1, later), window("w2", 1, 1, soon)})}, soon},
    };
    for (const Case& testCase : cases) {
        // generatedAt is set to now, but the past cases show that resets before it are not
        // filtered out.
        const QuotaSnapshot snapshot(1, now, std::nullopt, testCase.providers);
        EXPECT_EQ(snapshot.nextResetAt(), testCase.expected) << testCase.name;
    }
}

TEST(QuotaSnapshotTests, ProgressAndRemainingPercentBounds) {
    struct Case {
        double usedPercent;
        double progress;
        double remaining;
    };
    const std::vector<Case> cases = {
        {150, 1, 0}, {-5, 0, 105}, {120, 1, 0}, {-10, 0, 110}, {0, 0, 100}, {100, 1, 0}, {42.5, 0.425, 57.5},
    };
    for (const Case& testCase : cases) {
        const QuotaWindow subject = window("w", 0, testCase.usedPercent);
        // EXPECT_DOUBLE_EQ allows a few units in the last place, so 42.5 / 100 can match the
        // literal 0.425.
        EXPECT_DOUBLE_EQ(subject.progress(), testCase.progress) << testCase.usedPercent;
        EXPECT_DOUBLE_EQ(subject.remainingPercent(), testCase.remaining) << testCase.usedPercent;
    }
}

// Accepted inputs cover an absent or null source, unknown keys, null optionals and an empty
// tokenUsage object. Rejected inputs cover enum names in the wrong case or unknown, required keys
// missing (platformLabel, windows, importance, dayKey, version, providers), wrong JSON types, and
// a date not in ISO form.
TEST(QuotaSnapshotTests, DecodingAcceptsAndRejects) {
    const std::string windowJSON =
        R"({"id":"w","label":"5h","usedPercent":12.5,"importance":0,"semantic":"rollingSession"})";
    // Inserts extra between generatedAt and providers; a non-empty extra must begin with a comma.
    const auto snapshotWith = [](const std::string& extra, const std::string& providerJSON) {
        return R"({"version":1,"generatedAt":"2024-05-01T10:00:00Z")" + extra + R"(,"providers":[)" + providerJSON +
               "]}";
    };
    // fields must also begin with a comma. Passing an empty string leaves out the windows key,
    // which the provider without windows case expects to fail.
    const auto providerWith = [](const std::string& fields) {
        return R"({"id":"p","displayName":"P","quotaStrategy":"multiWindow")" + fields + "}";
    };
    const std::string validProvider = providerWith(R"(,"windows":[)" + windowJSON + "]");

    struct Case {
        std::string name;
        std::string json;
        bool decodes;
    };
    const std::vector<Case> cases = {
        {"no source", snapshotWith("", validProvider), true},
        {"source null", snapshotWith(R"(,"source":null)", validProvider), true},
        {"full source",
         snapshotWith(R"(,"source":{"sourceID":"s","sourceName":"n","hostName":"h","platformLabel":"macOS"})",
                      validProvider),
         true},
        {"source without platformLabel",
         snapshotWith(R"(,"source":{"sourceID":"s","sourceName":"n","hostName":"h"})", validProvider), false},
        {"unknown keys ignored", snapshotWith(R"(,"extra":[1,2])", validProvider), true},
        {"optionals null",
         snapshotWith("", providerWith(R"(,"windows":[],"modelID":null,"tokenUsage":null,"dailyTokenUsage":null)")),
         true},
        {"empty token usage", snapshotWith("", providerWith(R"(,"windows":[],"tokenUsage":{})")), true},
        {"semantic differs in case",
         snapshotWith("", providerWith(R"(,"windows":[{"id":"w","label":"l","usedPercent":1,"importance":0,)"
                                       R"("semantic":"Generic"}])")),
         false},
        {"semantic names no case",
         snapshotWith("", providerWith(R"(,"windows":[{"id":"w","label":"l","usedPercent":1,"importance":0,)"
                                       R"("semantic":"daily"}])")),
         false},
        {"strategy differs in case",
         snapshotWith("", R"({"id":"p","displayName":"P","quotaStrategy":"MultiWindow","windows":[]})"), false},
        {"provider without windows", snapshotWith("", providerWith("")), false},
        {"windows as an object", snapshotWith("", providerWith(R"(,"windows":{})")), false},
        {"usedPercent as text",
         snapshotWith("", providerWith(R"(,"windows":[{"id":"w","label":"l","usedPercent":"1","importance":0,)"
                                       R"("semantic":"generic"}])")),
         false},
        {"window without importance",
         snapshotWith("", providerWith(R"(,"windows":[{"id":"w","label":"l","usedPercent":1,"semantic":"generic"}])")),
         false},
        {"daily entry without dayKey",
         snapshotWith("", providerWith(R"(,"windows":[],"dailyTokenUsage":[{"costUSD":1,"totalTokens":2}])")), false},
        {"snapshot without version", R"({"generatedAt":"2024-05-01T10:00:00Z","providers":[]})", false},
        {"snapshot without providers", R"({"version":1,"generatedAt":"2024-05-01T10:00:00Z"})", false},
        {"date in another form", R"({"version":1,"generatedAt":736250400,"providers":[]})", false},
    };
    // Only the throw or no-throw outcome is checked here; decoded contents are covered by other
    // tests.
    for (const Case& testCase : cases) {
        if (testCase.decodes) {
            EXPECT_NO_THROW(decodeSnapshot(testCase.json)) << testCase.name;
        } else {
            EXPECT_THROW(decodeSnapshot(testCase.json), DecodingError) << testCase.name;
        }
    }
}

// Decoding turns a null source into an absent one and an empty tokenUsage object into a summary
// with no values. Encoding then leaves out every absent optional rather than writing null. So
// source vanishes from the output while the empty tokenUsage stays as {}.
TEST(QuotaSnapshotTests, AbsentOptionalsAreLeftOutNeverNull) {
    const std::string sourceFree =
        R"({"version":1,"generatedAt":"2024-05-01T10:00:00Z","source":null,"providers":[{"id":"p","displayName":"P",)"
        R"("quotaStrategy":"creditsOnly","windows":[{"id":"w","label":"l","usedPercent":5,"importance":3,)"
        R"("semantic":"creditsBalance"}],"tokenUsage":{}}]})";
    const QuotaSnapshot decoded = decodeSnapshot(sourceFree);
    EXPECT_FALSE(decoded.source.has_value());
    ASSERT_TRUE(decoded.providers[0].tokenUsage.has_value());
    const QuotaTokenUsageSummary& usage = *decoded.providers[0].tokenUsage;
    // Every member of the usage summary must be absent, not zero.
    EXPECT_FALSE(usage.sessionCostUSD || usage.sessionTokens || usage.last30DaysCostUSD || usage.last30DaysTokens);

    // The expected text also pins the key order, with windows before quotaStrategy and tokenUsage
    // last. It also pins that a whole usedPercent is written as 5.
    EXPECT_EQ(encodeCompact(decoded),
              R"({"version":1,"generatedAt":"2024-05-01T10:00:00Z","providers":[{"id":"p","displayName":"P",)"
              R"("windows":[{"id":"w","label":"l","usedPercent":5,"importance":3,"semantic":"creditsBalance"}],)"
              R"("quotaStrategy":"creditsOnly","tokenUsage":{}}]})");
}

// NaN and infinity are tried in three places: a window's usedPercent, the optional
// creditsRemaining, and a daily entry's number. Each must make the whole encode throw
// EncodingError. Each step undoes the previous bad field so that only one non-finite value is
// present at a time.
TEST(QuotaSnapshotTests, NonFiniteNumbersFailTheWholeEncode) {
    const double nonFinite[] = {std::nan(""), std::numeric_limits<double>::infinity()};
    for (const double value : nonFinite) {
        QuotaSnapshot snapshot(1, Date(0), std::nullopt, {provider("p", "P", {window("w", 0, value)})});
        EXPECT_THROW(encodeCompact(snapshot), platform::EncodingError);

        snapshot.providers[0].windows[0].usedPercent = 1;
        snapshot.providers[0].creditsRemaining = value;
        EXPECT_THROW(encodeCompact(snapshot), platform::EncodingError);

        snapshot.providers[0].creditsRemaining.reset();
        // creditsRemaining is absent again, so the daily entry's non-finite number is the only
        // cause of failure.
        snapshot.providers[0].dailyTokenUsage = std::vector<QuotaDailyTokenEntry>{{"2024-05-01", value, 3}};
        EXPECT_THROW(encodeCompact(snapshot), platform::EncodingError);
    }
}

// empty() returns a reference to one shared instance, with the same address on every call, version
// 1, no source and no providers.
TEST(QuotaSnapshotTests, EmptySnapshotIsBuiltOnce) {
    const QuotaSnapshot& first = QuotaSnapshot::empty();
    const QuotaSnapshot& second = QuotaSnapshot::empty();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.generatedAt, second.generatedAt);
    EXPECT_EQ(first.version, 1);
    EXPECT_FALSE(first.source.has_value());
    EXPECT_TRUE(first.providers.empty());
}

// The same text is tried against both enums. fromString accepts only the exact case name of its
// own enum and rejects padding, other casing and the empty string. A successful parse round-trips
// through toString.
TEST(QuotaSnapshotTests, EnumerationsMatchCaseNamesExactly) {
    struct Case {
        std::string text;
        bool semanticMatches;
        bool strategyMatches;
    };
    const std::vector<Case> cases = {
        {"rollingSession", true, false}, {"generic", true, false},     {"Generic", false, false},
        {"GENERIC", false, false},       {" generic", false, false},   {"multiWindow", false, true},
        {"unknown", false, true},        {"Unknown", false, false},    {"", false, false},
    };
    for (const Case& testCase : cases) {
        // The starting value is not in the table, so a successful parse must overwrite it.
        QuotaWindowSemantic semantic = QuotaWindowSemantic::fixedCycle;
        EXPECT_EQ(fromString(testCase.text, semantic), testCase.semanticMatches) << testCase.text;
        if (testCase.semanticMatches) {
            EXPECT_EQ(toString(semantic), testCase.text);
        }
        QuotaProviderStrategy strategy = QuotaProviderStrategy::multiModel;
        EXPECT_EQ(fromString(testCase.text, strategy), testCase.strategyMatches) << testCase.text;
        if (testCase.strategyMatches) {
            EXPECT_EQ(toString(strategy), testCase.text);
        }
    }
}

// Each of the nine variants differs from base in one field and must compare unequal, so none is
// found in a set holding only base. Equal copies must hash alike.
TEST(QuotaSnapshotTests, WindowEqualityAndHashCoverEveryField) {
    QuotaWindow base = window("w", 1, 50, Date(100));
    base.windowMinutes = 300;
    base.sourceDescription = "api";
    base.modelSlug = "m";

    // Nine copies of base; the lines below change a different field in each.
    std::vector<QuotaWindow> variants(9, base);
    variants[0].id = "x";
    variants[1].label = "x";
    variants[2].usedPercent = 51;
    variants[3].resetsAt.reset();
    variants[4].windowMinutes = 60;
    variants[5].sourceDescription.reset();
    variants[6].importance = 2;
    variants[7].semantic = QuotaWindowSemantic::generic;
    variants[8].modelSlug = "n";

    const std::hash<QuotaWindow> hash;
    std::unordered_set<QuotaWindow> set{base};
    for (const QuotaWindow& variant : variants) {
        EXPECT_NE(variant, base);
        EXPECT_EQ(set.count(variant), 0u);
    }
    QuotaWindow same = base;
    EXPECT_EQ(same, base);
    EXPECT_EQ(hash(same), hash(base));

    // == treats 0.0 and −0.0 as equal although their bits differ. So for hashing to stay
    // consistent with equality, it must map both zeros to one value.
    QuotaWindow positiveZero = window("z", 0, 0.0);
    QuotaWindow negativeZero = window("z", 0, -0.0);
    EXPECT_EQ(positiveZero, negativeZero);
    EXPECT_EQ(hash(positiveZero), hash(negativeZero));
}

// Checks that every optional field of the first provider and its first window is populated, then
// re-encodes with the file encoder and demands the stored bytes back. Finally it decodes the
// re-encoded text and requires the same values as the first decode.
TEST(QuotaSnapshotTests, FullFixtureRoundTripsByteForByte) {
    const std::string stored = readFile(std::string(BV_TEST_DATA_DIR) + "/snapshot-full.json");
    ASSERT_FALSE(stored.empty());
    const QuotaSnapshot decoded = decodeSnapshot(stored);

    // Every optional field is present in the fixture, so a dropped key shows here.
    ASSERT_TRUE(decoded.source.has_value());
    ASSERT_FALSE(decoded.providers.empty());
    const ProviderQuota& first = decoded.providers.front();
    EXPECT_TRUE(first.modelID && first.modelDisplayName && first.updatedAt && first.creditsRemaining &&
                first.tokenUsage && first.dailyTokenUsage);
    ASSERT_FALSE(first.windows.empty());
    const QuotaWindow& firstWindow = first.windows.front();
    EXPECT_TRUE(firstWindow.resetsAt && firstWindow.windowMinutes && firstWindow.sourceDescription &&
                firstWindow.modelSlug);

    const std::string reencoded = snapshotFileEncoder().encodeToString(decoded);
    EXPECT_EQ(reencoded, stored);
    // Going through exactForm compares decoded values, not the ISO text, so a difference the ISO
    // date form would not show still fails here.
    EXPECT_EQ(exactForm(decodeSnapshot(reencoded)), exactForm(decoded));
}

}  // namespace quota_snapshot_tests
