// Same-account notify events over CloudKit: the record format, publishing through the
// gate with its rate-limit window and retries, pending fetches, history and expiry.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "NotifyCloudTestSupport.h"
#include "notify/QuotaCloudPairingError.h"
#include "notify/QuotaNotifyCloudEventCursorStore.h"
#include "notify/QuotaNotifyCloudEventService.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/Container.h"
#include "support/NumericLocale.h"

namespace brinkvault::testsupport {
namespace notify_cloud_event_tests {

using Mode = QuotaNotifyCloudEventPublishMode;

// Helpers over NotifyCloudTest; every service and database here belongs to account "alice", so
// devices differ only by name and share one private database.
class NotifyCloudEventTests : public NotifyCloudTest {
protected:
    QuotaNotifyCloudEventService service(const std::string& deviceName = "mac") const {
        return QuotaNotifyCloudEventService(configuration_, device("alice", deviceName));
    }
    // A direct handle on the private database, used to write or inspect records without going
    // through the service.
    ck::BlockingDatabase privateDatabase() const {
        return ck::BlockingDatabase(ck::Container(configuration_.cloudKitContainerID, device("alice")).privateCloudDatabase());
    }
    // createdAt is relative to the fixture clock, so secondsAfterNow orders envelopes and sets the
    // latency a publish reports.
    QuotaNotifyEnvelope envelope(const std::string& id, double secondsAfterNow = 0,
                                 std::optional<std::string> target = std::nullopt) const {
        QuotaNotifyEnvelope value = notifyEnvelope(id, clock_.now().addingTimeInterval(secondsAfterNow));
        value.targetDeviceKey = std::move(target);
        return value;
    }
    std::size_t modifyCount() const {
        // Counts save requests in the operation log, failed ones included, so retries and skipped
        // publishes can be counted.
        std::size_t count = 0;
        for (const auto& entry : faults_->operationLog()) count += entry.kind == ck::OperationKind::modifyRecords;
        return count;
    }
    static ck::CloudKitError cloudError(ck::ErrorCode code, std::optional<double> retryAfter = std::nullopt) {
        ck::CloudKitError error(code);
        // The retry hint is attached only when given, so the no-hint rows exercise the service's
        // own back-off.
        if (retryAfter) error.setRetryAfterSeconds(*retryAfter);
        return error;
    }
    void failSaves(const ck::CloudKitError& error, std::size_t times) const {
        // The next `times` save operations fail with `error`; later ones reach the server.
        faults_->failOperations(error, ck::OperationMatch{ck::OperationKind::modifyRecords}, times);
    }
};

TEST(NotifyCloudEventFormatTests, TargetFamiliesFollowTheKeysPlatformWords) {
    // Blank, "*", "broadcast" and "all" mean every device; words are matched after trimming and
    // regardless of case, so "  iPhone-15  " and "IPAD-PRO" are ios and "MacBook Pro" is mac;
    // other words, even "localhost", fall back to "all".
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "all"},    {"", "all"},         {"  *  ", "all"},       {"BROADCAST", "all"},
        {"all", "all"},           {"ios", "ios"},      {"  iPhone-15  ", "ios"}, {"IPAD-PRO", "ios"},
        {"mobile", "ios"},        {"ios_all", "ios"},  {"MacBook Pro", "mac"},   {"macOS", "mac"},
        {"local", "mac"},         {"mac_local", "mac"}, {"apple-watch", "all"},  {"localhost", "all"},
    };
    for (const auto& [key, family] : cases) {
        SCOPED_TRACE(key.value_or("<none>"));
        EXPECT_EQ(QuotaNotifyCloudEventService::targetFamily(key), family);
    }
}

TEST(NotifyCloudEventFormatTests, SortKeysPadTheMillisecondsAndLowerCaseTheID) {
    // A key is milliseconds since 1970 padded to 20 digits, a colon, then the lower-cased id:
    // 1733000000.0 s gives 1733000000000 ms. Negative and NaN times clamp to zero and 1e300 to the
    // largest signed 64-bit value.
    const struct {
        double secondsSince1970;
        const char* id;
        const char* expected;
    } cases[] = {
        {1733000000.0, "ABC", "00000001733000000000:abc"},
        {1733000000.0005, "x", "00000001733000000001:x"},  // half a millisecond rounds away from zero
        {-5.0, "Old", "00000000000000000000:old"},
        {1.0e300, "far", "09223372036854775807:far"},
        {std::nan(""), "nan", "00000000000000000000:nan"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.id);
        // The id doubles as the row label and as the key's suffix.
        auto value = notifyEnvelope(test.id, platform::Date::fromTimeIntervalSince1970(test.secondsSince1970));
        EXPECT_EQ(QuotaNotifyCloudEventService::sortKey(value), test.expected);
    }
}

TEST(NotifyCloudEventFormatTests, AfterDateReadsTheMillisecondsBeforeTheColon) {
    // The number before the colon is read as milliseconds: 1733000000000 becomes 1733000000 s, and
    // "  1500:x \n" is trimmed and gives 1.5 s.
    EXPECT_EQ(QuotaNotifyCloudEventService::afterDate("00000001733000000000:abc"),
              platform::ISO8601::parse("2024-11-30T20:53:20Z"));
    EXPECT_EQ(QuotaNotifyCloudEventService::afterDate("  1500:x \n"), platform::Date::fromTimeIntervalSince1970(1.5));
    // No key, blank text, no colon, a non-numeric or infinite prefix, an empty prefix, or a blank
    // inside the number each give no date.
    for (const std::optional<std::string>& key : {std::optional<std::string>(), std::optional<std::string>(""),
                                                 std::optional<std::string>("   "), std::optional<std::string>("abc"),
                                                 std::optional<std::string>("x:1"), std::optional<std::string>("inf:1"),
                                                 std::optional<std::string>(":1"), std::optional<std::string>("12 :1")}) {
        SCOPED_TRACE(key.value_or("<none>"));
        EXPECT_EQ(QuotaNotifyCloudEventService::afterDate(key), std::nullopt);
    }
}

TEST(NotifyCloudEventFormatTests, AfterDateReadsAlikeInEveryLocale) {
    // Keys with a sign, a fraction, an exponent, a decimal comma, an overflowing exponent and two
    // points, parsed once under a decimal-comma locale.
    const std::vector<std::string> keys = {"1765000000123.5:abc", "00000001733000000000:abc", "+1500:x", "-1500.25:x",
                                           "1.5e3:x", "1,5:x", "1.5e999:x", "1.5.0:x"};
    std::vector<std::optional<platform::Date>> inCommaLocale;
    {
        testsupport::ScopedCommaDecimalNumericLocale numeric;
        // GTEST_SKIP returns from the whole test, so the comparisons below never run without such
        // a locale.
        if (!numeric.active()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
        for (const std::string& key : keys) inCommaLocale.push_back(QuotaNotifyCloudEventService::afterDate(key));
    }
    for (std::size_t index = 0; index < keys.size(); ++index) {
        // Each result under the comma locale must equal the one under the default locale.
        EXPECT_EQ(inCommaLocale[index], QuotaNotifyCloudEventService::afterDate(keys[index])) << keys[index];
    }
    // Fractions are kept: 1765000000123.5 ms is 1765000000.1235 s and "-1500.25" gives -1.50025 s;
    // "+1500" and "1.5e3" both give 1.5 s.
    EXPECT_EQ(inCommaLocale[0], platform::Date::fromTimeIntervalSince1970(1765000000123.5 / 1000.0));
    EXPECT_EQ(inCommaLocale[2], platform::Date::fromTimeIntervalSince1970(1.5));
    EXPECT_EQ(inCommaLocale[3], platform::Date::fromTimeIntervalSince1970(-1500.25 / 1000.0));
    EXPECT_EQ(inCommaLocale[4], platform::Date::fromTimeIntervalSince1970(1.5));
    // The comma form, the overflow and "1.5.0" give no date.
    for (const std::size_t unread : {5u, 6u, 7u}) EXPECT_EQ(inCommaLocale[unread], std::nullopt) << keys[unread];
}

TEST(NotifyCloudEventFormatTests, SubscriptionsCoverEverySurfaceWithTheAlwaysTruePredicate) {
    // One subscription per alert surface, each ending in the surface's lower-case name.
    EXPECT_EQ(QuotaNotifyCloudEventService::subscriptionID(QuotaAlertSurface::macOS), "quota.cloudkit.notify.same_account.macos");
    EXPECT_EQ(QuotaNotifyCloudEventService::subscriptionID(QuotaAlertSurface::iOS), "quota.cloudkit.notify.same_account.ios");
    EXPECT_EQ(QuotaNotifyCloudEventService::subscriptionID(QuotaAlertSurface::watchOS), "quota.cloudkit.notify.same_account.watchos");
    EXPECT_EQ(QuotaNotifyCloudEventService::subscriptionID(QuotaAlertSurface::webhook), "quota.cloudkit.notify.same_account.webhook");
    // The predicate matches every record.
    EXPECT_EQ(QuotaNotifyCloudEventService::subscriptionPredicate(), ck::Predicate::truePredicate());
}

TEST(NotifyCloudEventFormatTests, RetryDelaysFollowTheCodeAndTheServersHint) {
    // A finite 30 s hint on a rate-limit error.
    const ck::CloudKitError limited = ck::CloudKitError(ck::ErrorCode::requestRateLimited).setRetryAfterSeconds(30);
    const ck::CloudKitError shortHint = ck::CloudKitError(ck::ErrorCode::requestRateLimited).setRetryAfterSeconds(0.1);
    const ck::CloudKitError endless =
        ck::CloudKitError(ck::ErrorCode::requestRateLimited).setRetryAfterSeconds(std::numeric_limits<double>::infinity());
    // The hint stored as a string, not a number, under the retry-after key.
    ck::CloudKitError textHint(ck::ErrorCode::requestRateLimited);
    textHint.setUserInfo(ck::CloudKitError::retryAfterKey, std::string("30"));
    const ck::CloudKitError network(ck::ErrorCode::networkFailure);
    const std::runtime_error other("not CloudKit");
    const struct {
        const char* what;
        const std::exception* error;
        int attempt;
        double expected;
    } cases[] = {
        {"no error", nullptr, 3, 0.75},        {"other error", &other, 2, 0.5},
        {"hint wins", &limited, 1, 30},        {"base wins over a short hint", &shortHint, 3, 0.75},
        {"non-finite hint", &endless, 2, 1.0}, {"text hint", &textHint, 1, 0.5},
        {"network 1", &network, 1, 0.5},       {"network 3", &network, 3, 2.0},
    };
    // Traced from the rows: network failures wait 0.5 then 2.0 s on attempts 1 and 3; the 30 s
    // hint is used as is; a 0.1 s hint on attempt 3 gives 0.75, as with no error; the text hint is
    // not read, giving 0.5 on attempt 1; an infinite hint on attempt 2 gives 1.0.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_DOUBLE_EQ(QuotaNotifyCloudEventService::retryDelay(test.error, test.attempt), test.expected);
    }
}

TEST_F(NotifyCloudEventTests, TheRecordCarriesTheSevenFieldsAndCompressesOnlyLargeJSON) {
    // The target is trimmed in the record and mapped to the "ios" family.
    const auto small = service().makeRecord(envelope("Event-A", 0, "  iPhone-15 "));
    EXPECT_EQ(small.record.recordID().recordName, "notify_event:Event-A");
    // Exactly these seven fields in this order; the record name is "notify_event:" plus the id as
    // given.
    EXPECT_EQ(small.record.allKeys(), (std::vector<std::string>{"envelopeID", "createdAt", "sortKey", "targetFamily",
                                                                "targetDeviceKey", "envelopeData", "envelopeEncoding"}));
    EXPECT_EQ(*small.record.get("envelopeID")->asText(), "Event-A");
    EXPECT_EQ(*small.record.get("targetDeviceKey")->asText(), "iPhone-15");
    EXPECT_EQ(*small.record.get("targetFamily")->asText(), "ios");
    EXPECT_EQ(small.encoding, "plain");
    // Plain encoding stores the JSON unchanged, so stored and original sizes match.
    EXPECT_EQ(small.originalBytes, small.storedBytes);

    // An absent or blank target leaves the device key out of the record and targets "all".
    for (const std::optional<std::string>& blank : {std::optional<std::string>(), std::optional<std::string>(" \n")}) {
        const auto untargeted = service().makeRecord(envelope("b", 0, blank));
        EXPECT_FALSE(untargeted.record.contains("targetDeviceKey"));
        EXPECT_EQ(*untargeted.record.get("targetFamily")->asText(), "all");
    }

    auto large = envelope("large");
    // A 5000-character body makes the JSON large enough to be stored compressed.
    large.body = std::string(5000, 'z');
    const auto compressed = service().makeRecord(large);
    EXPECT_EQ(compressed.encoding, "lzfse");
    // The stored payload must be more than 96 bytes smaller than the original JSON.
    EXPECT_LT(compressed.storedBytes + 96, compressed.originalBytes);
}

TEST_F(NotifyCloudEventTests, PreconditionFailuresComeFirstAndRecordNothing) {
    // Refused container ids: empty, a padded name without the iCloud prefix, an unexpanded build
    // placeholder and the example id; a missing account gives iCloudUnavailable. The error carries
    // the id exactly as configured.
    const struct {
        const char* containerID;
        std::optional<std::string> account;
        QuotaCloudPairingError expected;
    } cases[] = {
        {"", "alice", QuotaCloudPairingError::invalidContainerIdentifier("")},
        {"  org.brinkvault  ", "alice", QuotaCloudPairingError::invalidContainerIdentifier("  org.brinkvault  ")},
        {"iCloud.$(TEAM).app", "alice", QuotaCloudPairingError::invalidContainerIdentifier("iCloud.$(TEAM).app")},
        {"iCloud.com.example.app", "alice", QuotaCloudPairingError::invalidContainerIdentifier("iCloud.com.example.app")},
        {"iCloud.org.brinkvault.tests", std::nullopt, QuotaCloudPairingError::iCloudUnavailable()},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.containerID);
        QuotaSyncConfiguration configuration = configuration_;
        configuration.cloudKitContainerID = test.containerID;
        const QuotaNotifyCloudEventService broken(configuration, device(test.account));
        try {
            // Strict mode still fails here on the configuration check alone.
            broken.publish(envelope("e"), "test", Mode::strict);
            ADD_FAILURE() << "no error";
        } catch (const QuotaCloudPairingError& error) {
            EXPECT_EQ(error, test.expected);
        }
        // fetchPending and deleteExpiredRecords apply the same checks.
        EXPECT_THROW(broken.fetchPending("mac", std::nullopt, 5, "test"), QuotaCloudPairingError);
        EXPECT_THROW(broken.deleteExpiredRecords(10, "test"), QuotaCloudPairingError);
    }
    // No observation and no server operation at all, for any row.
    EXPECT_TRUE(observations(QuotaNotifyCloudEventService::component).empty());
    EXPECT_TRUE(faults_->operationLog().empty());
}

TEST_F(NotifyCloudEventTests, BlanksAroundTheContainerIdentifierOpenTheContainerItNames) {
    QuotaSyncConfiguration padded = configuration_;
    // Blanks around a well-formed iCloud id are trimmed, unlike the refused padded row above, and
    // the record lands in the container named.
    padded.cloudKitContainerID = "  iCloud.org.brinkvault.tests \n";
    QuotaNotifyCloudEventService(padded, device("alice")).publish(envelope("e1"), "test", Mode::strict);
    EXPECT_NO_THROW(privateDatabase().fetch(ck::RecordID("notify_event:e1")));
}

TEST_F(NotifyCloudEventTests, ThePublishObservationListsTheRecordExactly) {
    // Created 2.0004 s before now, so the latency is 2000.4 ms, recorded as 2000; the device key
    // keeps its blanks here.
    auto value = envelope("E1", -2.0004, " mac-studio ");
    EXPECT_EQ(service().publish(value, "router.route", Mode::strict), "notify_event:E1");
    const auto recorded = observations(QuotaNotifyCloudEventService::component);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].action, "publish");
    EXPECT_EQ(recorded[0].caller, "router.route");
    EXPECT_EQ(recorded[0].latency, 2000);
    EXPECT_FALSE(recorded[0].bytes);
    // The detail map must match exactly, with no extra keys; targetDeviceKey is recorded untrimmed
    // although the record stores it trimmed, and plain encoding makes original and stored sizes
    // equal.
    const std::map<std::string, std::string> expected = {
        {"recordName", "notify_event:E1"},
        {"sortKey", QuotaNotifyCloudEventService::sortKey(value)},
        {"targetFamily", "mac"},
        {"targetDeviceKey", " mac-studio "},
        {"attempt", "1"},
        {"envelopeEncoding", "plain"},
        {"envelopeOriginalBytes", recorded[0].detail("envelopeStoredBytes")},
        {"envelopeStoredBytes", recorded[0].detail("envelopeStoredBytes")},
        {"envelopeID", "E1"},
        {"observed_at", observationTimestampText(clock_.now())},
        {"sent_at", observationTimestampText(value.createdAt)},
        {"latency_ms", "2000"},
    };
    EXPECT_EQ((recorded[0].details.get<std::map<std::string, std::string>>()), expected);
    // Publishing the same id again overwrites the one record.
    value.title = "Second";
    service().publish(value, "router.route", Mode::strict);
    const auto stored = service().fetch("notify_event:E1", "test");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->envelope.title, "Second");
}

TEST_F(NotifyCloudEventTests, NetworkFailuresAreRetriedFourTimesWithGrowingWaits) {
    // Four failures against four allowed attempts, so the publish fails after the last one.
    failSaves(cloudError(ck::ErrorCode::networkFailure), 4);
    EXPECT_THROW(service().publish(envelope("e"), "test", Mode::strict), ck::CloudKitError);
    // Waits come only between attempts: three waits for four attempts, doubling from 0.5 s.
    EXPECT_EQ(sleeper_.waits(), (std::vector<double>{0.5, 1.0, 2.0}));
    EXPECT_EQ(actions(QuotaNotifyCloudEventService::component),
              (std::vector<std::string>{"publish_retry", "publish_retry", "publish_retry", "publish_error"}));
    const auto last = observations(QuotaNotifyCloudEventService::component).back();
    // The final error observation reports attempt 4 of 4, marks it retryable and shows envelopeID
    // as "<absent>".
    EXPECT_EQ(last.detail("attempt"), "4");
    EXPECT_EQ(last.detail("maxAttempts"), "4");
    EXPECT_EQ(last.detail("retryable"), "true");
    EXPECT_EQ(last.detail("mode"), "strict");
    EXPECT_EQ(last.detail("envelopeID"), "<absent>");
    EXPECT_EQ(modifyCount(), 4u);
}

TEST_F(NotifyCloudEventTests, FinalErrorsAreNotRetried) {
    const struct {
        const char* what;
        ck::ErrorCode code;
        std::string id;
    } cases[] = {
        {"server record changed", ck::ErrorCode::serverRecordChanged, "e"},
        {"permission", ck::ErrorCode::permissionFailure, "f"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // One failure each; the error ends the publish on its first attempt.
        failSaves(cloudError(test.code), 1);
        EXPECT_THROW(service().publish(envelope(test.id), "test", Mode::strict), ck::CloudKitError);
        const auto last = observations(QuotaNotifyCloudEventService::component).back();
        EXPECT_EQ(last.action, "publish_error");
        EXPECT_EQ(last.detail("attempt"), "1");
        EXPECT_EQ(last.detail("retryable"), "false");
    }
    // The platform refuses a non-ASCII record name outright.
    EXPECT_THROW(service().publish(envelope("café"), "test", Mode::strict), ck::CloudKitError);
    EXPECT_EQ(observations(QuotaNotifyCloudEventService::component).back().detail("retryable"), "false");
    // None of these publishes slept, since none was retried.
    EXPECT_TRUE(sleeper_.waits().empty());
}

TEST_F(NotifyCloudEventTests, AStrictPublishWaitsOutTheServersBackOffThenClearsTheWindow) {
    // One rate-limited failure with a 30 s hint.
    failSaves(cloudError(ck::ErrorCode::requestRateLimited, 30), 1);
    EXPECT_EQ(service().publish(envelope("e"), "test", Mode::strict), "notify_event:e");
    // Strict mode sleeps the whole hint, then the second attempt succeeds.
    EXPECT_EQ(sleeper_.waits(), std::vector<double>{30.0});
    const auto recorded = observations(QuotaNotifyCloudEventService::component);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].action, "publish_retry");
    // The hint is recorded with one decimal, "30.0".
    EXPECT_EQ(recorded[0].detail("retryAfterSeconds"), "30.0");
    EXPECT_EQ(recorded[0].detail("error"), ck::CloudKitError(ck::ErrorCode::requestRateLimited).description());
    EXPECT_EQ(recorded[1].detail("attempt"), "2");
    // A success leaves the shared rate-limit window empty.
    EXPECT_FALSE(QuotaNotifyCloudEventRateLimitState::shared().until());
}

TEST_F(NotifyCloudEventTests, FastFallbackDefersALongBackOffAndLaterPublishesAreSkipped) {
    failSaves(cloudError(ck::ErrorCode::requestRateLimited, 30), 1);
    // The window end the deferred publish should set: 30 s from now.
    const platform::Date deferredUntil = clock_.now().addingTimeInterval(30);
    try {
        // Fast fallback does not sleep through a 30 s hint; it stores the window and throws at
        // once.
        service().publish(envelope("e"), "test", Mode::preferFastFallback);
        ADD_FAILURE() << "no error";
    } catch (const QuotaNotifyCloudEventServiceError& error) {
        EXPECT_EQ(error.until(), deferredUntil);
        EXPECT_EQ(error.description(), "Cloud notify publish suppressed by local rate-limit window. Retry after 30s.");
    }
    EXPECT_TRUE(sleeper_.waits().empty());
    const std::size_t requests = modifyCount();

    // 10.4 s into the window a strict publish is refused locally, with no new save request.
    clock_.advance(10.4);
    EXPECT_THROW(service().publish(envelope("f"), "test", Mode::strict), QuotaNotifyCloudEventServiceError);
    EXPECT_EQ(modifyCount(), requests);
    const auto recorded = observations(QuotaNotifyCloudEventService::component);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].action, "publish_defer_rate_limited");
    EXPECT_EQ(recorded[0].detail("mode"), "prefer_fast_fallback");
    EXPECT_EQ(recorded[0].detail("retryAfterSeconds"), "30.0");
    EXPECT_EQ(recorded[1].action, "publish_skip_rate_limited");
    // Remaining time: 30 − 10.4 = 19.6 s, recorded with one decimal.
    EXPECT_EQ(recorded[1].detail("retryAfterSeconds"), "19.6");
    // Built now from the same window end, the description shows the remaining 19.6 s as 20s.
    EXPECT_EQ(QuotaNotifyCloudEventServiceError::localRateLimited(deferredUntil).description(),
              "Cloud notify publish suppressed by local rate-limit window. Retry after 20s.");

    // A passed window stays stored but no longer blocks.
    clock_.advance(20);
    // At 30.4 s the window has passed: the publish goes through and the window is cleared.
    EXPECT_NO_THROW(service().publish(envelope("g"), "test", Mode::strict));
    EXPECT_FALSE(QuotaNotifyCloudEventRateLimitState::shared().until());
}

// The observations go to the account's other devices, which read "30.0", not "30,0".
TEST_F(NotifyCloudEventTests, RetryWaitsAreRecordedWithADecimalPointUnderADecimalCommaLocale) {
    ScopedCommaDecimalNumericLocale numeric;
    if (!numeric.active()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    // A short 1.5 s hint is waited out in strict mode.
    failSaves(cloudError(ck::ErrorCode::requestRateLimited, 1.5), 1);
    EXPECT_NO_THROW(service().publish(envelope("e"), "test", Mode::strict));
    // The same deferral and skip as in the test above; all three recorded waits must use a decimal
    // point.
    failSaves(cloudError(ck::ErrorCode::requestRateLimited, 30), 1);
    EXPECT_THROW(service().publish(envelope("f"), "test", Mode::preferFastFallback), QuotaNotifyCloudEventServiceError);
    clock_.advance(10.4);
    EXPECT_THROW(service().publish(envelope("g"), "test", Mode::strict), QuotaNotifyCloudEventServiceError);
    std::vector<std::pair<std::string, std::string>> waits;
    for (const auto& observation : observations(QuotaNotifyCloudEventService::component)) {
        if (observation.details.contains("retryAfterSeconds")) {
            waits.emplace_back(observation.action, observation.detail("retryAfterSeconds"));
        }
    }
    // "1.5" keeps its one decimal; 30 and 19.6 appear as they would in the default locale.
    EXPECT_EQ(waits, (std::vector<std::pair<std::string, std::string>>{{"publish_retry", "1.5"},
                                                                        {"publish_defer_rate_limited", "30.0"},
                                                                        {"publish_skip_rate_limited", "19.6"}}));
}

TEST_F(NotifyCloudEventTests, FastFallbackRetriesShortBackOffs) {
    // A 1.5 s hint is short enough that fast fallback waits it out instead of deferring.
    failSaves(cloudError(ck::ErrorCode::requestRateLimited, 1.5), 1);
    EXPECT_NO_THROW(service().publish(envelope("e"), "test", Mode::preferFastFallback));
    // Three rate-limited failures without a hint are waited out with 0.5, 1.0 and 2.0 s, and the
    // fourth attempt succeeds.
    failSaves(cloudError(ck::ErrorCode::requestRateLimited), 3);
    EXPECT_NO_THROW(service().publish(envelope("f"), "test", Mode::preferFastFallback));
    EXPECT_EQ(sleeper_.waits(), (std::vector<double>{1.5, 0.5, 1.0, 2.0}));
}

TEST_F(NotifyCloudEventTests, ExpiryRunsAfterTheFirstSuccessAndThenOncePerDay) {
    // Cleanup times below are checked against this starting instant.
    const auto base = clock_.now();
    {
        // 450 records older than a week, written straight to the server.
        const auto database = privateDatabase();
        std::vector<ck::Record> batch;
        for (int index = 0; index < 450; ++index) {
            // Each old record is over eight days old, one more second per index, so all 450 are
            // past the seven-day limit.
            auto old = notifyEnvelope("old-" + std::to_string(index), base.addingTimeInterval(-8 * 86400.0 - index));
            batch.push_back(service().makeRecord(old).record);
            // Saved in three batches of 150 through the raw database.
            if (batch.size() == 150) {
                ck::ModifyRecordsOperation operation;
                operation.recordsToSave = std::move(batch);
                batch.clear();
                // A set outcome would mean the batch failed.
                ASSERT_FALSE(database.modify(std::move(operation)).outcome);
            }
        }
    }
    // The first successful publish starts a cleanup; drain waits for it before the observations
    // are read.
    service().publish(envelope("fresh"), "test", Mode::strict);
    QuotaNotifyCloudEventCleanupGate::shared().drain();
    auto expiries = [&] {
        std::vector<CloudObservation> found;
        for (auto& observation : observations(QuotaNotifyCloudEventService::component)) {
            if (observation.action == "expire_old_records") found.push_back(observation);
        }
        return found;
    };
    // One run so far, removing 400 of the 450 and attributed to the serialized publish.
    ASSERT_EQ(expiries().size(), 1u);
    EXPECT_EQ(expiries()[0].units, 400);
    EXPECT_EQ(expiries()[0].caller, "publishSerialized(envelope:caller:mode:)");
    EXPECT_EQ(expiries()[0].detail("ttlDays"), "7");
    EXPECT_EQ(QuotaNotifyCloudEventCleanupGate::shared().lastCleanupAt(), base);

    // 86399 s later is still within a day of the last cleanup, so no new run starts.
    clock_.advance(86399);
    service().publish(envelope("later"), "test", Mode::strict);
    QuotaNotifyCloudEventCleanupGate::shared().drain();
    EXPECT_EQ(expiries().size(), 1u);

    // At exactly 86400 s a run is due again and removes the remaining 50.
    clock_.advance(1);
    service().publish(envelope("next-day"), "test", Mode::strict);
    QuotaNotifyCloudEventCleanupGate::shared().drain();
    ASSERT_EQ(expiries().size(), 2u);
    EXPECT_EQ(expiries()[1].units, 50);
    // Nothing left to expire: 0, and nothing recorded.
    EXPECT_EQ(service().deleteExpiredRecords(604800, "test"), 0);
    EXPECT_EQ(expiries().size(), 2u);
}

TEST_F(NotifyCloudEventTests, AnotherDeviceFetchesAfterItsCursorAndThenGetsNothing) {
    const auto phone = service("iphone");
    const auto mac = service("mac");
    // Four targets: the bare "mac" word, an iPad, everyone, and another specific mac.
    phone.publish(envelope("to-mac", 1, "mac"), "test", Mode::strict);
    phone.publish(envelope("to-ipad", 2, "ipad-air"), "test", Mode::strict);
    phone.publish(envelope("to-all", 3), "test", Mode::strict);
    phone.publish(envelope("to-other-mac", 4, "macbook-air"), "test", Mode::strict);

    const QuotaNotifyCloudEventCursorStore cursorStore(configuration_, "Main Mac");
    // The "Main Mac" cursor is empty on first load, so the fetch starts from the beginning.
    auto pending = mac.fetchPending("mac-mini", cursorStore.load().latestSortKey, 10, "mac.poll");
    std::vector<std::string> ids;
    for (const auto& message : pending) ids.push_back(message.envelope.id);
    // "mac-mini" gets the bare "mac" target and the broadcast; the one aimed at "macbook-air" is
    // left out though it is in the mac family, and so is the iPad one.
    EXPECT_EQ(ids, (std::vector<std::string>{"to-mac", "to-all"}));
    // Saving the newest returned key makes the next fetch start after it.
    cursorStore.save(pending.back().sortKey);

    EXPECT_TRUE(mac.fetchPending("mac-mini", cursorStore.load().latestSortKey, 10, "mac.poll").empty());
    const auto fetches = observations(QuotaNotifyCloudEventService::component);
    // Without a cursor the observation shows "-"; units counts the events returned.
    EXPECT_EQ(fetches[fetches.size() - 2].detail("afterSortKey"), "-");
    EXPECT_EQ(fetches[fetches.size() - 2].units, 2);
    EXPECT_EQ(fetches.back().detail("afterSortKey"), pending.back().sortKey);
    EXPECT_EQ(fetches.back().units, 0);

    // The newest `limit`, ascending; limit 0 still asks for 64.
    for (int index = 0; index < 10; ++index) phone.publish(envelope("burst-" + std::to_string(index), 10 + index), "test", Mode::strict);
    // With the cursor past "to-all", all ten bursts are candidates; limit 3 leaves burst-7 to
    // burst-9.
    pending = mac.fetchPending("mac-mini", cursorStore.load().latestSortKey, 3, "mac.poll");
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending.front().envelope.id, "burst-7");
    EXPECT_EQ(pending.back().envelope.id, "burst-9");
    faults_->clearOperationLog();
    EXPECT_TRUE(mac.fetchPending("mac-mini", std::nullopt, 0, "mac.poll").empty());
    EXPECT_EQ(faults_->operationLog().back().resultsLimit, 64u);
    // The observation counts 12 matches, the two earlier events plus the ten bursts, although
    // nothing was returned.
    EXPECT_EQ(observations(QuotaNotifyCloudEventService::component).back().units, 12);
}

TEST_F(NotifyCloudEventTests, UndecodableRecordsAreSkippedOrReportedAsNone) {
    const auto database = privateDatabase();
    // Four records saved past the service: no sort key, JSON holding only a title, plain data
    // marked lzfse, and no encoding mark.
    ck::Record noSortKey = service().makeRecord(envelope("no-sort-key")).record;
    noSortKey.remove("sortKey");
    ck::Record badJSON = service().makeRecord(envelope("bad-json")).record;
    badJSON.set("envelopeData", platform::dataFromString("{\"title\":\"t\"}"));
    ck::Record badLZFSE = service().makeRecord(envelope("bad-lzfse")).record;
    badLZFSE.set("envelopeEncoding", "lzfse");
    ck::Record unmarked = service().makeRecord(envelope("unmarked")).record;
    unmarked.remove("envelopeEncoding");
    for (auto record : {noSortKey, badJSON, badLZFSE, unmarked}) database.save(record);

    // Only the unmarked record comes back, read as plain; the other three are skipped without
    // failing the fetch.
    const auto pending = service().fetchPending("mac", std::nullopt, 10, "test");
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].envelope.id, "unmarked");
    // Fetching one undecodable record gives none and records the skip; a record that does not
    // exist throws instead.
    EXPECT_FALSE(service().fetch("notify_event:bad-json", "test"));
    EXPECT_EQ(observations(QuotaNotifyCloudEventService::component).back().action, "fetch_record_skip_invalid_payload");
    EXPECT_THROW(service().fetch("notify_event:missing", "test"), ck::CloudKitError);
}

TEST_F(NotifyCloudEventTests, HistoryPagesByCreationTimeWhateverTheTarget) {
    for (int index = 0; index < 5; ++index) {
        // Odd indexes target an iPad, even ones a mac, one second apart.
        service().publish(envelope("h" + std::to_string(index), index, index % 2 ? "ipad" : "mac"), "test", Mode::strict);
    }
    // Newest first before the given instant, whatever the target: h4 then h3.
    const auto first = service().fetchInboxHistory(clock_.now().addingTimeInterval(100), 2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].envelope.id, "h4");
    EXPECT_EQ(first[1].envelope.id, "h3");
    // History entries are marked as same-account cloud deliveries, name their record, and use the
    // creation time as archive time.
    EXPECT_EQ(first[0].origin, QuotaNotifyArchiveOrigin::iOSSameAccountCloudKit);
    EXPECT_EQ(first[0].deliveredVia, std::vector<std::string>{"QuotaNotifyCloudEvent"});
    EXPECT_EQ(first[0].mailboxRecordName, "notify_event:h4");
    EXPECT_EQ(first[0].archivedAt, first[0].envelope.createdAt);
    // Paging from h3's own creation time leaves h3 out; limit 0 here yields one entry, h2, and the
    // observation still records 0.
    const auto second = service().fetchInboxHistory(first.back().envelope.createdAt, 0);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].envelope.id, "h2");
    const auto recorded = observations(QuotaNotifyCloudEventService::component).back();
    EXPECT_EQ(recorded.detail("limit"), "0");
    EXPECT_EQ(recorded.caller, "fetchInboxHistory(before:limit:)");
}

TEST_F(NotifyCloudEventTests, EightThreadsPublishOneBodyAtATime) {
    // running counts bodies inside the gate at once; overlaps counts each entry that finds another
    // body running.
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    for (int index = 0; index < 8; ++index) {
        threads.emplace_back([&, index] {
            // Each thread writes only its own slot of results.
            results[static_cast<std::size_t>(index)] = QuotaNotifyCloudEventPublishGate::shared().run([&] {
                if (running.fetch_add(1) != 0) ++overlaps;
                const auto name = service().publishSerialized(envelope("t" + std::to_string(index)), "test", Mode::strict);
                running.fetch_sub(1);
                return name;
            });
        });
    }
    for (auto& thread : threads) thread.join();
    // No overlap means the gate ran the eight bodies one at a time.
    EXPECT_EQ(overlaps.load(), 0);
    // Each thread gets back the record name of its own envelope.
    for (int index = 0; index < 8; ++index) EXPECT_EQ(results[static_cast<std::size_t>(index)], "notify_event:t" + std::to_string(index));
    // A body that throws still lets the next one in.
    EXPECT_THROW(QuotaNotifyCloudEventPublishGate::shared().run([]() -> std::string { throw std::runtime_error("x"); }),
                 std::runtime_error);
    // After a body threw, the gate still admits the next one.
    EXPECT_EQ(QuotaNotifyCloudEventPublishGate::shared().run([] { return std::string("next"); }), "next");
}

}  // namespace notify_cloud_event_tests
} // namespace brinkvault::testsupport
