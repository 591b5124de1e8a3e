// The CloudKit save executor against the stand-in service, and the retry policy.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "core/QuotaCloudKitRetryPolicy.h"
#include "core/QuotaCloudKitSaveExecutor.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/Container.h"
#include "platform/cloudkit/FaultInjector.h"
#include "platform/OneShot.h"
#include "support/TemporaryHome.h"

namespace brinkvault {
namespace cloud_kit_save_executor_tests {

namespace ck = platform::cloudkit;

using Executor = QuotaCloudKitSaveExecutor;

constexpr std::uint64_t noCap = std::numeric_limits<std::uint64_t>::max();

ck::CloudKitError withHint(ck::UserInfoValue hint, ck::ErrorCode code = ck::ErrorCode::requestRateLimited) {
    ck::CloudKitError error(code);
    error.setUserInfo(ck::CloudKitError::retryAfterKey, std::move(hint));
    return error;
}

TEST(QuotaCloudKitRetryPolicyTests, RetriesExactlyTheTransientCodes) {
    for (int code : {3, 4, 6, 7, 14, 23, 34}) {
        EXPECT_TRUE(QuotaCloudKitRetryPolicy::shouldRetry(ck::CloudKitError(static_cast<ck::ErrorCode>(code)))) << code;
    }
    for (int code : {-7, 0, 1, 2, 5, 8, 9, 10, 11, 12, 15, 20, 21, 22, 25, 26, 28, 35, 36, 1000}) {
        EXPECT_FALSE(QuotaCloudKitRetryPolicy::shouldRetry(ck::CloudKitError(static_cast<ck::ErrorCode>(code)))) << code;
    }
}

TEST(QuotaCloudKitRetryPolicyTests, DelaysFollowTheHintOrDoubleUpToTheCap) {
    const ck::CloudKitError plain(ck::ErrorCode::networkFailure);
    struct Case {
        const char* what;
        ck::CloudKitError error;
        std::int64_t attempt;
        std::uint64_t base;
        std::uint64_t cap;
        std::uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"attempt 1", plain, 1, 500, 30000, 500},
        {"attempt 0 as attempt 1", plain, 0, 500, 30000, 500},
        {"negative attempt", plain, std::numeric_limits<std::int64_t>::min(), 500, 30000, 500},
        {"attempt 2", plain, 2, 500, 30000, 1000},
        {"attempt 6", plain, 6, 500, 30000, 16000},
        {"attempt 7 capped", plain, 7, 500, 30000, 30000},
        {"attempt 17 is the largest factor", plain, 17, 500, noCap, 500 * 65536ULL},
        {"attempt 40 as attempt 17", plain, 40, 500, noCap, 500 * 65536ULL},
        {"attempt 40 capped", plain, 40, 500, 30000, 30000},
        {"largest attempt", plain, std::numeric_limits<std::int64_t>::max(), 3, noCap, 3 * 65536ULL},
        {"bits shifted past the top are lost", plain, 17, 1ULL << 60, noCap, 0},
        {"hint 2.5 s", withHint(2.5), 1, 500, 30000, 2500},
        {"hint below the base", withHint(2.5), 1, 5000, 30000, 5000},
        {"hint above the cap", withHint(120.0), 1, 500, 30000, 120000},
        {"hint ignores the attempt", withHint(2.5), 9, 500, 30000, 2500},
        {"hint truncated", withHint(0.0019), 1, 0, 30000, 1},
        {"negative hint", withHint(-3.0), 4, 500, 30000, 500},
        {"negative zero hint", withHint(-0.0), 1, 500, 30000, 500},
        {"integer hint", withHint(std::int64_t{3}), 1, 500, 30000, 3000},
        {"negative integer hint", withHint(std::int64_t{-3}), 1, 500, 30000, 500},
        {"hint on another code", withHint(1.5, ck::ErrorCode::zoneBusy), 1, 500, 30000, 1500},
        {"text hint", withHint(std::string("2.5")), 3, 500, 30000, 2000},
        {"NaN hint", withHint(std::nan("")), 3, 500, 30000, 2000},
        {"infinite hint", withHint(std::numeric_limits<double>::infinity()), 3, 500, 30000, 2000},
        {"negative infinite hint", withHint(-std::numeric_limits<double>::infinity()), 3, 500, 30000, 2000},
        {"hint past the range", withHint(1.0e17), 3, 500, 30000, 2000},
        {"integer hint past the range", withHint(std::numeric_limits<std::int64_t>::max()), 3, 500, 30000, 2000},
        {"largest integer hint that fits", withHint(std::int64_t{18446744073709551}), 1, 0, 0, 18446744073709551000ULL},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(QuotaCloudKitRetryPolicy::retryDelayMillis(test.error, test.attempt, test.base, test.cap), test.expected)
            << test.what;
    }
}

class QuotaCloudKitSaveExecutorTests : public testing::Test {
protected:
    ck::Container container(std::optional<std::string> account = "alice") const {
        return ck::Container("iCloud.com.example.brinkvault", ck::ServiceEnvironment{home.cloudPath(), std::move(account)});
    }
    ck::Database database() const { return container().privateCloudDatabase(); }

    static ck::Record record(const std::string& name, const std::string& value, ck::ZoneID zone = ck::ZoneID()) {
        ck::Record record("QuotaNotifyCloudEvent", ck::RecordID(name, std::move(zone)));
        record.set("sortKey", value);
        return record;
    }

    template <class Body>
    static ck::CloudKitError thrownBy(Body&& body) {
        try {
            body();
        } catch (const ck::CloudKitError& error) {
            return error;
        }
        ADD_FAILURE() << "expected a CloudKitError";
        return ck::CloudKitError(ck::ErrorCode::internalError);
    }

    testsupport::TemporaryHome home;
    ck::ScopedFaultInjection faults;
};

TEST_F(QuotaCloudKitSaveExecutorTests, TimeoutPresets) {
    EXPECT_EQ(Executor::Timeouts::defaultTimeouts(), (Executor::Timeouts{20.0, 30.0}));
    EXPECT_EQ(Executor::Timeouts::approval(), (Executor::Timeouts{8.0, 10.0}));
    EXPECT_FALSE(Executor::Timeouts::approval() == Executor::Timeouts::defaultTimeouts());
}

TEST_F(QuotaCloudKitSaveExecutorTests, AnEmptyListContactsNothing) {
    const Executor executor{Executor::Timeouts::defaultTimeouts(), std::nullopt};
    executor.save(std::vector<ck::Record>{}, database());

    // The asynchronous form still answers once, and not on the caller's thread.
    auto answered = std::make_shared<platform::OneShot<std::thread::id>>();
    executor.save(std::vector<ck::Record>{}, database(), [answered](const ck::Outcome& outcome) {
        EXPECT_FALSE(outcome.has_value());
        answered->resume(std::this_thread::get_id());
    });
    EXPECT_NE(answered->wait(), std::this_thread::get_id());
    EXPECT_TRUE(faults->operationLog().empty());
}

TEST_F(QuotaCloudKitSaveExecutorTests, OneAtomicAllKeysOperationUnderTheExecutorsTimeouts) {
    struct Case {
        Executor executor;
        std::optional<ck::QualityOfService> expectedQuality;
    };
    for (const Case& test : {Case{Executor{Executor::Timeouts::defaultTimeouts(), std::nullopt}, std::nullopt},
                             Case{Executor{Executor::Timeouts::approval(), ck::QualityOfService::utility},
                                  ck::QualityOfService::utility}}) {
        faults->clearOperationLog();
        test.executor.save({record("a", "1"), record("b", "2")}, database());
        const auto log = faults->operationLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].kind, ck::OperationKind::modifyRecords);
        EXPECT_EQ(log[0].recordIDs, (std::vector<ck::RecordID>{ck::RecordID("a"), ck::RecordID("b")}));
        EXPECT_TRUE(log[0].deletedRecordIDs.empty());
        EXPECT_EQ(log[0].savePolicy, ck::SavePolicy::allKeys);
        EXPECT_EQ(log[0].atomic, true);
        EXPECT_EQ(log[0].configuration.timeoutIntervalForRequest, test.executor.timeouts.request);
        EXPECT_EQ(log[0].configuration.timeoutIntervalForResource, test.executor.timeouts.resource);
        EXPECT_EQ(log[0].configuration.qualityOfService, test.expectedQuality);
    }
}

TEST_F(QuotaCloudKitSaveExecutorTests, SavesOverwriteTheServersRecordWhateverItsTag) {
    const Executor executor{Executor::Timeouts::defaultTimeouts(), std::nullopt};
    executor.save(record("notify_event:1", "first"), database());
    // A fresh record of the same name carries no change tag; every key it carries
    // still wins, and keys only the server holds stay, as the service keeps them.
    ck::Record second("QuotaNotifyCloudEvent", ck::RecordID("notify_event:1"));
    second.set("envelopeEncoding", "plain");
    second.set("sortKey", "second");
    executor.save(second, database());
    executor.save(record("notify_event:1", "third"), database());
    const ck::Record stored = ck::BlockingDatabase(database()).fetch(ck::RecordID("notify_event:1"));
    EXPECT_EQ(*stored.get("sortKey")->asText(), "third");
    EXPECT_EQ(*stored.get("envelopeEncoding")->asText(), "plain");
}

TEST_F(QuotaCloudKitSaveExecutorTests, ErrorsReachTheCallerUnchanged) {
    const Executor executor{Executor::Timeouts::defaultTimeouts(), std::nullopt};

    // The operation's own error, with its retry hint.
    faults->failOperations(ck::CloudKitError(ck::ErrorCode::zoneBusy, "busy").setRetryAfterSeconds(4));
    const auto busy = thrownBy([&] { executor.save(record("a", "1"), database()); });
    EXPECT_EQ(busy.code(), ck::ErrorCode::zoneBusy);
    EXPECT_EQ(busy.description(), "busy");
    EXPECT_EQ(busy.retryAfterSeconds(), 4.0);
    EXPECT_TRUE(QuotaCloudKitRetryPolicy::shouldRetry(busy));
    EXPECT_EQ(QuotaCloudKitRetryPolicy::retryDelayMillis(busy, 1, 500, 3000), 4000u);

    // A record that fails makes the operation fail as a whole, as the platform
    // reports it: a partial failure that names the record's own error. In an atomic
    // batch of a custom zone the others are not saved.
    ck::BlockingDatabase(database()).saveZone(ck::ZoneID("BrinkvaultSameAccountV2"));
    const ck::ZoneID zone("BrinkvaultSameAccountV2");
    faults->failRecord("b", ck::CloudKitError(ck::ErrorCode::quotaExceeded));
    const auto partial = thrownBy([&] { executor.save({record("a", "1", zone), record("b", "2", zone)}, database()); });
    EXPECT_EQ(partial.code(), ck::ErrorCode::partialFailure);
    EXPECT_FALSE(QuotaCloudKitRetryPolicy::shouldRetry(partial));
    ASSERT_NE(partial.partialError(ck::RecordID("b", zone)), nullptr);
    EXPECT_EQ(partial.partialError(ck::RecordID("b", zone))->code(), ck::ErrorCode::quotaExceeded);
    EXPECT_EQ(partial.partialError(ck::RecordID("a", zone))->code(), ck::ErrorCode::batchRequestFailed);
    EXPECT_THROW(ck::BlockingDatabase(database()).fetch(ck::RecordID("a", zone)), ck::CloudKitError);

    // Signed out, and slower than the resource timeout.
    EXPECT_EQ(thrownBy([&] { executor.save(record("a", "1"), container(std::nullopt).privateCloudDatabase()); }).code(),
              ck::ErrorCode::notAuthenticated);
    std::vector<double> waits;
    faults->setSleeper([&waits](double seconds) { waits.push_back(seconds); });
    faults->addLatency(31);
    const auto slow = thrownBy([&] { executor.save(record("a", "1"), database()); });
    EXPECT_EQ(slow.code(), ck::ErrorCode::networkFailure);
    EXPECT_EQ(waits, std::vector<double>{20.0});
    EXPECT_TRUE(QuotaCloudKitRetryPolicy::shouldRetry(slow));
}

TEST_F(QuotaCloudKitSaveExecutorTests, CompletionRunsOnceOffTheCallersThread) {
    const Executor executor{Executor::Timeouts::approval(), ck::QualityOfService::utility};
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto done = std::make_shared<platform::OneShot<std::thread::id>>();
    executor.save({record("a", "1")}, database(), [calls, done](const ck::Outcome& outcome) {
        EXPECT_FALSE(outcome.has_value());
        ++*calls;
        done->resume(std::this_thread::get_id());
    });
    EXPECT_NE(done->wait(), std::this_thread::get_id());
    // The waiter cannot be woken a second time.
    EXPECT_FALSE(done->resume(std::this_thread::get_id()));
    EXPECT_EQ(calls->load(), 1);
}

TEST_F(QuotaCloudKitSaveExecutorTests, ConcurrentSavesShareNothing) {
    const Executor executor{Executor::Timeouts::defaultTimeouts(), std::nullopt};
    std::vector<std::thread> savers;
    std::atomic<int> failures = 0;
    for (int index = 0; index < 8; ++index) {
        savers.emplace_back([&, index] {
            try {
                executor.save(record("r" + std::to_string(index), std::to_string(index)), database());
            } catch (const ck::CloudKitError&) {
                ++failures;
            }
        });
    }
    for (auto& saver : savers) saver.join();
    EXPECT_EQ(failures.load(), 0);
    ck::QueryOperation query;
    query.query = ck::Query("QuotaNotifyCloudEvent", ck::Predicate());
    EXPECT_EQ(ck::BlockingDatabase(database()).query(std::move(query)).records.size(), 8u);
}

}  // namespace cloud_kit_save_executor_tests
} // namespace brinkvault
