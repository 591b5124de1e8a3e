/*
 * Tests for detecting quota refresh events by comparing two snapshots. windowEarlyRenewEvents
 * pairs each current provider window with its previous counterpart and reports a window whose
 * usage dropped before the promised reset. providerRecoveryEvents merges renewals of one provider,
 * source and second into a single provider-level event. The helpers measure every reset offset
 * from currentAt, so earliness equals the previous reset minus the current snapshot's time. The
 * cases pin down thresholds, severity bands, matching, merge and output order, and the parsing of
 * window labels into minutes that ranks them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "notifications/QuotaRefreshEventDetector.h"
#include "notifications/RefreshEventTestSupport.h"

namespace brinkvault {
namespace quota_refresh_event_detector_tests {

using refresh_event_tests::at;

// The two snapshot times are one hour apart. Each window's reset offset is taken from currentAt,
// whichever snapshot holds the window.
const platform::Date previousAt = at("2025-03-01T07:00:00Z");
const platform::Date currentAt = at("2025-03-01T08:00:00Z");

// The window length defaults to 300 minutes and importance to 0. An absent resetsInSeconds leaves
// resetsAt unset.
QuotaWindow window(std::string id, double usedPercent, std::optional<double> resetsInSeconds,
                   std::optional<std::int64_t> minutes = 300, std::int64_t importance = 0,
                   std::string label = "Window") {
    QuotaWindow result;
    result.id = std::move(id);
    result.label = std::move(label);
    result.usedPercent = usedPercent;
    if (resetsInSeconds) result.resetsAt = currentAt.addingTimeInterval(*resetsInSeconds);
    result.windowMinutes = minutes;
    result.importance = importance;
    return result;
}

ProviderQuota provider(std::string id, std::vector<QuotaWindow> windows, std::string displayName = "Provider") {
    // The provider is built as multi-window with the optional constructor arguments absent, then
    // given its windows in the caller's order.
    ProviderQuota result(std::move(id), std::move(displayName), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         {}, QuotaProviderStrategy::multiWindow, std::nullopt, std::nullopt);
    result.windows = std::move(windows); // stored order, as decoding keeps it
    return result;
}

QuotaSnapshot snapshot(platform::Date generatedAt, std::vector<ProviderQuota> providers,
                       std::optional<std::string> sourceID = "studio") {
    std::optional<QuotaSnapshotSource> source;
    // A nullopt sourceID leaves the snapshot with no source at all.
    if (sourceID) source = QuotaSnapshotSource{*sourceID, "Studio", "studio.local", "macOS"};
    QuotaSnapshot result(1, generatedAt, source, {});
    result.providers = std::move(providers);
    return result;
}

// One provider, one window: before at 80 % with a reset `earliness` seconds after the
// current snapshot; after at `usedAfter` with a reset a day later.
std::vector<QuotaRefreshEvent> detectOne(const std::string& providerID, std::optional<std::int64_t> minutes,
                                         double earliness, double usedBefore, double usedAfter) {
    const auto previous = snapshot(previousAt, {provider(providerID, {window("w", usedBefore, earliness, minutes)})});
    // The current reset lies 8 × 86400 s after currentAt, past every previous reset used with this
    // helper. That leaves earliness and the two used percents as the only variables.
    const auto current = snapshot(currentAt, {provider(providerID, {window("w", usedAfter, 86400.0 * 8, minutes)})});
    return QuotaRefreshEventDetector::windowEarlyRenewEvents(current, previous);
}

// Across the cases, earliness must strictly exceed 300 s for codex, 900 s for an ordinary short
// window, and 3600 s for an ordinary long one (10080 or 43200 minutes). Usage must also fall by at
// least 10 points and end at or below 5, or at or below 10 for an ordinary long window; a codex
// long window keeps the limit of 5. A NaN on either side never produces an event.
TEST(EarlyRenewDetection, Thresholds) {
    struct Case {
        const char* name;
        std::string providerID;
        std::optional<std::int64_t> minutes;
        double earliness;
        double before;
        double after;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"codex at exactly 300 s", "codex", 300, 300, 80, 0, false},
        {"codex at 300.5 s", "codex", 300, 300.5, 80, 0, true},
        {"ordinary short at exactly 900 s", "openai", 300, 900, 80, 0, false},
        {"ordinary short at 900.5 s", "openai", 300, 900.5, 80, 0, true},
        {"ordinary long at exactly 3600 s", "openai", 10080, 3600, 80, 0, false},
        {"ordinary long at 3601 s", "openai", 10080, 3601, 80, 0, true},
        {"drop of exactly 10 points", "claude", 300, 1000, 14.0, 4.0, true},
        {"drop of 9.5 points", "claude", 300, 1000, 14.0, 4.5, false},
        {"after exactly 5.0", "claude", 300, 1000, 80, 5.0, true},
        {"after 5.1", "claude", 300, 1000, 80, 5.1, false},
        {"ordinary long after 10.0", "openai", 10080, 4000, 80, 10.0, true},
        {"ordinary long after 10.1", "openai", 10080, 4000, 80, 10.1, false},
        {"codex long after 5.1", "codex", 10080, 4000, 80, 5.1, false},
        {"ordinary 30d is long", "openai", 43200, 4000, 80, 9.0, true},
        {"NaN after", "claude", 300, 1000, 80, std::nan(""), false},
        {"NaN before", "claude", 300, 1000, std::nan(""), 0, false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(detectOne(testCase.providerID, testCase.minutes, testCase.earliness, testCase.before, testCase.after)
                      .size(),
                  testCase.expected ? 1u : 0u)
            << testCase.name;
    }
}

// Severity bands: below 21600 s is warn, from 21600 s is high, and from 86400 s is critical.
// earlyBySeconds carries the earliness unchanged, including a half second.
TEST(EarlyRenewDetection, SeverityFromEarliness) {
    const std::vector<std::pair<double, QuotaRefreshEventSeverity>> cases = {
        {21599.5, QuotaRefreshEventSeverity::warn},
        {21600, QuotaRefreshEventSeverity::high},
        {86399.5, QuotaRefreshEventSeverity::high},
        {86400, QuotaRefreshEventSeverity::critical},
    };
    for (const auto& [earliness, severity] : cases) {
        const auto events = detectOne("claude", 10080, earliness, 80, 0);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].severity, severity) << earliness;
        EXPECT_EQ(events[0].earlyBySeconds, earliness);
    }
}

// An event needs both resets, and they must differ. The new reset must also lie strictly after the
// current snapshot: an offset of 0 equals currentAt and is rejected.
TEST(EarlyRenewDetection, ResetTimesMustBothExistDifferAndLieAhead) {
    const auto previousWith = [](std::optional<double> resetIn) {
        return snapshot(previousAt, {provider("claude", {window("w", 80, resetIn)})});
    };
    const auto currentWith = [](std::optional<double> resetIn) {
        return snapshot(currentAt, {provider("claude", {window("w", 0, resetIn)})});
    };
    using Detector = QuotaRefreshEventDetector;
    EXPECT_TRUE(Detector::windowEarlyRenewEvents(currentWith(18000), previousWith(std::nullopt)).empty());
    EXPECT_TRUE(Detector::windowEarlyRenewEvents(currentWith(std::nullopt), previousWith(3600)).empty());
    EXPECT_TRUE(Detector::windowEarlyRenewEvents(currentWith(3600), previousWith(3600)).empty());
    EXPECT_TRUE(Detector::windowEarlyRenewEvents(currentWith(0), previousWith(3600)).empty());
    // The new reset may come before the old one; they only have to differ.
    EXPECT_EQ(Detector::windowEarlyRenewEvents(currentWith(1), previousWith(3600)).size(), 1u);
}

TEST(EarlyRenewDetection, TheFullEventOfACodexWeeklyWindow) {
    // Usage falls from 90 to 2 with the previous reset 7200 s ahead, which gives warn. The
    // 10080-minute window is labelled "1w", gets the codex tag plus both long-window tags, and is
    // its own preferred next reset at its new reset time.
    const auto previous = snapshot(previousAt, {provider("codex", {window("weekly", 90, 7200, 10080)}, "Codex")});
    const auto current = snapshot(currentAt, {provider("codex", {window("weekly", 2, 604800, 10080)}, "Codex")});
    const auto events = QuotaRefreshEventDetector::windowEarlyRenewEvents(current, previous);
    ASSERT_EQ(events.size(), 1u);
    const QuotaRefreshEvent expected(QuotaRefreshEventKind::earlyRenew, QuotaRefreshEventScope::window, "studio",
                                     std::string("Studio"), "codex", "Codex", std::string("weekly"), std::string("1w"),
                                     {}, {}, previousAt, currentAt, currentAt, currentAt.addingTimeInterval(7200),
                                     currentAt.addingTimeInterval(604800), 90, 2, 7200, QuotaRefreshEventSeverity::warn,
                                     {"codex-special", "long-cycle", "weekly-anchor"}, std::string("weekly"),
                                     std::string("1w"), currentAt.addingTimeInterval(604800));
    EXPECT_EQ(events[0], expected);
}

// The event's source comes only from the current snapshot. The previous snapshot names "studio",
// yet the absent current source yields "unknown" and no source name.
TEST(EarlyRenewDetection, LabelsTagsAndSource) {
    // No length: the window's own label, no long-window tags.
    const auto previous =
        snapshot(previousAt, {provider("openai", {window("p", 80, 4000, std::nullopt, 0, "Primary")})});
    const auto current =
        snapshot(currentAt, {provider("openai", {window("p", 0, 9000, std::nullopt, 0, "Primary")})}, std::nullopt);
    const auto events = QuotaRefreshEventDetector::windowEarlyRenewEvents(current, previous);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].windowLabel, "Primary");
    EXPECT_EQ(events[0].preferredNextResetWindowLabel, "Primary");
    EXPECT_TRUE(events[0].tags.empty());
    EXPECT_EQ(events[0].sourceID, "unknown");
    EXPECT_FALSE(events[0].sourceName);

    // 43200 minutes gives the label "30d" and the tags long-cycle and weekly-anchor. An openai
    // provider adds no provider tag.
    const auto monthly = detectOne("openai", 43200, 4000, 80, 1);
    ASSERT_EQ(monthly.size(), 1u);
    EXPECT_EQ(monthly[0].windowLabel, "30d");
    EXPECT_EQ(monthly[0].tags, (std::vector<std::string>{"long-cycle", "weekly-anchor"}));
}

// Provider-specific tagging trims and lowercases " Claude " to claude. Pairing current with
// previous providers compares ids exactly, so "claude", "Claude" and " Claude" find no previous
// provider.
TEST(EarlyRenewDetection, ProviderKeyIsTrimmedAndLowercasedButMatchingIsExact) {
    const auto previous = snapshot(previousAt, {provider(" Claude ", {window("w", 80, 301)})});
    const auto current = snapshot(currentAt, {provider(" Claude ", {window("w", 5, 9000)})});
    const auto events = QuotaRefreshEventDetector::windowEarlyRenewEvents(current, previous);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].providerID, " Claude ");
    EXPECT_EQ(events[0].tags, (std::vector<std::string>{"claude-special"}));

    for (const std::string otherID : {"claude", "Claude", " Claude"}) {
        const auto unmatched = snapshot(currentAt, {provider(otherID, {window("w", 5, 9000)})});
        EXPECT_TRUE(QuotaRefreshEventDetector::windowEarlyRenewEvents(unmatched, previous).empty()) << otherID;
    }
    // A current snapshot with no providers yields no events.
    EXPECT_TRUE(QuotaRefreshEventDetector::windowEarlyRenewEvents(snapshot(currentAt, {}), previous).empty());
}

TEST(EarlyRenewDetection, WindowMatchingFallsBackToTheMostImportantPreviousWindow) {
    // Previous: two windows named "dup" (the first counts) and the most important one
    // "main" (importance 0, higher usage than the other importance-0 window).
    const auto previous = snapshot(previousAt, {provider("openai", {
                                                                       window("dup", 80, 5000),
                                                                       window("dup", 20, 5000),
                                                                       window("low", 60, 1000, 300, 0),
                                                                       window("main", 90, 7000, 300, 0),
                                                                   })});
    const auto current = snapshot(currentAt, {provider("openai", {
                                                                     window("dup", 1, 9000),
                                                                     window("new-a", 1, 9000),
                                                                     window("new-b", 1, 9000),
                                                                 })});
    const auto events = QuotaRefreshEventDetector::windowEarlyRenewEvents(current, previous);
    ASSERT_EQ(events.size(), 3u);
    // "new-a" and "new-b" have no previous window with the same id, so both pair with main. They
    // therefore report main's 90 % and its 7000 s reset offset as their earliness.
    for (const auto& event : events) {
        if (event.windowID == "dup") {
            EXPECT_EQ(event.fromUsedPercent, 80);
        } else {
            EXPECT_EQ(event.fromUsedPercent, 90) << *event.windowID;
            EXPECT_EQ(event.earlyBySeconds, 7000);
        }
    }
    // A previous provider without windows gives nothing.
    const auto empty = snapshot(previousAt, {provider("openai", {})});
    EXPECT_TRUE(QuotaRefreshEventDetector::windowEarlyRenewEvents(current, empty).empty());
}

// Events sort by provider id and then window id, independent of snapshot order. So alpha's z comes
// before zeta's a and b, even though zeta is listed first.
TEST(EarlyRenewDetection, OrderedByIdentifierAndIndependentOfSnapshotOrder) {
    const auto previous = snapshot(previousAt, {provider("zeta", {window("b", 80, 4000), window("a", 80, 4000)}),
                                                provider("alpha", {window("z", 80, 4000)})});
    // The current snapshot is older than the previous one: only its own time counts.
    const platform::Date older = previousAt.addingTimeInterval(-86400);
    auto current = snapshot(currentAt, {provider("zeta", {window("b", 0, 9000), window("a", 0, 9000)}),
                                        provider("alpha", {window("z", 0, 9000)})});
    current.generatedAt = older;
    const auto events = QuotaRefreshEventDetector::windowEarlyRenewEvents(current, previous);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].windowID, "z");
    EXPECT_EQ(events[1].windowID, "a");
    EXPECT_EQ(events[2].windowID, "b");
    EXPECT_EQ(events[0].eventAt, older);
    // The previous reset is currentAt + 4000, and generatedAt is previousAt − 86400 = currentAt −
    // 3600 − 86400. Their difference is 4000 + 86400 + 3600.
    EXPECT_EQ(events[0].earlyBySeconds, 4000 + 86400 + 3600);
}

// ---- Provider recoveries ----------------------------------------------------------------

QuotaRefreshEvent renewal(std::string windowID, std::optional<std::string> label, double resetIn,
                          std::string providerID = "claude", std::string sourceID = "studio",
                          platform::Date snapshotAt = currentAt) {
    // Builds an early-renew window event stamped at snapshotAt: previous reset one hour later, new
    // reset resetIn seconds later, usage 80 → 2, 3600 s early, warn, no tags, and the label used
    // as both window label and preferred label.
    return QuotaRefreshEvent(QuotaRefreshEventKind::earlyRenew, QuotaRefreshEventScope::window, std::move(sourceID),
                             std::string("Studio"), std::move(providerID), "Claude", std::move(windowID), label, {}, {},
                             previousAt, snapshotAt, snapshotAt, snapshotAt.addingTimeInterval(3600),
                             snapshotAt.addingTimeInterval(resetIn), 80, 2, 3600, QuotaRefreshEventSeverity::warn, {},
                             std::nullopt, label, snapshotAt.addingTimeInterval(resetIn));
}

// Renewals are grouped by provider, source and the whole second of eventAt, and a group needs at
// least two. A single event, or events split across groups, yields nothing.
TEST(ProviderRecovery, NeedsTwoRenewalsOfOneGroup) {
    using Detector = QuotaRefreshEventDetector;
    EXPECT_TRUE(Detector::providerRecoveryEvents({}).empty());
    EXPECT_TRUE(Detector::providerRecoveryEvents({renewal("five_hour", "5h", 18000)}).empty());
    // Different providers, sources or whole seconds: separate groups.
    EXPECT_TRUE(Detector::providerRecoveryEvents({renewal("a", "5h", 1), renewal("b", "5h", 1, "codex")}).empty());
    EXPECT_TRUE(
        Detector::providerRecoveryEvents({renewal("a", "5h", 1), renewal("b", "5h", 1, "claude", "other")}).empty());
    EXPECT_TRUE(Detector::providerRecoveryEvents(
                    {renewal("a", "5h", 1), renewal("b", "5h", 1, "claude", "studio", currentAt.addingTimeInterval(1))})
                    .empty());
    // 08:00:00.1 and 08:00:00.4 share a second.
    EXPECT_EQ(
        Detector::providerRecoveryEvents({renewal("a", "5h", 1, "claude", "studio", currentAt.addingTimeInterval(0.1)),
                                          renewal("b", "5h", 1, "claude", "studio", currentAt.addingTimeInterval(0.4))})
            .size(),
        1u);
}

// The weekly event supplies the merged reset dates and the preferred window. The 95 % start comes
// from the 5h event, the 1 % end and 90000 s earliness from the weekly one, and the severity from
// the critical one. The tags are the sorted union of both plus provider-recovery.
TEST(ProviderRecovery, FiveHourAndWeeklyMergeWithTheWeeklyPreferred) {
    QuotaRefreshEvent shortWindow = renewal("seven_day", "5h", 18000);
    shortWindow.windowID = "seven_day"; // ids sort apart from labels
    QuotaRefreshEvent weekly = renewal("five_hour", "1w", 604800);
    weekly.previousResetAt = currentAt.addingTimeInterval(7200);
    shortWindow.severity = QuotaRefreshEventSeverity::critical;
    shortWindow.fromUsedPercent = 95;
    weekly.toUsedPercent = 1;
    weekly.earlyBySeconds = 90000;
    shortWindow.tags = {"claude-special"};
    weekly.tags = {"claude-special", "long-cycle", "weekly-anchor"};

    const auto recoveries = QuotaRefreshEventDetector::providerRecoveryEvents({shortWindow, weekly});
    ASSERT_EQ(recoveries.size(), 1u);
    const QuotaRefreshEvent& recovery = recoveries[0];
    EXPECT_EQ(recovery.kind, QuotaRefreshEventKind::providerRecovery);
    EXPECT_EQ(recovery.scope, QuotaRefreshEventScope::provider);
    EXPECT_FALSE(recovery.windowID);
    EXPECT_FALSE(recovery.windowLabel);
    // Ids are sorted by id, while labels follow window length: 5h (300 minutes) comes before 1w
    // (10080 minutes).
    EXPECT_EQ(recovery.recoveredWindowIDs, (std::vector<std::string>{"five_hour", "seven_day"}));
    EXPECT_EQ(recovery.recoveredWindowLabels, (std::vector<std::string>{"5h", "1w"}));
    EXPECT_EQ(recovery.preferredNextResetWindowID, "five_hour");
    EXPECT_EQ(recovery.preferredNextResetWindowLabel, "1w");
    EXPECT_EQ(recovery.preferredNextResetAt, weekly.newResetAt);
    EXPECT_EQ(recovery.newResetAt, weekly.newResetAt);
    EXPECT_EQ(recovery.previousResetAt, weekly.previousResetAt);
    EXPECT_EQ(recovery.fromUsedPercent, 95);
    EXPECT_EQ(recovery.toUsedPercent, 1);
    EXPECT_EQ(recovery.earlyBySeconds, 90000);
    EXPECT_EQ(recovery.severity, QuotaRefreshEventSeverity::critical);
    EXPECT_EQ(recovery.tags,
              (std::vector<std::string>{"claude-special", "long-cycle", "provider-recovery", "weekly-anchor"}));
    EXPECT_EQ(recovery.eventAt, currentAt);
    EXPECT_EQ(recovery.sourceName, "Studio");
}

// Preference rank puts a label worth 10080 minutes first. Next come 30d and labels that are
// unparsed or absent, then shorter windows, longest first. Ties go to the sooner new reset, then
// to the smaller id.
TEST(ProviderRecovery, PreferredResetOrder) {
    struct Case {
        const char* name;
        std::vector<QuotaRefreshEvent> group;
        std::string preferredWindowID;
    };
    const std::vector<Case> cases = {
        {"1w before 30d", {renewal("m", "30d", 10), renewal("w", "1w", 20)}, "w"},
        {"30d before 5h", {renewal("h", "5h", 10), renewal("m", "30d", 20)}, "m"},
        {"own label 7d reads as a week", {renewal("m", "30d", 10), renewal("s", " 7D ", 20)}, "s"},
        {"longest short window first", {renewal("h", "5h", 10), renewal("d", "2d", 20)}, "d"},
        {"equal rank: sooner reset", {renewal("b", "5h", 10), renewal("a", "300m", 20)}, "b"},
        {"equal reset: smaller id", {renewal("b", "5h", 10), renewal("a", "5h", 10)}, "a"},
        {"Primary and h share rank 1 with 30d", {renewal("x", "Primary", 30), renewal("y", "h", 20)}, "y"},
        {"absent label is rank 1", {renewal("h", "5h", 10), renewal("n", std::nullopt, 20)}, "n"},
    };
    for (const auto& testCase : cases) {
        const auto recoveries = QuotaRefreshEventDetector::providerRecoveryEvents(testCase.group);
        ASSERT_EQ(recoveries.size(), 1u) << testCase.name;
        EXPECT_EQ(recoveries[0].preferredNextResetWindowID, testCase.preferredWindowID) << testCase.name;
    }
}

// The weekly window stays preferred even without its new reset. The preferred date and the merged
// newResetAt are then absent rather than taken from the 5h event.
TEST(ProviderRecovery, WithoutNewResetThePreferredDatesAreAbsent) {
    QuotaRefreshEvent first = renewal("a", "1w", 10);
    first.newResetAt.reset();
    const auto recoveries = QuotaRefreshEventDetector::providerRecoveryEvents({first, renewal("b", "5h", 5)});
    ASSERT_EQ(recoveries.size(), 1u);
    EXPECT_EQ(recoveries[0].preferredNextResetWindowID, "a");
    EXPECT_FALSE(recoveries[0].newResetAt);
    EXPECT_FALSE(recoveries[0].preferredNextResetAt);
    // The suffix is eventAt's timestamp in lowercase with '-' and ':' written as '_'.
    EXPECT_TRUE(recoveries[0].envelopeID().ends_with(".2025_03_01t08_00_00z")); // from eventAt
}

// Recoveries order by eventAt and then provider id, so alpha comes first. In the zeta group the
// absent label is dropped, labels order by minutes (1d, 30d, then the unparsed Primary), and ids
// sort lexicographically.
TEST(ProviderRecovery, LabelOrderAndOutputOrder) {
    const auto recoveries = QuotaRefreshEventDetector::providerRecoveryEvents({
        renewal("m", "30d", 1, "zeta"),
        renewal("x", std::nullopt, 1, "zeta"),
        renewal("d", "1d", 1, "zeta"),
        renewal("b", "Primary", 1, "zeta"),
        renewal("a", "5h", 1, "alpha"),
        renewal("c", "5h", 1, "alpha"),
    });
    ASSERT_EQ(recoveries.size(), 2u);
    EXPECT_EQ(recoveries[0].providerID, "alpha");
    EXPECT_EQ(recoveries[1].recoveredWindowLabels, (std::vector<std::string>{"1d", "30d", "Primary"}));
    EXPECT_EQ(recoveries[1].recoveredWindowIDs, (std::vector<std::string>{"b", "d", "m", "x"}));

    // Equal eventAt and providerID (two sources): input order of the groups.
    const auto twoSources = QuotaRefreshEventDetector::providerRecoveryEvents({
        renewal("a", "5h", 1, "claude", "zz"),
        renewal("a", "5h", 1, "claude", "aa"),
        renewal("b", "5h", 1, "claude", "zz"),
        renewal("b", "5h", 1, "claude", "aa"),
    });
    ASSERT_EQ(twoSources.size(), 2u);
    // The "zz" group appears first in the input, so it stays first.
    EXPECT_EQ(twoSources[0].sourceID, "zz");
    EXPECT_EQ(twoSources[1].sourceID, "aa");
}

// windowMinutes trims whitespace and accepts one optional sign, digits and a case-insensitive m,
// h, d or w. An absent label gives the int64 maximum. An unparsable label (double sign, decimal,
// inner space, empty, bare unit or digits that overflow) gives maximum − 1. A product that
// overflows saturates at the maximum or the minimum.
TEST(ProviderRecovery, WindowMinutesFromLabels) {
    constexpr std::int64_t maximum = std::numeric_limits<std::int64_t>::max();
    const std::vector<std::pair<std::optional<std::string>, std::int64_t>> cases = {
        {std::nullopt, maximum},
        {"5h", 300},
        {"1w", 10080},
        {"30d", 43200},
        {"90m", 90},
        {"+5h", 300},
        {"-2d", -2880},
        {" 7D\n", 10080},
        {"Primary", maximum - 1},
        {"h", maximum - 1},
        {"+h", maximum - 1},
        {"+-5h", maximum - 1},
        {"5.5h", maximum - 1},
        {"5 h", maximum - 1},
        {"", maximum - 1},
        {"99999999999999999999m", maximum - 1},
        {"9223372036854775807w", maximum},
        {"-9223372036854775807w", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& [label, minutes] : cases) {
        EXPECT_EQ(QuotaRefreshEventDetector::windowMinutes(label), minutes) << label.value_or("<absent>");
    }
}

}  // namespace quota_refresh_event_detector_tests
} // namespace brinkvault
