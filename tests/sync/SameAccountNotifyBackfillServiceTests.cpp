/*
 * Tests the notify backfill service, which republishes inbox envelopes that do not yet carry the
 * backfill marker through the same-account notify event service, in paced batches. The fixture
 * builds each service with a ScriptedSaver and a sleep closure. The saver appends 'p' to a shared
 * timeline for every publication attempt. The sleep closure appends 'w', records the wait and
 * advances the manual clock, so batch sizes, delays and elapsed time are read back from that
 * timeline. Events are read from the observation log and filtered by caller. Table-driven tests
 * call startCase before each case so every case gets a fresh app group, epoch and counters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "notify/QuotaNotifyInboxStore.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/FaultInjector.h"
#include "platform/sqlite/SQLite.h"
#include "SameAccountNotifyEventTestSupport.h"
#include "SameAccountSyncTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyBackfillService.h"

namespace brinkvault {
namespace same_account_notify_backfill_service_tests {

namespace ck = platform::cloudkit;
using namespace testsupport;
using Backfill = QuotaSameAccountSyncV2NotifyBackfillService;
using Report = Backfill::RunReport;

// Saves through CloudKit, or only counts when offline; a scripted list of errors of any
// kind is thrown first, one per call.
class ScriptedSaver final : public QuotaSameAccountSyncV2CloudRecordSaving {
public:
    explicit ScriptedSaver(bool offline, std::function<void()> onSave)
        : offline_(offline), onSave_(std::move(onSave)) {}

    // onSave_ runs before any scripted failure is thrown, so a failed attempt still counts as a
    // publication call. Failures are consumed front first: with two queued, the first call throws
    // the first and the second call throws the second. Only once the list is empty does an online
    // saver reach CloudKit.
    void save(const std::vector<ck::Record>& records, const QuotaSyncConfiguration& configuration) override {
        onSave_();
        if (!failures.empty()) {
            const std::exception_ptr failure = failures.front();
            failures.erase(failures.begin());
            std::rethrow_exception(failure);
        }
        if (!offline_) cloud_.save(records, configuration);
    }

    // Public so a test can queue errors after backfill() has created the saver; an empty list
    // means every call goes through.
    std::vector<std::exception_ptr> failures;

private:
    bool offline_;
    std::function<void()> onSave_;
    // Reached only when offline_ is false; built with the executor's default timeouts.
    QuotaSameAccountSyncV2CloudRecordSaver cloud_{
        QuotaCloudKitSaveExecutor{QuotaCloudKitSaveExecutor::Timeouts::defaultTimeouts(), std::nullopt}};
};

// One observation line, reduced to the fields the tests compare; units stays empty when the line
// has no units or they are null.
struct BackfillEvent {
    std::string action;
    std::string caller;
    std::optional<std::int64_t> units;
    std::map<std::string, std::string> details;
};

// The first three values go straight into the service constructor. With a jitter that returns its
// bound, 500 ms becomes a 625 ms wait and 3 ms stays 3, which is where the [500, 625] range
// checked below comes from.
struct Settings {
    std::int64_t batchSize = 40;
    std::uint64_t delayMillis = 500;
    std::int64_t retries = 5;
    // Draws the real cryptographic jitter when absent.
    Backfill::JitterSource jitter = nullptr;
    // Offline runs publish through a scripted zone and a saver that only counts; online
    // ones go through the CloudKit stand-in, where the fault injector reaches them.
    bool offline = true;
};

class SameAccountNotifyBackfillServiceTests : public SameAccountSyncTest {
protected:
    // The IDs are set before bootstrapping so defaults() opens this group's suite and the service
    // finds an epoch there; without one, a run is skipped.
    SameAccountNotifyBackfillServiceTests() {
        configuration.appGroupID = "group.org.brinkvault.backfilltests";
        configuration.cloudKitContainerID = "iCloud.org.brinkvault.backfilltests";
        QuotaSameAccountSyncV2::ensureBootstrapped(defaults().get(), nullptr, start, "uuid-1");
    }

    // Each case of a table keeps its files under an app group of its own, its epoch and
    // counters fresh; its events are told apart by its caller, the label.
    void startCase(const std::string& label) {
        // Suffixing the label gives each case its own defaults suite, and through the
        // configuration its own inbox and state files, so earlier cases leave no marks or state
        // behind.
        configuration.appGroupID = "group.org.brinkvault.backfilltests." + label;
        QuotaSameAccountSyncV2::ensureBootstrapped(defaults().get(), nullptr, start, "uuid-1");
        // Counters shared with the saver and sleep closures are cleared too, or batchSizes() and
        // waitMillis() would mix in the previous case.
        publishCalls = 0;
        timeline.clear();
        waits.clear();
    }

    std::shared_ptr<platform::UserDefaults> defaults() { return platform::UserDefaults::suite(configuration.appGroupID); }
    QuotaNotifyInboxStore inbox() { return QuotaNotifyInboxStore(configuration); }
    QuotaSameAccountSyncV2NotifyBackfillStateStore stateStore() {
        return QuotaSameAccountSyncV2NotifyBackfillStateStore(configuration);
    }
    bool stateFileExists() { return std::filesystem::exists(stateStore().stateURL()); }

    // Each call replaces saver, so the field always belongs to the most recently built service;
    // tests that script failures must set them after this call.
    std::unique_ptr<Backfill> backfill(Settings settings = {}) {
        saver = std::make_shared<ScriptedSaver>(settings.offline, [this] {
            ++publishCalls;
            timeline += 'p';
        });
        // Offline runs get a scripted zone service, and online runs pass none along with the saver
        // that reaches CloudKit.
        QuotaSameAccountSyncV2NotifyEventService events(
            configuration, settings.offline ? std::make_shared<ScriptedZoneService>() : nullptr, saver);
        // The wait is converted to seconds for the manual clock, so a 500'000'000 ns wait moves it
        // 0.5 s; that is the only way time passes during a run. duringWait runs after the clock
        // has moved, while the run is still inside its wait.
        auto sleep = [this](std::uint64_t nanoseconds) {
            waits.push_back(nanoseconds);
            timeline += 'w';
            clock.advance(static_cast<double>(nanoseconds) / 1e9);
            if (duringWait) duringWait();
        };
        // Settings come first in their own order; the remaining numbers and the sleep closure are
        // passed as they are to every service the tests build.
        return std::make_unique<Backfill>(configuration, inbox(), events, stateStore(), settings.batchSize,
                                          settings.delayMillis, settings.retries, 500, 30000, sleep, settings.jitter);
    }

    // `count` envelopes, newest first, one second apart; `marked` of them (the oldest)
    // already carry the backfill's marker.
    void seedInbox(int count, int marked = 0) {
        auto store = inbox();
        // Index 0 is the newest: createdAt is start minus 1 + index seconds, so with count 3,
        // envelope-0 is 1 s old and envelope-2 is 3 s old.
        for (int index = 0; index < count; ++index) {
            std::vector<std::string> via{"local"};
            // Only the last `marked` indexes get the marker; seedInbox(5, 1) marks just
            // envelope-4.
            if (index >= count - marked) via.push_back(Backfill::deliveredViaMarker);
            store.upsert(envelope("envelope-" + std::to_string(index), index), QuotaNotifyArchiveOrigin::localAPI, via);
        }
    }
    QuotaNotifyEnvelope envelope(const std::string& id, int secondsOld) {
        QuotaNotifyEnvelope result;
        result.id = id;
        // The extra second keeps even the newest envelope strictly before start.
        result.createdAt = start.addingTimeInterval(-1 - secondsOld);
        result.title = "Quota";
        result.body = "Body of " + id;
        return result;
    }
    // A set, so an entry holding the marker twice still counts once; only an exact match of the
    // label counts.
    std::set<std::string> markedIDs() {
        std::set<std::string> marked;
        for (const auto& entry : inbox().loadAllEntries()) {
            for (const auto& label : entry.deliveredVia) {
                if (label == Backfill::deliveredViaMarker) marked.insert(entry.envelope.id);
            }
        }
        return marked;
    }

    // The number of publications between two waits, in order.
    std::vector<int> batchSizes() const {
        std::vector<int> sizes{0};
        for (const char step : timeline) {
            if (step == 'w') {
                sizes.push_back(0);
            } else {
                ++sizes.back();
            }
        }
        return sizes;
    }
    // Integer division drops any sub-millisecond part; the first test checks waits are whole
    // milliseconds wherever it uses the nanosecond values.
    std::vector<std::uint64_t> waitMillis() const {
        std::vector<std::uint64_t> millis;
        for (const auto nanoseconds : waits) millis.push_back(nanoseconds / 1'000'000);
        return millis;
    }

    // The events of one caller, in order.
    std::vector<BackfillEvent> events(const std::string& caller = "test") {
        std::vector<BackfillEvent> result;
        for (const auto& [text, line] : readObservationLog(*writer_)) {
            if (line.value("caller", std::string()) != caller) continue;
            BackfillEvent event{line.at("action").get<std::string>(), caller, std::nullopt, {}};
            // A missing units field and a null one both leave units empty.
            if (line.contains("units") && !line.at("units").is_null()) event.units = line.at("units").get<std::int64_t>();
            if (line.contains("details")) {
                for (const auto& [key, value] : line.at("details").items()) event.details[key] = value.get<std::string>();
                // observed_at is dropped so detail maps can be compared without depending on the
                // clock.
                event.details.erase("observed_at");
            }
            result.push_back(std::move(event));
        }
        return result;
    }
    std::vector<std::string> actions(const std::string& caller = "test") {
        std::vector<std::string> result;
        for (const auto& event : events(caller)) result.push_back(event.action);
        return result;
    }
    std::vector<BackfillEvent> eventsNamed(const std::string& action, const std::string& caller = "test") {
        std::vector<BackfillEvent> result;
        for (auto& event : events(caller)) {
            if (event.action == action) result.push_back(std::move(event));
        }
        return result;
    }

    // A fixed instant; the manual clock only moves through the sleep closure or clock.set.
    const platform::Date start = instant("2026-03-05T10:00:00Z");
    platform::ScopedManualClock clock{start};
    // Online runs reach this injector, which the retry tests script and the defaults test reads
    // back.
    ck::ScopedFaultInjection faults;
    QuotaSyncConfiguration configuration;
    std::shared_ptr<ScriptedSaver> saver;
    int publishCalls = 0;
    std::string timeline;
    std::vector<std::uint64_t> waits;
    std::function<void()> duringWait;
};

TEST_F(SameAccountNotifyBackfillServiceTests, PendingEntriesGoOutInPacedBatches) {
    const auto fixedJitter = [](std::uint64_t bound) { return bound; };
    struct Case {
        const char* name;
        const char* label;
        int entries;
        Settings settings;
        std::vector<int> batches;
        // Every wait in ms, or empty to check the [500, 625] range of the product's values.
        std::vector<std::uint64_t> exactWaitMillis;
    };
    // A batch size of 0 or below counts as 1, so every entry is its own batch. There is one wait
    // fewer than batches, since no wait follows the last. A 0 ms delay still calls the sleeper
    // with 0.
    const std::vector<Case> cases{
        {"85 in batches of 40", "batches-85", 85, {}, {40, 40, 5}, {}},
        {"exactly one batch", "batches-40", 40, {}, {40}, {}},
        {"size 0 counts as 1", "size-0", 3, {.batchSize = 0, .jitter = fixedJitter}, {1, 1, 1}, {625, 625}},
        {"negative size counts as 1", "size-negative", 2, {.batchSize = -7, .jitter = fixedJitter}, {1, 1}, {625}},
        {"3 ms leaves no room for jitter", "delay-3", 3, {.batchSize = 1, .delayMillis = 3, .jitter = fixedJitter},
         {1, 1, 1}, {3, 3}},
        {"0 ms still sleeps", "delay-0", 2, {.batchSize = 1, .delayMillis = 0}, {1, 1}, {0}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        startCase(test.label);
        seedInbox(test.entries);

        auto service = backfill(test.settings);
        const auto report = service->runIfNeeded(test.label);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->examinedEntryCount, test.entries);
        EXPECT_EQ(report->pushedEntryCount, test.entries);
        EXPECT_EQ(batchSizes(), test.batches);
        if (test.exactWaitMillis.empty()) {
            // Real jitter is random, so these cases check only the count of waits and that each
            // lies in [500, 625] ms.
            EXPECT_EQ(waits.size(), test.batches.size() - 1);
            for (const auto nanoseconds : waits) {
                EXPECT_EQ(nanoseconds % 1'000'000, 0u);
                EXPECT_GE(nanoseconds, 500'000'000u);
                EXPECT_LE(nanoseconds, 625'000'000u);
            }
        } else {
            EXPECT_EQ(waitMillis(), test.exactWaitMillis);
        }
        // Every published entry is marked.
        EXPECT_EQ(markedIDs().size(), static_cast<std::size_t>(test.entries));

        // Marked entries are never published again.
        publishCalls = 0;
        // Marking is what the next run relies on: every entry is counted as skipped and nothing is
        // sent.
        const auto again = service->runIfNeeded(test.label);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->skippedAlreadyPushedCount, test.entries);
        EXPECT_EQ(publishCalls, 0);
    }
}

TEST_F(SameAccountNotifyBackfillServiceTests, DefaultsSaveThroughCloudKitAndWaitThroughTheSleeper) {
    seedInbox(2);
    platform::ScopedRecordingSleeper sleeper;
    // With the inbox, event service and state store left empty, the service uses the real store,
    // CloudKit saver, platform sleeper and cryptographic jitter. A batch size of 1 gives two
    // batches and one wait.
    Backfill service(configuration, std::nullopt, std::nullopt, std::nullopt, 1);

    const auto report = service.runIfNeeded("test");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->pushedEntryCount, 2);
    ASSERT_EQ(sleeper.waits().size(), 1u);
    EXPECT_GE(sleeper.waits()[0], 0.5);
    EXPECT_LE(sleeper.waits()[0], 0.625);
    std::vector<ck::OperationConfiguration> saves;
    for (const auto& operation : faults->operationLog()) {
        if (operation.kind == ck::OperationKind::modifyRecords) saves.push_back(operation.configuration);
    }
    // One modifyRecords save per entry, both with the same operation configuration.
    EXPECT_EQ(saves, std::vector<ck::OperationConfiguration>(2, ck::OperationConfiguration{20, 30, std::nullopt}));
    EXPECT_EQ(stateStore().load().lastPushedEntryCount, 2);
}

TEST_F(SameAccountNotifyBackfillServiceTests, WaitsSaturateInsteadOfWrapping) {
    seedInbox(2);
    const auto max = std::numeric_limits<std::uint64_t>::max();
    // The jitter returns its bound, and the wait must clamp to the largest value instead of
    // wrapping to a small one.
    const auto report = backfill({.batchSize = 1, .delayMillis = max, .jitter = [](std::uint64_t bound) {
                                      return bound;
                                  }})->runIfNeeded("test");
    ASSERT_TRUE(report);
    EXPECT_EQ(waits, std::vector<std::uint64_t>{max});

    struct Case {
        std::uint64_t millis;
        std::uint64_t nanoseconds;
    };
    // max / 1'000'000 is 18446744073709, whose product 18446744073709000000 still fits. One more
    // millisecond would give 18446744073710000000, beyond max = 18446744073709551615, so it
    // saturates to max.
    for (const auto& test : std::vector<Case>{{0, 0},
                                             {500, 500'000'000},
                                             {max / 1'000'000, (max / 1'000'000) * 1'000'000},
                                             {max / 1'000'000 + 1, max},
                                             {max, max}}) {
        EXPECT_EQ(Backfill::nanosecondsFromMillis(test.millis), test.nanoseconds) << test.millis;
    }
}

TEST_F(SameAccountNotifyBackfillServiceTests, CryptographicJitterStaysWithinItsBound) {
    // A bound of 0 leaves a single possible value.
    EXPECT_EQ(Backfill::systemRandomJitter(0), 0u);
    std::set<std::uint64_t> seen;
    for (int draw = 0; draw < 400; ++draw) {
        const auto value = Backfill::systemRandomJitter(3);
        ASSERT_LE(value, 3u);
        seen.insert(value);
    }
    // 400 fair draws miss one of four values with a chance of about 4 × 0.75^400.
    EXPECT_EQ(seen.size(), 4u);
    // Seeing all four values 0 to 3 shows the bound itself can be drawn.
    EXPECT_LE(Backfill::systemRandomJitter(125), 125u);
    // Called with the largest bound only to show it returns at all.
    Backfill::systemRandomJitter(std::numeric_limits<std::uint64_t>::max());
}

TEST_F(SameAccountNotifyBackfillServiceTests, ErrorMessagesNameTheCloudKitCode) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string message;
    };
    // CloudKit errors are prefixed with their numeric code, even for a code with no name. Other
    // errors give their description, and fall back to the textual form when it is empty. A
    // cancellation gets fixed text.
    const std::vector<Case> cases{
        {"CloudKit", std::make_exception_ptr(ck::CloudKitError(ck::ErrorCode::networkFailure, "The network failed.")),
         "CKError(4) The network failed."},
        {"CloudKit code without a name", std::make_exception_ptr(ck::CloudKitError(static_cast<ck::ErrorCode>(99), "New.")),
         "CKError(99) New."},
        {"system error: its description", std::make_exception_ptr(TwoTextError("Shown text", "textual(case)")),
         "Shown text"},
        {"no description: the textual one", std::make_exception_ptr(TwoTextError("", "textual(case)")),
         "textual(case)"},
        {"cancelled wait", std::make_exception_ptr(platform::CancellationError()), "The wait was cancelled."},
        {"plain exception", std::make_exception_ptr(std::runtime_error("plain failure")), "plain failure"},
    };
    for (const auto& test : cases) {
        try {
            std::rethrow_exception(test.error);
        } catch (const std::exception& error) {
            // errorMessage takes the caught std::exception, so each kind is thrown and caught as
            // its base type first.
            EXPECT_EQ(Backfill::errorMessage(error), test.message) << test.name;
        }
    }
}

TEST_F(SameAccountNotifyBackfillServiceTests, TransientCloudKitFailuresAreRetriedWithBackoff) {
    struct Case {
        const char* name;
        const char* label;
        ck::CloudKitError error;
        std::size_t failures;
        std::int64_t retries;
        int calls;
        std::vector<std::uint64_t> delays;
        bool pushed;
    };
    const auto networkFailure = ck::CloudKitError(ck::ErrorCode::networkFailure, "The network connection failed.");
    const auto rateLimited = ck::CloudKitError(ck::ErrorCode::requestRateLimited, "Slow down.");
    const auto hinted = ck::CloudKitError(ck::ErrorCode::zoneBusy, "Busy.").setRetryAfterSeconds(2.5);
    const auto signedOut = ck::CloudKitError(ck::ErrorCode::notAuthenticated, "Not signed in.");
    // Network failure on every save with 5 retries gives 6 attempts, with backoff doubling from
    // 500 ms to 8000 ms. A single rate limit needs one retry after 500 ms. A retry-after hint of
    // 2.5 s is used as 2500 ms. Not-authenticated errors and a negative retry count are not
    // retried at all.
    const std::vector<Case> cases{
        {"network failure throughout", "network-failure", networkFailure, ck::FaultInjector::always, 5, 6, {500, 1000, 2000, 4000, 8000},
         false},
        {"rate limited once", "rate-limited", rateLimited, 1, 5, 2, {500}, true},
        {"retry-after hint, uncapped", "hinted", hinted, 1, 5, 2, {2500}, true},
        {"not authenticated: no retry", "signed-out", signedOut, ck::FaultInjector::always, 5, 1, {}, false},
        {"negative retry count: no retry", "no-retries", networkFailure, ck::FaultInjector::always, -1, 1, {}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        startCase(test.label);
        faults->reset();
        seedInbox(1);
        // The failure count limits how many modifyRecords operations fail; FaultInjector::always
        // fails every one.
        faults->failOperations(test.error, {.kind = ck::OperationKind::modifyRecords}, test.failures);

        // Online, so saves pass through the injector; publishCalls then counts attempts, because
        // onSave_ runs before each one.
        const auto report = backfill({.retries = test.retries, .offline = false})->runIfNeeded(test.label);
        ASSERT_TRUE(report);
        EXPECT_EQ(publishCalls, test.calls);
        EXPECT_EQ(waitMillis(), test.delays);

        std::vector<std::string> attempts;
        std::vector<std::string> delays;
        // Retry events number attempts from 1 and carry the same delay as the wait that follows;
        // they have no units.
        for (const auto& retry : eventsNamed("notify_backfill_retry", test.label)) {
            EXPECT_EQ(retry.details.at("envelopeID"), "envelope-0");
            EXPECT_EQ(retry.details.at("ck_code"), std::to_string(test.error.codeValue()));
            EXPECT_FALSE(retry.units);
            attempts.push_back(retry.details.at("attempt"));
            delays.push_back(retry.details.at("delay_ms"));
        }
        std::vector<std::string> expectedAttempts;
        std::vector<std::string> expectedDelays;
        for (std::size_t index = 0; index < test.delays.size(); ++index) {
            expectedAttempts.push_back(std::to_string(index + 1));
            expectedDelays.push_back(std::to_string(test.delays[index]));
        }
        EXPECT_EQ(attempts, expectedAttempts);
        EXPECT_EQ(delays, expectedDelays);

        const auto failed = eventsNamed("notify_backfill_entry_failed", test.label);
        if (test.pushed) {
            EXPECT_EQ(report->pushedEntryCount, 1);
            EXPECT_EQ(report->lastError, std::nullopt);
            EXPECT_TRUE(failed.empty());
            EXPECT_EQ(markedIDs(), std::set<std::string>{"envelope-0"});
        } else {
            // The same text errorMessage gives a CloudKit error, stored as the report's last error
            // and in the entry_failed details.
            const std::string message = "CKError(" + std::to_string(test.error.codeValue()) + ") " + test.error.description();
            EXPECT_EQ(report->failedEntryCount, 1);
            EXPECT_EQ(report->lastError, message);
            ASSERT_EQ(failed.size(), 1u);
            EXPECT_EQ(failed[0].details, (std::map<std::string, std::string>{{"envelopeID", "envelope-0"},
                                                                             {"error", message}}));
            EXPECT_TRUE(markedIDs().empty());
        }
    }
}

TEST_F(SameAccountNotifyBackfillServiceTests, ErrorsOutsideCloudKitFailTheEntryAtOnce) {
    struct Case {
        const char* name;
        const char* label;
        std::exception_ptr error;
        std::string message;
    };
    const std::vector<Case> cases{
        {"another error", "other-error", std::make_exception_ptr(TwoTextError("Disk full.", "diskFull")), "Disk full."},
        {"cancelled task", "cancelled", std::make_exception_ptr(platform::CancellationError()),
         "The wait was cancelled."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        startCase(test.label);
        seedInbox(2);
        auto service = backfill();
        // Only the first save throws. Entries go out newest first, so envelope-0 fails and
        // envelope-1 is still published and marked.
        saver->failures = {test.error};

        const auto report = service->runIfNeeded(test.label);
        ASSERT_TRUE(report);
        // The newest entry failed once without a retry; the next one still went out.
        EXPECT_EQ(publishCalls, 2);
        EXPECT_TRUE(eventsNamed("notify_backfill_retry", test.label).empty());
        // elapsedSeconds is taken from the report itself because it depends on the clock; the
        // other fields pin examined 2, pushed 1, skipped 0, failed 1.
        EXPECT_EQ(*report, (Report{2, 1, 0, 1, test.message, report->elapsedSeconds}));
        EXPECT_EQ(markedIDs(), std::set<std::string>{"envelope-1"});
    }
}

TEST_F(SameAccountNotifyBackfillServiceTests, RunWithoutAnEpochDoesNothing) {
    seedInbox(3);
    // Without the epoch key the run returns no report, logs a single skip with empty details,
    // publishes nothing and writes no state file.
    defaults()->removeObject(QuotaSameAccountSyncV2::Key::localSyncEpoch);

    EXPECT_EQ(backfill()->runIfNeeded("test"), std::nullopt);
    EXPECT_EQ(actions(), std::vector<std::string>{"notify_backfill_skip_missing_epoch"});
    EXPECT_EQ(events()[0].details, (std::map<std::string, std::string>{}));
    EXPECT_EQ(publishCalls, 0);
    EXPECT_TRUE(markedIDs().empty());
    EXPECT_FALSE(stateFileExists());

    // A suite that cannot be opened is no epoch either.
    QuotaSameAccountSyncV2::ensureBootstrapped(defaults().get(), nullptr, start, "uuid-1");
    // Bootstrapping again restores the epoch, yet a suite that refuses to open still yields no
    // report.
    platform::UserDefaults::refuseSuiteForTesting(configuration.appGroupID);
    EXPECT_EQ(backfill()->runIfNeeded("test"), std::nullopt);
    EXPECT_EQ(publishCalls, 0);
}

TEST_F(SameAccountNotifyBackfillServiceTests, EpochLostMidRunFailsTheRestUnmarked) {
    seedInbox(4);
    // The epoch vanishes during the first wait between batches of two, so the first batch is
    // pushed and marked and both entries of the second batch fail.
    duringWait = [this] { defaults()->removeObject(QuotaSameAccountSyncV2::Key::localSyncEpoch); };

    const auto report = backfill({.batchSize = 2})->runIfNeeded("test");
    ASSERT_TRUE(report);
    // Report order: 4 examined, 2 pushed, 0 skipped, 2 failed, with the epoch message as the last
    // error.
    EXPECT_EQ(*report, (Report{4, 2, 0, 2, "no sync epoch", report->elapsedSeconds}));
    EXPECT_EQ(markedIDs(), (std::set<std::string>{"envelope-0", "envelope-1"}));
    // The event service still runs for each entry of the second batch, logging its own skip under
    // the caller suffixed with ".backfill", while the backfill logs one entry_failed per entry.
    const auto failed = eventsNamed("notify_backfill_entry_failed");
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[1].details, (std::map<std::string, std::string>{{"envelopeID", "envelope-3"},
                                                                     {"error", "no sync epoch"}}));
    // The publication recorded its own skip under the suffixed caller.
    EXPECT_EQ(actions("test.backfill"),
              (std::vector<std::string>{"notify_event_push", "notify_event_push", "notify_event_push_skip_missing_epoch",
                                        "notify_event_push_skip_missing_epoch"}));
}

TEST_F(SameAccountNotifyBackfillServiceTests, SecondCallDuringAWaitIsSkipped) {
    seedInbox(3);
    auto service = backfill({.batchSize = 2});
    // Starts as a non-empty report and the flag as true, so the checks below prove the second call
    // really returned nothing and the state file was really absent.
    std::optional<Report> second = Report{};
    bool stateWrittenDuringWait = true;
    // join() inside the hook finishes the second call while the first run is still in its wait, so
    // the two calls overlap.
    duringWait = [&] {
        // Another thread, as another caller would be.
        std::thread other([&] { second = service->runIfNeeded("other"); });
        other.join();
        stateWrittenDuringWait = stateFileExists();
    };

    const auto first = service->runIfNeeded("test");
    EXPECT_EQ(second, std::nullopt);
    // State is written only when a run ends, not during its waits.
    EXPECT_FALSE(stateWrittenDuringWait);
    EXPECT_EQ(actions("other"), std::vector<std::string>{"notify_backfill_skip_already_running"});
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (Report{3, 3, 0, 0, std::nullopt, first->elapsedSeconds}));
    EXPECT_EQ(stateStore().load().lastPushedEntryCount, 3);

    // Once the run is over the next call runs again.
    duringWait = nullptr;
    EXPECT_TRUE(service->runIfNeeded("test"));
}

TEST_F(SameAccountNotifyBackfillServiceTests, NothingPendingIsANoOpRecordedAtTheStart) {
    struct Case {
        const char* name;
        const char* label;
        int entries;
        int marked;
    };
    // An empty inbox and a fully marked one both count as nothing pending.
    for (const auto& test : std::vector<Case>{{"empty inbox", "empty", 0, 0}, {"everything marked", "marked", 3, 3}}) {
        SCOPED_TRACE(test.name);
        startCase(test.label);
        seedInbox(test.entries, test.marked);
        // Earlier cases' waits moved the clock; resetting it makes lastRunAt and the zero elapsed
        // time exact.
        clock.set(start);

        const auto report = backfill()->runIfNeeded(test.label);
        ASSERT_TRUE(report);
        // With nothing pending, every examined entry is skipped, no time passes, and only a noop
        // event is logged, its units equal to the skipped count. State is still saved.
        EXPECT_EQ(*report, (Report{test.entries, 0, test.entries, 0, std::nullopt, 0}));
        EXPECT_EQ(publishCalls, 0);
        const auto seen = events(test.label);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].action, "notify_backfill_noop");
        EXPECT_EQ(seen[0].units, test.entries);
        EXPECT_EQ(stateStore().load().lastRunAt, start);
        EXPECT_EQ(stateStore().load().lastSkippedAlreadyPushedCount, test.entries);
    }
}

TEST_F(SameAccountNotifyBackfillServiceTests, MarkerMatchesExactly) {
    auto store = inbox();
    // An upper-case copy and one with a leading space do not match, so only "marked" is skipped
    // and the other two are pushed.
    store.upsert(envelope("upper", 1), QuotaNotifyArchiveOrigin::localAPI, {"SAME_ACCOUNT_SYNC_V2_PUSHED"});
    store.upsert(envelope("spaced", 2), QuotaNotifyArchiveOrigin::iOSMailbox, {" same_account_sync_v2_pushed"},
                 std::string("token-1"), std::string("mailbox-1"));
    store.upsert(envelope("marked", 3), QuotaNotifyArchiveOrigin::localAPI, {Backfill::deliveredViaMarker});

    // Pushing "spaced" must add the exact marker while keeping its origin, existing labels,
    // pairing token and mailbox record name.
    const auto report = backfill()->runIfNeeded("test");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->skippedAlreadyPushedCount, 1);
    EXPECT_EQ(report->pushedEntryCount, 2);
    // Marking adds the label and keeps what the entry had.
    for (const auto& entry : inbox().loadAllEntries()) {
        if (entry.envelope.id != "spaced") continue;
        EXPECT_EQ(entry.origin, QuotaNotifyArchiveOrigin::iOSMailbox);
        EXPECT_EQ(entry.deliveredVia,
                  (std::vector<std::string>{" same_account_sync_v2_pushed", "same_account_sync_v2_pushed"}));
        EXPECT_EQ(entry.pairingToken, "token-1");
        EXPECT_EQ(entry.mailboxRecordName, "mailbox-1");
    }
}

TEST_F(SameAccountNotifyBackfillServiceTests, FailedMarkingStillCountsAndIsPublishedAgain) {
    seedInbox(2);
    // A second connection to the same database; the busy timeout lets it wait while the service
    // holds a lock.
    auto raw = platform::sqlite::Connection::open(QuotaNotifyInboxStore::defaultDatabaseURL(configuration));
    raw.setBusyTimeout(5000);
    // Refusing inserts makes marking fail, as the empty markedIDs() below shows, while publication
    // itself still succeeds.
    raw.execute("CREATE TRIGGER refuse BEFORE INSERT ON notify_inbox BEGIN SELECT RAISE(ABORT, 'refused'); END");

    auto service = backfill();
    const auto first = service->runIfNeeded("test");
    ASSERT_TRUE(first);
    // A failed mark neither reduces the pushed count nor sets lastError.
    EXPECT_EQ(first->pushedEntryCount, 2);
    EXPECT_EQ(first->lastError, std::nullopt);
    EXPECT_TRUE(markedIDs().empty());

    // With the trigger gone the entries are still unmarked, so the second run publishes both
    // again, and the lifetime total reaches 4.
    raw.execute("DROP TRIGGER refuse");
    const auto second = service->runIfNeeded("test");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pushedEntryCount, 2);
    EXPECT_EQ(publishCalls, 4);
    EXPECT_EQ(stateStore().load().totalLifetimePushedCount, 4);
}

TEST_F(SameAccountNotifyBackfillServiceTests, EventsAndSummaryOfARun) {
    seedInbox(5, 1);
    // Four of the five entries are pending, in two batches of two; with zero jitter the single
    // wait is exactly 500 ms.
    auto service = backfill({.batchSize = 2, .jitter = [](std::uint64_t) { return std::uint64_t{0}; }});
    saver->failures = {std::make_exception_ptr(TwoTextError("Broken.", "broken"))};
    // A failed run first, so the clean run after it must remove the stored error.
    ASSERT_TRUE(service->runIfNeeded("test"));
    EXPECT_EQ(stateStore().load().lastError, "Broken.");

    // The second run starts from start again so its elapsed time is 0: only envelope-0 is pending,
    // pushed in one batch with no wait, while 4 are skipped.
    clock.set(start);
    const auto report = service->runIfNeeded("test");
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (Report{5, 1, 4, 0, std::nullopt, 0}));
    // The key is removed from the state file once a run ends without error, instead of being kept
    // from the failed run.
    EXPECT_FALSE(platform::JSONDecoder::parse(platform::stringFromData(platform::FileSystem::readFile(
                                                  stateStore().stateURL())))
                     .contains("lastError"));

    // The first run: one wait of 500 ms between two batches of the four pending.
    const auto seen = events();
    ASSERT_GE(seen.size(), 3u);
    // The first run logs begin, then the failure of envelope-0, then complete.
    EXPECT_EQ(seen[0].action, "notify_backfill_begin");
    EXPECT_EQ(seen[0].units, 4);
    EXPECT_EQ(seen[0].details, (std::map<std::string, std::string>{{"total_entries", "5"},
                                                                   {"pending_entries", "4"},
                                                                   {"batch_size", "2"},
                                                                   {"inter_batch_delay_ms", "500"}}));
    EXPECT_EQ(seen[1].action, "notify_backfill_entry_failed");
    EXPECT_EQ(seen[2].action, "notify_backfill_complete");
    // Complete counts the 3 pushed, and its elapsed time of 0.50 comes from the one 500 ms wait.
    EXPECT_EQ(seen[2].units, 3);
    EXPECT_EQ(seen[2].details, (std::map<std::string, std::string>{{"total_entries", "5"},
                                                                   {"pending_entries", "4"},
                                                                   {"pushed", "3"},
                                                                   {"failed", "1"},
                                                                   {"elapsed_seconds", "0.50"},
                                                                   {"last_error", "Broken."}}));
    EXPECT_EQ(seen.back().action, "notify_backfill_complete");
    // With no error, last_error is written as "-".
    EXPECT_EQ(seen.back().details.at("last_error"), "-");
    EXPECT_EQ(seen.back().details.at("elapsed_seconds"), "0.00");
    // Only the publications carry the suffix.
    EXPECT_EQ(actions("test.backfill").size(), 5u);
}

} // namespace same_account_notify_backfill_service_tests
} // namespace brinkvault
