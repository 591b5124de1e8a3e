/*
 * Tests how observation counters kept in an app group's user defaults suite come back as records
 * and a report. The builder takes base keys from the suite's index, or scans the keys of a suite
 * it was handed when no index names any, and splits each key into a component and an action. It
 * then reads that pair's counters, and values of the wrong kind read as zero. The report sorts the
 * records, totals them and prints one line per record. It also offers views filtered by component
 * or action, and a session-import summary with rates. Each fixture test gets a temporary home, the
 * GMT time zone and the suite for `group`.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/QuotaSyncObservationJSONLWriter.h"
#include "core/QuotaSyncObservationReport.h"
#include "core/QuotaSyncObservationReportBuilder.h"
#include "core/SyncObservationRecorder.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/UserDefaults.h"
#include "support/TemporaryHome.h"

namespace sync_observation_report_tests {

using namespace brinkvault;
using platform::Date;
using platform::PropertyListValue;
using platform::UserDefaults;

// 2025-03-04T05:06:07Z
const Date observedAt = Date::fromTimeIntervalSince1970(1741064767);
// Shared by `configuration()` and the fixture's suite, so a builder that finds its own suite reads
// the one the test wrote.
const std::string group = "group.test.report";

QuotaSyncConfiguration configuration() {
    QuotaSyncConfiguration result;
    result.appGroupID = group;
    return result;
}

// Sets only component, action and count and leaves every other field at its default, so an
// equality check only spells out what a test changed.
QuotaSyncObservationRecord record(std::string component, std::string action, std::int64_t count = 0) {
    QuotaSyncObservationRecord result;
    result.component = std::move(component);
    result.action = std::move(action);
    result.count = count;
    return result;
}

// Reduces records to "component.action" texts in their order, so one comparison checks both
// membership and ordering.
std::vector<std::string> pairs(const std::vector<QuotaSyncObservationRecord>& records) {
    std::vector<std::string> result;
    for (const auto& entry : records) result.push_back(entry.component + "." + entry.action);
    return result;
}

class SyncObservationReportTest : public ::testing::Test {
protected:
    // Only an injected builder gets the fixture's suite. The other gets nullptr and must find the
    // suite from the configuration's appGroupID, and the first test shows that such a builder
    // never scans keys.
    QuotaSyncObservationReportBuilder builder(bool injected) {
        return QuotaSyncObservationReportBuilder{configuration(), injected ? suite : nullptr};
    }

    testsupport::TemporaryHome home;
    // Summary lines print short timestamps in the current time zone, so the zone is pinned for the
    // fixture's expected texts.
    platform::ScopedLocaleOverride locale{platform::LocaleOverride{{}, std::string("GMT"), {}}};
    // Declared after `home`, and members are built in declaration order, so the suite is created
    // inside the temporary home.
    std::shared_ptr<UserDefaults> suite = UserDefaults::suite(group);
};

// The suite holds two pairs' counters, a last_caller text, a probe key left by a failed write
// probe and an unrelated key. Only the two pairs become records.
TEST_F(SyncObservationReportTest, OnlyAnInjectedSuiteIsScannedWhenThereIsNoIndex) {
    suite->setValues({
        {"quota.sync.observation.snapshot_kvs.push.count", PropertyListValue(3)},
        {"quota.sync.observation.preferences_kvs.load.count", PropertyListValue(1)},
        {"quota.sync.observation.preferences_kvs.load.last_caller", PropertyListValue("load()")},
        {"quota.sync.observation..__write_probe", PropertyListValue("left by a failed probe")},
        {"unrelated.count", PropertyListValue(9)},
    });
    // There is no index key at all, and a builder without an injected suite finds nothing even
    // though counter keys exist.
    EXPECT_TRUE(builder(false).build().records().empty());
    suite->set(PropertyListValue(platform::PropertyListArray{}), "quota.sync.observation.index");
    // An empty index array still yields no records for the non-injected builder.
    EXPECT_TRUE(builder(false).build().records().empty());

    // The injected builder scans despite the empty index, because an index that names no keys does
    // not stop a scan.
    const auto scanned = builder(true).loadRecords();
    // Scanned records come back sorted by name. The last_caller key joins preferences_kvs.load
    // instead of forming a record of its own, and neither the probe key nor unrelated.count yields
    // one.
    EXPECT_EQ(pairs(scanned), (std::vector<std::string>{"preferences_kvs.load", "snapshot_kvs.push"}));
    EXPECT_EQ(scanned[0].lastCaller, "load()");
    EXPECT_EQ(scanned[1].count, 3);
}

// With an index, both builders return exactly the indexed pairs in index order. "nodot" has no dot
// after the prefix and is dropped, and c.z has counters but is not indexed, so it is ignored even
// by the scanning builder.
TEST_F(SyncObservationReportTest, TheIndexNamesTheRecordsInItsOrder) {
    suite->setValues({
        {"quota.sync.observation.index",
         PropertyListValue(platform::PropertyListArray{"quota.sync.observation.b.y", "quota.sync.observation.a.x",
                                                       "quota.sync.observation.nodot"})},
        {"quota.sync.observation.c.z.count", PropertyListValue(5)},
    });
    EXPECT_EQ(pairs(builder(false).loadRecords()), (std::vector<std::string>{"b.y", "a.x"}));
    EXPECT_EQ(pairs(builder(true).loadRecords()), (std::vector<std::string>{"b.y", "a.x"}));
}

// The builder drops the prefix by its length and splits the rest at the last dot. For example,
// "a.b.c" becomes component "a.b" and action "c". A rest with no dot, including an empty one,
// gives no record, and "." alone gives two empty strings.
TEST_F(SyncObservationReportTest, BaseKeysSplitAtTheLastDot) {
    struct Case {
        std::string baseKey;
        std::optional<std::pair<std::string, std::string>> pair;
    };
    const std::vector<Case> cases{
        {"quota.sync.observation.a.b.c", std::pair<std::string, std::string>{"a.b", "c"}},
        {"quota.sync.observation.abc", std::nullopt},
        {"quota.sync.observation.", std::nullopt},
        {"quota.sync.observation..", std::pair<std::string, std::string>{"", ""}},
        {"quota.sync.observation.snapshot_kvs.push_skip",
         std::pair<std::string, std::string>{"snapshot_kvs", "push_skip"}},
        // The prefix is dropped by length, whatever it says.
        {"QUOTA.SYNC.OBSERVATION.x.y", std::pair<std::string, std::string>{"x", "y"}},
        // Counted in characters: the accented "é" is one.
        {"quota.sync.observatioé.x.y", std::pair<std::string, std::string>{"x", "y"}},
    };
    for (const auto& testCase : cases) {
        // The static `record` parses one base key and reads its counters from the given suite; a
        // key it cannot split gives an empty optional.
        const auto parsed = QuotaSyncObservationReportBuilder::record(testCase.baseKey, *suite);
        ASSERT_EQ(parsed.has_value(), testCase.pair.has_value()) << testCase.baseKey;
        if (parsed) {
            EXPECT_EQ(parsed->component, testCase.pair->first) << testCase.baseKey;
            EXPECT_EQ(parsed->action, testCase.pair->second) << testCase.baseKey;
        }
    }
}

// An indexed key with no counters at all still gives a record, with every field at its default.
TEST_F(SyncObservationReportTest, AnIndexedKeyWithoutCountersIsAnEmptyRecord) {
    suite->set(PropertyListValue(platform::PropertyListArray{"quota.sync.observation.x.y"}),
               "quota.sync.observation.index");
    const auto report = builder(false).build();
    ASSERT_EQ(report.records().size(), 1u);
    EXPECT_EQ(report.records()[0], record("x", "y"));
    // Unset fields print nothing, so the line is just the name and count=0. A limit of 5 above the
    // record count returns all lines.
    EXPECT_EQ(report.summaryLines(5), std::vector<std::string>{"x.y count=0"});
}

// Counter values of the wrong kind, meaning data for count and texts for last_bytes and
// last_observed_at, each read as zero.
TEST_F(SyncObservationReportTest, ValuesOfTheWrongKindReadAsZero) {
    suite->setValues({
        {"quota.sync.observation.x.y.count", PropertyListValue(platform::Data{1})},
        {"quota.sync.observation.x.y.last_bytes", PropertyListValue("many")},
        {"quota.sync.observation.x.y.last_observed_at", PropertyListValue("then")},
    });
    const auto records = builder(true).loadRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].count, 0);
    EXPECT_EQ(records[0].lastBytes, 0);
    // A wrongly typed timestamp becomes time zero rather than an absent value.
    EXPECT_EQ(records[0].lastObservedAt, Date::fromTimeIntervalSince1970(0));
}

TEST_F(SyncObservationReportTest, RecordedCountersComeBackAsRecords) {
    // The probe is reset so the first call probes the suite afresh, and the test writer takes the
    // JSON lines. Both are undone afterwards so later tests start clean.
    SyncObservationTesting::resetWriteProbe();
    const auto writer = std::make_unique<QuotaSyncObservationJSONLWriter>();
    SyncObservationTesting::setWriter(writer.get());
    // First call: 300 bytes, 2 units, sent 2 s before observedAt, 15 ms latency and one detail.
    recordSyncObservation(configuration(), "snapshot_kvs", "push", "push()", 300, 2, observedAt,
                          observedAt.addingTimeInterval(-2), 15, {{"key", "quota_snapshot_v1"}});
    // Second call, one second later: 100 bytes, with no units, no sent time and no latency.
    recordSyncObservation(configuration(), "snapshot_kvs", "push", "push()", 100, {}, observedAt.addingTimeInterval(1));
    SyncObservationTesting::setWriter(nullptr);
    SyncObservationTesting::resetWriteProbe();

    const auto report = builder(false).build();
    const auto pushed = report.record("snapshot_kvs", "push");
    ASSERT_TRUE(pushed);
    // count 2 and bytes 300+100=400. The units stay at the first call's 2, because the second call
    // gave none. Latency has one sample of 15, because only the first call had one.
    QuotaSyncObservationRecord expected = record("snapshot_kvs", "push", 2);
    expected.lastCaller = "push()";
    expected.lastBytes = 100;
    expected.bytesTotal = 400;
    expected.lastUnits = 2;
    expected.unitsTotal = 2;
    expected.firstObservedAt = observedAt;
    expected.lastObservedAt = observedAt.addingTimeInterval(1);
    expected.lastSentAt = observedAt.addingTimeInterval(-2);
    expected.lastLatencyMilliseconds = 15;
    expected.latencyTotalMilliseconds = 15;
    expected.latencySampleCount = 1;
    // The stored detail comes from the last call only, so the first call's "key" detail is gone
    // and only the generated observed_at remains.
    expected.lastDetail = "observed_at=2025-03-04T05:06:08.000Z";
    EXPECT_EQ(*pushed, expected);
    // Equal records must hash equally.
    EXPECT_EQ(std::hash<QuotaSyncObservationRecord>{}(*pushed), std::hash<QuotaSyncObservationRecord>{}(expected));
    // The averages are 400/2=200 bytes, 2/2=1 unit and 15/1=15 ms. last_seen and sent_at are
    // lastObservedAt and lastSentAt in short form, and the caller and detail come last.
    EXPECT_EQ(report.summaryLines(1),
              std::vector<std::string>{"snapshot_kvs.push count=2 last_bytes=100 bytes_total=400 avg_bytes=200 "
                                       "last_units=2 units_total=2 avg_units=1 last_seen=03-04 05:06:08 "
                                       "sent_at=03-04 05:06:05 last_latency_ms=15 avg_latency_ms=15 caller=push() "
                                       "observed_at=2025-03-04T05:06:08.000Z"});
}

// Sorting goes by most recent lastObservedAt first, with unseen records last. Ties go to the
// higher count, then the higher bytesTotal, then the name in ascending order. old.a has count 100
// but sorts after the tie group, because recency decides first.
TEST(SyncObservationReportOrderTests, LaterSightingsComeFirstThenCountsBytesAndNames) {
    auto seen = [](std::string component, std::string action, std::optional<double> secondsAgo, std::int64_t count,
                   std::int64_t bytes) {
        QuotaSyncObservationRecord entry = record(std::move(component), std::move(action), count);
        if (secondsAgo) entry.lastObservedAt = observedAt.addingTimeInterval(-*secondsAgo);
        entry.bytesTotal = bytes;
        return entry;
    };
    const QuotaSyncObservationReport report(configuration(), {
                                                                 seen("never", "small", std::nullopt, 1, 0),
                                                                 seen("never", "large", std::nullopt, 9, 0),
                                                                 seen("old", "a", 60, 100, 0),
                                                                 seen("new", "a", 1, 1, 0),
                                                                 seen("tie", "b", 30, 2, 10),
                                                                 seen("tie", "a", 30, 2, 10),
                                                                 seen("tie", "bytes", 30, 2, 50),
                                                                 seen("tie", "count", 30, 3, 0),
                                                             });
    EXPECT_EQ(pairs(report.records()), (std::vector<std::string>{"new.a", "tie.count", "tie.bytes", "tie.a", "tie.b",
                                                                  "old.a", "never.large", "never.small"}));
    // Totals sum every record, 1+9+100+1+2+2+2+3=120 for counts and 10+10+50=70 for bytes,
    // whatever the order.
    EXPECT_EQ(report.totalCount(), 120);
    EXPECT_EQ(report.totalBytes(), 70);
}

// Each optional part of a line prints only when its field is set, and averages print only when
// they can be computed.
TEST(SyncObservationReportLineTests, PartsAppearOnlyWhenTheyApply) {
    struct Case {
        const char* name;
        QuotaSyncObservationRecord entry;
        std::string expected;
    };
    // Each case starts from c.a with count 2 and changes a single field.
    auto with = [](auto change) {
        QuotaSyncObservationRecord entry = record("c", "a", 2);
        change(entry);
        return entry;
    };
    const std::vector<Case> cases{
        {"an average of exactly 2.5 prints 3", with([](auto& entry) { entry.bytesTotal = 5; }),
         "c.a count=2 bytes_total=5 avg_bytes=3"},
        {"no average without a count", with([](auto& entry) {
             entry.count = 0;
             entry.bytesTotal = 5;
         }),
         "c.a count=0 bytes_total=5"},
        {"zero totals print nothing", with([](auto& entry) {
             entry.lastBytes = 0;
             entry.lastUnits = 0;
         }),
         "c.a count=2 last_bytes=0 last_units=0"},
        {"latency average needs samples and a total", with([](auto& entry) {
             entry.lastLatencyMilliseconds = 7;
             entry.latencyTotalMilliseconds = 7;
             entry.latencySampleCount = 2;
         }),
         "c.a count=2 last_latency_ms=7 avg_latency_ms=4"},
        {"an empty caller is shown, an empty detail is not", with([](auto& entry) {
             entry.lastCaller = "";
             entry.lastDetail = "";
         }),
         "c.a count=2 caller="},
    };
    // `line` is static and formats one record without a report.
    for (const auto& testCase : cases) EXPECT_EQ(QuotaSyncObservationReport::line(testCase.entry), testCase.expected)
        << testCase.name;
}

// Tokyo is nine hours ahead of GMT, so observedAt's 05:06:07 prints as 14:06:07 under this
// override.
TEST(SyncObservationReportLineTests, ShortTimestampsUseTheCurrentTimeZone) {
    const platform::ScopedLocaleOverride tokyo{platform::LocaleOverride{{}, std::string("Asia/Tokyo"), {}}};
    EXPECT_EQ(QuotaSyncObservationReport::shortTimestamp(observedAt), "03-04 14:06:07");
}

// The rates are multiplied by 100 and rounded half away from zero: 0.125 becomes 12.5 and prints
// 13%, 0.005 becomes 0.5 and prints 1%, and 2/3 becomes 66.67 and prints 67%.
TEST(SyncObservationReportLineTests, PercentagesRoundHalvesAwayFromZero) {
    const std::vector<std::pair<double, std::string>> cases{
        {0.125, "13%"}, {0.0, "0%"}, {1.0, "100%"}, {0.005, "1%"}, {2.0 / 3.0, "67%"}};
    for (const auto& [rate, expected] : cases) EXPECT_EQ(QuotaSyncObservationReport::percentString(rate), expected);
}

// None of these records has a sighting time, so the report orders them by count. Each view keeps
// that order, which is why hot_fallback_used (9) comes before push (8).
TEST(SyncObservationReportViewTests, ViewsSelectByComponentAndAction) {
    const QuotaSyncObservationReport report(configuration(), {
                                                                 record("cloudkit_pairing", "hot_fallback_used", 9),
                                                                 record("cloudkit_pairing", "push", 8),
                                                                 record("snapshot_kvs", "push_skip", 7),
                                                                 record("snapshot_kvs_ns", "push", 6),
                                                                 record("preferences_kvs", "SKIP", 5),
                                                                 record("session_import", "checkpoint_hit", 4),
                                                                 record("session_import", "parse_full", 3),
                                                             });
    // push_skip counts as a no-op but "SKIP" in capitals does not.
    EXPECT_EQ(pairs(report.noOpRecords()), std::vector<std::string>{"snapshot_kvs.push_skip"});
    EXPECT_EQ(pairs(report.hotFallbackRecords()), std::vector<std::string>{"cloudkit_pairing.hot_fallback_used"});
    EXPECT_EQ(pairs(report.cloudKitPairingRecords()),
              (std::vector<std::string>{"cloudkit_pairing.hot_fallback_used", "cloudkit_pairing.push"}));
    // Components match exactly: snapshot_kvs_ns is not part of the snapshot_kvs view.
    EXPECT_EQ(pairs(report.snapshotKVSRecords()), std::vector<std::string>{"snapshot_kvs.push_skip"});
    EXPECT_EQ(pairs(report.preferencesKVSRecords()), std::vector<std::string>{"preferences_kvs.SKIP"});
    EXPECT_EQ(pairs(report.sessionImportRecords()),
              (std::vector<std::string>{"session_import.checkpoint_hit", "session_import.parse_full"}));
    EXPECT_TRUE(report.sessionCatalogKVSRecords().empty());
    EXPECT_TRUE(report.transcriptEnvelopeKVSRecords().empty());
    // Looking up a record needs the exact pair, and snapshot_kvs has push_skip but no push.
    EXPECT_FALSE(report.record("snapshot_kvs", "push"));

    // A limit of zero gives no lines, and a limit above the record count gives all seven.
    EXPECT_TRUE(report.summaryLines(0).empty());
    EXPECT_EQ(report.summaryLines(100).size(), 7u);
    // A report without session_import records has no session-import summary.
    EXPECT_FALSE(QuotaSyncObservationReport(configuration(), {}).sessionImportSummary());
}

TEST(SyncObservationReportViewTests, SessionImportLinesGroupTheFiveKindsAndTheirRates) {
    auto imported = [](std::string action, std::int64_t count, std::int64_t units, std::optional<std::int64_t> latency,
                       std::optional<double> secondsAgo, std::optional<std::string> detail) {
        QuotaSyncObservationRecord entry = record("session_import", std::move(action), count);
        entry.unitsTotal = units;
        entry.lastLatencyMilliseconds = latency;
        if (secondsAgo) entry.lastObservedAt = observedAt.addingTimeInterval(-*secondsAgo);
        entry.lastDetail = std::move(detail);
        return entry;
    };
    // This test has no fixture, so it pins GMT itself for last_seen.
    const platform::ScopedLocaleOverride gmt{platform::LocaleOverride{{}, std::string("GMT"), {}}};
    const QuotaSyncObservationReport report(configuration(), {
                                                                 imported("incremental_merge", 3, 9, 40, 5, "files=3"),
                                                                 imported("incremental_fallback_full_parse", 1, 0,
                                                                          std::nullopt, std::nullopt, std::nullopt),
                                                                 imported("checkpoint_hit", 0, 0, std::nullopt,
                                                                          std::nullopt, ""),
                                                             });
    // The five kinds always print in this fixed order, even with count 0. incremental_merge shows
    // 9/3=3 units on average, last seen 5 s before observedAt, and its detail "files=3". The empty
    // detail of checkpoint_hit prints nothing. The rates divide by merge+fallback+full=3+1+0=4,
    // giving 75%, 25% and 0%.
    EXPECT_EQ(report.sessionImportSummaryLines(),
              (std::vector<std::string>{
                  "- checkpoint_hit count=0",
                  "- checkpoint_miss count=0",
                  "- incremental_merge count=3 units_total=9 avg_units=3 last_seen=03-04 05:06:02 "
                  "max_latency_ms=40 files=3",
                  "- incremental_fallback_full_parse count=1",
                  "- parse_full count=0",
                  "- incremental_efficiency merge_rate=75% fallback_rate=25% full_rate=0%",
              }));
    const auto summary = report.sessionImportSummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->incrementalAttemptCount(), 4);
    EXPECT_EQ(summary->totalUnits(), 9);
    // allRecords holds only the three records present, not the five kinds.
    EXPECT_EQ(summary->allRecords().size(), 3u);

    const QuotaSyncObservationReport oneInEight(configuration(), {
                                                                     record("session_import", "incremental_merge", 1),
                                                                     record("session_import", "parse_full", 7),
                                                                 });
    // The denominator is 1+7=8, so merge is 12.5% and prints 13%, and full is 87.5% and prints
    // 88%.
    EXPECT_EQ(oneInEight.sessionImportSummaryLines().back(),
              "- incremental_efficiency merge_rate=13% fallback_rate=0% full_rate=88%");

    // An action outside the five kinds adds nothing. With no attempts, the efficiency line is left
    // out rather than dividing by zero.
    const QuotaSyncObservationReport otherActions(configuration(), {record("session_import", "content_diff", 4)});
    EXPECT_EQ(otherActions.sessionImportSummaryLines(),
              (std::vector<std::string>{"- checkpoint_hit count=0", "- checkpoint_miss count=0",
                                        "- incremental_merge count=0", "- incremental_fallback_full_parse count=0",
                                        "- parse_full count=0"}));
}

// Averages are empty while their total is zero. Otherwise they divide by count, or by sample count
// for latency: 10/4=2.5, 2/4=0.5 and 9/2=4.5.
TEST(SyncObservationReportViewTests, AveragesOfARecord) {
    QuotaSyncObservationRecord entry = record("c", "a", 4);
    EXPECT_FALSE(entry.averageBytes());
    entry.bytesTotal = 10;
    entry.unitsTotal = 2;
    EXPECT_EQ(entry.averageBytes(), 2.5);
    EXPECT_EQ(entry.averageUnits(), 0.5);
    EXPECT_FALSE(entry.averageLatencyMilliseconds());
    entry.latencyTotalMilliseconds = 9;
    entry.latencySampleCount = 2;
    EXPECT_EQ(entry.averageLatencyMilliseconds(), 4.5);
}

}  // namespace sync_observation_report_tests
