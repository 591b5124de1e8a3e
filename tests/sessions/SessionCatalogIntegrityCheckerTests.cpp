/*
 * Tests for QuotaSessionCatalogIntegrityChecker, which counts descriptors, message rows and
 * message sessions in a catalog store, finds message sessions with no matching descriptor, and
 * sends its findings through an observation callback. The fixture builds each checker with a
 * callback that appends every event to events, and installs a SteppingClock first, so each clock
 * reading, and with it every event time and elapsed milliseconds value, is known in advance. The
 * report event is stamped one reading after the census and an anomaly event the reading after
 * that. Further tests cover a store that cannot open, a checker that opens its own store, the
 * once-a-day rule of runIfNeeded and Report equality.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Text.h"
#include "sessions/QuotaSessionCatalogIntegrityChecker.h"
#include "support/TemporaryHome.h"
#include "tests/persistence/PersistenceTestSupport.h"
#include "tests/sessions/SessionTestSupport.h"

namespace session_catalog_integrity_checker_tests {

using namespace brinkvault;
using namespace brinkvault::testsupport;
using platform::Date;
using Report = QuotaSessionCatalogIntegrityChecker::Report;

// Holds one callback invocation field by field, so whole events can be compared with a single
// EXPECT_EQ.
struct RecordedEvent {
    std::string appGroupID;
    std::string component;
    std::string action;
    std::string caller;
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> units;
    Date observedAt;
    std::optional<Date> sentAt;
    std::optional<std::int64_t> latencyMilliseconds;
    SyncObservationDetails details;

    bool operator==(const RecordedEvent&) const = default;
};

// Lets GoogleTest print a RecordedEvent when an expectation fails; sentAt is shown only as present
// or absent, and details follow as key=value pairs.
void PrintTo(const RecordedEvent& event, std::ostream* out) {
    *out << event.appGroupID << " " << event.component << " " << event.action << " " << event.caller
         << " bytes=" << (event.bytes ? std::to_string(*event.bytes) : "-")
         << " units=" << (event.units ? std::to_string(*event.units) : "-")
         << platform::cFormat(" at=%.4f", event.observedAt.timeIntervalSince1970())
         << " sent=" << (event.sentAt ? "yes" : "-")
         << " latency=" << (event.latencyMilliseconds ? std::to_string(*event.latencyMilliseconds) : "-");
    for (const auto& [key, value] : event.details) *out << " " << key << "=" << value;
}

// A clock that moves on by `step` seconds at every reading, so the census takes time.
class SteppingClock : public platform::TimeSource {
public:
    SteppingClock(Date start, double step) : next_(start), step_(step) {}
    // Returns the current reading and moves the next one on by step_; next_ is mutable because
    // now() is const. With step 1/512 the third reading is start + 2/512.
    Date now() const override {
        const Date reading = next_;
        next_ = next_.addingTimeInterval(step_);
        return reading;
    }

private:
    mutable Date next_;
    double step_;
};

constexpr double start1970 = 1736000000.0;
// About 1.95 ms, a power of two so that sums of readings are exact.
constexpr double stepSeconds = 1.0 / 512;

class SessionCatalogIntegrityCheckerTest : public ::testing::Test {
protected:
    SessionCatalogIntegrityCheckerTest() { configuration.appGroupID = "group.test.catalog"; }
    // Removes the stepping clock so it does not outlive the fixture.
    ~SessionCatalogIntegrityCheckerTest() override { platform::Clock::setTimeSource(nullptr); }

    // A checker that records into `events`; the clock starts over at its first reading.
    QuotaSessionCatalogIntegrityChecker checker(std::optional<QuotaSessionCatalogStore> catalogStore) {
        // A new clock per checker restarts the readings at start1970, so reading(n) matches the
        // checker the test made last.
        platform::Clock::setTimeSource(
            std::make_shared<SteppingClock>(Date::fromTimeIntervalSince1970(start1970), stepSeconds));
        return QuotaSessionCatalogIntegrityChecker(
            configuration, std::move(catalogStore),
            [this](const QuotaSyncConfiguration& eventConfiguration, const std::string& component,
                   const std::string& action, const std::string& caller, std::optional<std::int64_t> bytes,
                   std::optional<std::int64_t> units, Date observedAt, std::optional<Date> sentAt,
                   std::optional<std::int64_t> latency, const SyncObservationDetails& details) {
                // Only the app group of the passed configuration is recorded.
                events.push_back({eventConfiguration.appGroupID, component, action, caller, bytes, units, observedAt,
                                  sentAt, latency, details});
            });
    }

    // Builds the expected report event: units carries the descriptor total, while bytes, sentAt
    // and latency are absent.
    RecordedEvent reportEvent(const std::string& caller, Date observedAt, SyncObservationDetails details,
                              std::int64_t units) const {
        return {configuration.appGroupID, "session_catalog_integrity", "catalog_integrity_report", caller,
                std::nullopt, units, observedAt, std::nullopt, std::nullopt, std::move(details)};
    }

    static QuotaSyncConfiguration testConfiguration() {
        QuotaSyncConfiguration configuration;
        configuration.appGroupID = "group.test.catalog";
        return configuration;
    }

    // Members are built in declaration order, so the temporary home is in place before
    // configuration and store are constructed.
    TemporaryHome home;
    QuotaSyncConfiguration configuration = testConfiguration();
    QuotaSessionCatalogStore store{configuration};
    std::vector<RecordedEvent> events;
};

// The clock's reading number `index` (from 0) after the checker was made; a census
// between readings 0 and 1 takes 1 ms once truncated.
Date reading(int index) { return Date::fromTimeIntervalSince1970(start1970 + stepSeconds * index); }

TEST_F(SessionCatalogIntegrityCheckerTest, EmptyCatalogGivesZerosAndOneEvent) {
    const Report report = checker(store).run("launch");
    // Report fields follow the order of the detail keys below: descriptors, message rows, distinct
    // message sessions, orphans, per-source counts, anomalies, elapsed ms. Readings 0 and 1 time
    // the census, so the report carries reading 2.
    EXPECT_EQ(report, (Report{0, 0, 0, 0, {}, 0, 1}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], reportEvent("launch", reading(2),
                                     {{"total_descriptors", "0"},
                                      {"total_message_rows", "0"},
                                      {"distinct_message_sessions", "0"},
                                      {"orphaned_message_sessions", "0"},
                                      {"source_count", "0"},
                                      {"anomalies_found", "0"},
                                      {"elapsed_ms", "1"}},
                                     0));
}

TEST_F(SessionCatalogIntegrityCheckerTest, OrphanedMessageSessionsAreReportedAsAnAnomaly) {
    // "other" keeps its own source "pc" although it is upserted with an empty source argument, as
    // the per-source counts {mac 2, pc 1} show.
    store.upsertBatch({sessionDescriptor("kept"), sessionDescriptor("quiet")}, "mac");
    QuotaSessionDescriptor other = sessionDescriptor("other");
    other.sourceID = "pc";
    store.upsertBatch({other}, "");
    const std::vector<QuotaSessionCatalogStore::MessageRow> rows = {
        {0, "user", "hi", std::nullopt, std::nullopt, 0}, {1, "assistant", "ho", std::nullopt, std::nullopt, 0}};
    store.replaceMessagesForSession("mac", "kept", rows);
    // "lost" has messages but no descriptor at all.
    store.replaceMessagesForSession("mac", "lost", rows);
    // The identifier of a descriptor of another source does not adopt these rows.
    store.replaceMessagesForSession("mac", "other", rows);

    const Report report = checker(store).run("daily");
    // Six rows across three message sessions of mac; "lost" and "other" have no mac descriptor,
    // giving two orphans and one anomaly.
    EXPECT_EQ(report, (Report{3, 6, 3, 2, {{"mac", 2}, {"pc", 1}}, 1, 1}));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], reportEvent("daily", reading(2),
                                     {{"total_descriptors", "3"},
                                      {"total_message_rows", "6"},
                                      {"distinct_message_sessions", "3"},
                                      {"orphaned_message_sessions", "2"},
                                      {"source_count", "2"},
                                      {"anomalies_found", "1"},
                                      {"elapsed_ms", "1"}},
                                     3));
    // The anomaly event follows the report at reading 3, with the orphan count as its units and
    // the totals it was judged against in its details.
    EXPECT_EQ(events[1], (RecordedEvent{configuration.appGroupID, "session_catalog_integrity",
                                        "catalog_integrity_anomaly", "daily", std::nullopt, 2, reading(3),
                                        std::nullopt, std::nullopt,
                                        {{"kind", "orphaned_message_sessions"},
                                         {"distinct_message_sessions", "3"},
                                         {"total_descriptors", "3"},
                                         {"orphaned_count", "2"}}}));
}

TEST_F(SessionCatalogIntegrityCheckerTest, CatalogThatCannotOpenStillReports) {
    QuotaSyncConfiguration noGroup = configuration;
    noGroup.appGroupID = "";
    // A store with an empty app group cannot open, so every count is zero, yet the report still
    // goes out under the checker's own configuration.
    const Report report = checker(QuotaSessionCatalogStore(noGroup)).run("launch");
    EXPECT_EQ(report, (Report{0, 0, 0, 0, {}, 0, 1}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, "catalog_integrity_report");
    EXPECT_EQ(events[0].appGroupID, "group.test.catalog");
}

TEST_F(SessionCatalogIntegrityCheckerTest, WithoutAStoreItOpensTheDefaultCatalogOnAConnectionOfItsOwn) {
    store.upsertBatch({sessionDescriptor("s1")}, "mac");
    const QuotaSessionCatalogIntegrityChecker own = checker(std::nullopt);
    // Given no store, the checker opens the default catalog with a different connection holder and
    // no base URL override, and still counts the descriptor written through the fixture store.
    EXPECT_NE(own.catalogStore().connectionHolder(), store.connectionHolder());
    EXPECT_FALSE(own.catalogStore().baseURLOverride());
    EXPECT_EQ(own.run("launch").totalDescriptors, 1);
}

TEST_F(SessionCatalogIntegrityCheckerTest, RunsAtMostOncePerDay) {
    const Date now = Date::fromTimeIntervalSince1970(start1970 + 1000000);
    struct Case {
        std::optional<double> secondsSinceLastRun;
        bool runs;
    };
    // A run is due when no previous run is known or at least 86400 s have passed: 86399.999 s is
    // still too soon, and a last run 5 s in the future does not trigger one.
    const std::vector<Case> cases = {{std::nullopt, true}, {86399, false}, {86399.999, false},
                                     {86400, true},        {-5, false},    {200000, true}};
    const QuotaSessionCatalogIntegrityChecker daily = checker(store);
    for (const Case& testCase : cases) {
        // Clearing first makes the event count reflect only this call; only a run emits an event,
        // and runIfNeeded returns a report just when it ran.
        events.clear();
        std::optional<Date> lastRunAt;
        if (testCase.secondsSinceLastRun) lastRunAt = now.addingTimeInterval(-*testCase.secondsSinceLastRun);
        EXPECT_EQ(daily.runIfNeeded(now, lastRunAt, "timer").has_value(), testCase.runs)
            << testCase.secondsSinceLastRun.value_or(-1);
        EXPECT_EQ(events.size(), testCase.runs ? 1u : 0u);
    }
}

TEST_F(SessionCatalogIntegrityCheckerTest, ReportsAreEqualOnlyWhenEveryFieldIs) {
    // Equality checks every field, so a different elapsedMillis or a different per-source map
    // breaks it.
    const Report base{1, 2, 3, 4, {{"mac", 1}}, 1, 5};
    Report slower = base;
    slower.elapsedMillis = 6;
    Report otherSources = base;
    otherSources.descriptorCountsBySource = {{"pc", 1}};
    EXPECT_EQ(base, (Report{1, 2, 3, 4, {{"mac", 1}}, 1, 5}));
    EXPECT_NE(base, slower);
    EXPECT_NE(base, otherSources);
}

}  // namespace session_catalog_integrity_checker_tests
