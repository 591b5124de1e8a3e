/*
 * Exercises QuotaNotificationRouter from its static route plan, through the refusal of blank
 * envelopes, to full routes against recording services. A RouterCallLog shared by those services
 * records each call as text and holds named failure functions that make the matching call throw,
 * so a case can check the exact call order, the observations written and the result or error. The
 * fixture installs an in-memory default key-value store and a manual clock, and builds services
 * bound to the current log. Results and observations are flattened into single strings, so every
 * expectation is a plain string comparison.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "notifications/NotificationRouterTestSupport.h"
#include "notifications/QuotaNotificationRouter.h"
#include "notify/NotifyTestSupport.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/cloudkit/CloudKitError.h"
#include "support/ObservationCapture.h"
#include "support/TemporaryHome.h"

namespace brinkvault {
namespace notification_router_tests {

using notification_router_test_support::RecordingRouterServices;
using notification_router_test_support::RouterCallLog;
namespace ck = platform::cloudkit;

// The envelope, the fixture's manual clock and the expected retry and prune call texts all use
// this one instant, so changing it means changing all three together.
constexpr const char* routeInstant = "2026-03-01T12:00:00Z";

// Builds envelope "env-1" with the given target key, where nullopt means no target at all. The
// mode extra is written only when present, so nullopt leaves the key absent while "" stores an
// empty value. The route cases show that isArchive decides whether the route ends with an inbox
// upsert.
QuotaNotifyEnvelope routedEnvelope(std::optional<std::string> target, std::optional<std::string> sameAccountMode,
                                   bool isArchive) {
    QuotaNotifyEnvelope envelope =
        testsupport::notifyEnvelope("env-1", testsupport::notifyInstant(routeInstant), "Quota", "Renewed");
    envelope.targetDeviceKey = std::move(target);
    if (sameAccountMode) envelope.extras["same_account_mode"] = *sameAccountMode;
    envelope.isArchive = isArchive;
    return envelope;
}

// "action {key=value,…}" without the keys the recorder adds itself.
std::string observationText(const testsupport::CapturedObservation& observation) {
    // The recorder adds the skipped keys with values that depend on the run, so leaving them out
    // keeps the text comparable. Keys come out in the order items() yields them, which the
    // expectations list alphabetically, for example code, envelopeID, error. get<std::string>()
    // requires every kept value to be a string, which is why retryAfterSeconds is expected as text
    // such as "30.0".
    std::string text;
    for (const auto& [key, value] : observation.details.items()) {
        if (key == "observed_at" || key == "sent_at" || key == "latency_ms") continue;
        // The comma goes only before the second and later pairs, so empty details give "action
        // {}".
        text += (text.empty() ? "" : ",") + key + "=" + value.get<std::string>();
    }
    return observation.action + " {" + text + "}";
}

std::string resultText(const QuotaNotificationRouteResult& result) {
    std::string text = result.envelopeID;
    text += std::string(" local=") + (result.deliveredLocally ? "1" : "0");
    text += std::string(" same=") + (result.enqueuedSameAccount ? "1" : "0");
    text += " transport=" + result.sameAccountTransport.value_or("<none>");
    text += std::string(" limited=") + (result.sameAccountRateLimited ? "1" : "0");
    text += " retry=" + (result.sameAccountRetryAfterSeconds
                             ? platform::cFormat("%.2f", *result.sameAccountRetryAfterSeconds)
                             : std::string("<none>"));
    text += std::string(" mailbox=") + (result.enqueuedMailbox ? "1" : "0");
    text += " record=" + result.mailboxRecordName.value_or("<none>");
    text += " token=" + result.pairingToken.value_or("<none>");
    return text;
}

// The lambda throws a copy of the concrete ErrorType each time it runs. The router therefore sees
// a real CloudKitError, service error or std::runtime_error, and the test's Error and
// std::exception handlers can tell them apart.
template <typename ErrorType>
std::function<void()> throwing(ErrorType error) {
    return [error] { throw error; };
}

class NotificationRouterTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so defaultStore_ already exists when it is
    // installed. The destructor uninstalls it so that no later test sees this fixture's store.
    NotificationRouterTest() { platform::AccountKeyValueStore::setDefaultStore(defaultStore_); }
    ~NotificationRouterTest() override { platform::AccountKeyValueStore::setDefaultStore(nullptr); }

    // Each call makes fresh services bound to whatever log_ holds at that moment, so a test that
    // replaces log_ must do so before calling this. expectedStore gives the recorder the store
    // that key-value writes must use; the expected kvs call texts end in default-store.
    std::shared_ptr<RecordingRouterServices> services() {
        auto services = std::make_shared<RecordingRouterServices>(log_);
        services->expectedStore = defaultStore_.get();
        return services;
    }

    testsupport::TemporaryHome home_;
    // Time moves only through set and advance, so retry-after values and call texts stay fixed.
    platform::ScopedManualClock clock_{testsupport::notifyInstant(routeInstant)};
    std::shared_ptr<platform::InMemoryKeyValueStore> defaultStore_ = std::make_shared<platform::InMemoryKeyValueStore>();
    std::shared_ptr<RouterCallLog> log_ = std::make_shared<RouterCallLog>();
};

// The cases show that keys are trimmed and matched case-insensitively. Absent, blank, "*", "all",
// "broadcast" and unknown keys go to all three destinations. Mac names, "mac_" prefixes and mac
// model strings go only to mac_local. iOS names, "ios_" prefixes and iphone models go only to the
// two remote destinations, while "ipad" counts only as the whole key. Destination lists are
// compared in alphabetical order.
TEST(NotificationRouterPlan, TargetKeysChooseDestinations) {
    const std::vector<std::string> all{"cloudkit_mailbox", "mac_local", "same_account_cloudkit"};
    const std::vector<std::string> localOnly{"mac_local"};
    const std::vector<std::string> remoteOnly{"cloudkit_mailbox", "same_account_cloudkit"};
    const struct {
        std::optional<std::string> key;
        std::vector<std::string> destinations;
    } cases[] = {
        {std::nullopt, all},
        {"", all},
        {" \n\t", all},
        {"*", all},
        {"ALL", all},
        {"  BROADCAST ", all},
        {"  MACOS \n", localOnly},
        {"mac", localOnly},
        {"mac_local", localOnly},
        {"Local", localOnly},
        {"ios", remoteOnly},
        {"iPhone", remoteOnly},
        {"ipad", remoteOnly},
        {"ios_all", remoteOnly},
        {"mobile", remoteOnly},
        {"ios_4F2A-77C1", remoteOnly},
        {"iphone15,2", remoteOnly},
        {"mac_Mac14,7", localOnly},
        {"macbookpro18,3", localOnly},
        // Only "ipad" itself is known; longer keys and other devices go everywhere.
        {"ipadpro", all},
        {"ipad_4F2A", all},
        {"watch", all},
        {"localhost", all},
    };
    for (const auto& testCase : cases) {
        const auto plan = QuotaNotificationRouter::routePlan(testCase.key);
        const std::string label = testCase.key.value_or("<none>");
        EXPECT_EQ(plan.destinations, testCase.destinations) << label;
        // Local delivery is off only for the remote-only plan. The same-account and mailbox flags
        // move together and are off only for the local-only plan.
        EXPECT_EQ(plan.deliverLocally, testCase.destinations != remoteOnly) << label;
        EXPECT_EQ(plan.enqueueSameAccount, testCase.destinations != localOnly) << label;
        EXPECT_EQ(plan.enqueueMailbox, plan.enqueueSameAccount) << label;
    }
}

// After trimming and case folding, "dual", "mirrored" and "kvs_mirror" choose the fast-fallback
// mode. Everything else stays strict, including an absent or empty value, the cloudkit_private
// spellings and "dual mode", where the inner space breaks the match.
TEST(NotificationRouterPlan, SameAccountModeExtraChoosesPublishMode) {
    const auto fast = QuotaNotifyCloudEventPublishMode::preferFastFallback;
    const auto strict = QuotaNotifyCloudEventPublishMode::strict;
    const struct {
        std::optional<std::string> mode;
        QuotaNotifyCloudEventPublishMode expected;
    } cases[] = {
        {std::nullopt, strict},  {"", strict},          {"  DUAL \n", fast},          {"mirrored", fast},
        {"KVS_Mirror", fast},    {"cloudkit_private", strict}, {"cloudkit_private_only", strict},
        {"dual mode", strict},
    };
    for (const auto& testCase : cases) {
        // isArchive is true here only so the envelope is complete; the mode comes from the extra
        // alone.
        EXPECT_EQ(QuotaNotificationRouter::sameAccountPublishMode(routedEnvelope(std::nullopt, testCase.mode, true)),
                  testCase.expected)
            << testCase.mode.value_or("<none>");
    }
    // Other extras do not count.
    QuotaNotifyEnvelope envelope = routedEnvelope(std::nullopt, std::nullopt, true);
    // Only the same_account_mode key is read, so an extra under any other name leaves the mode
    // strict.
    envelope.extras["mode"] = "dual";
    EXPECT_EQ(QuotaNotificationRouter::sameAccountPublishMode(envelope), strict);
}

// Title, subtitle and body count as blank after trimming whitespace, including U+00A0. The route
// is refused only when all three are blank, so a subtitle alone such as " x " is enough to route.
TEST_F(NotificationRouterTest, BlankTextsAreRefusedBeforeAnyEffect) {
    const struct {
        std::string title;
        std::optional<std::string> subtitle;
        std::string body;
        bool refused;
    } cases[] = {
        {"", std::nullopt, "", true},
        {" \n", " \t", "\u00a0", true},
        {"", " x ", "", false},
        {"", std::nullopt, "b", false},
        {"t", std::nullopt, "", false},
    };
    for (const auto& testCase : cases) {
        // Every case in this test shares the fixture's log, so it is cleared first to let the
        // emptiness checks see only this case.
        log_->calls.clear();
        QuotaNotifyEnvelope envelope = routedEnvelope(std::nullopt, std::nullopt, false);
        envelope.title = testCase.title;
        envelope.subtitle = testCase.subtitle;
        envelope.body = testCase.body;
        // The second argument matches RouteCase's withSyncService field.
        const auto router = notification_router_test_support::recordingRouter(services(), true);
        if (testCase.refused) {
            try {
                router.route(envelope, "router");
                // Reached only if route returned, which means a blank envelope was accepted.
                ADD_FAILURE() << "routed: " << testCase.title << "|" << testCase.body;
            } catch (const QuotaNotificationRouteError& error) {
                EXPECT_EQ(error, QuotaNotificationRouteError::emptyEnvelope());
                EXPECT_EQ(error.description(), "Notification payload is empty.");
            }
            // No service call at all, not even the token read, may happen before the refusal.
            EXPECT_TRUE(log_->calls.empty()) << testCase.title;
        } else {
            EXPECT_NO_THROW(router.route(envelope, "router")) << testCase.title << "|" << testCase.body;
            EXPECT_FALSE(log_->calls.empty());
        }
    }
    // Two separately built emptyEnvelope errors must hash alike, as they already compare equal
    // above.
    EXPECT_EQ(hashValue(QuotaNotificationRouteError::emptyEnvelope()),
              hashValue(QuotaNotificationRouteError::emptyEnvelope()));
}

// One row of the route table. failures maps a service call name, such as "publish",
// "kvs.fallback_kvs" or "upsert", to a function that makes that call throw. calls is the exact
// expected call log, and observations holds the expected observationText strings of the router
// component only.
struct RouteCase {
    const char* name;
    std::optional<std::string> target;
    std::optional<std::string> sameAccountMode;
    bool isArchive;
    bool withSyncService;
    std::vector<std::pair<std::string, std::function<void()>>> failures;
    // Time the clock moves on while the cloud event publication runs.
    double publishSeconds;
    std::vector<std::string> calls;
    std::vector<std::string> observations;
    // The result's text, or "error: " + the description of the error the route throws.
    std::string outcome;
};

// The pairing token the recording services return. tokenRecord shows the mailbox record name as
// token, ":notify:" and the envelope id.
constexpr const char* token = "0123456789abcdef0123456789abcdef";
const std::string tokenRecord = std::string(token) + ":notify:env-1";
// The inbox upsert lists its destinations alphabetically, followed by the token and the record
// name.
const std::string upsertAll = "upsert env-1 localAPI [cloudkit_mailbox,mac_local,same_account_cloudkit] " +
                              std::string(token) + " " + tokenRecord;
const std::string upsertRemote =
    "upsert env-1 localAPI [cloudkit_mailbox,same_account_cloudkit] " + std::string(token) + " " + tokenRecord;
const std::string mailboxCall = "mailbox env-1 " + std::string(token) + " router";
// The result tail shared by every case whose route reaches the mailbox.
const std::string routedEverywhere =
    " mailbox=1 record=" + tokenRecord + " token=" + std::string(token);

// The retry-after is set only when given, so nullopt builds a rate-limit error that carries none.
ck::CloudKitError rateLimited(std::optional<double> retryAfter) {
    ck::CloudKitError error(ck::ErrorCode::requestRateLimited, "Request rate limited.");
    if (retryAfter) error.setRetryAfterSeconds(*retryAfter);
    return error;
}

std::vector<RouteCase> routeCases() {
    const auto now = testsupport::notifyInstant(routeInstant);
    // The retry and prune texts embed the clock's current instant, so each case resets the clock
    // before routing.
    const std::string syncCalls[] = {
        "publishIfReady env-1 router.same_account_sync_v2_notify",
        "retryPendingIfReady 50 2026-03-01T12:00:00Z router.same_account_sync_v2_notify_retry",
        "pruneExpiredPendingEvents 604800.0 2026-03-01T12:00:00Z router.same_account_sync_v2_notify_prune",
    };
    // Fallback and mirror writes differ only in their caller suffix, which is also the suffix of
    // the failure keys "kvs.fallback_kvs" and "kvs.kvs_mirror".
    const std::string fallbackCall = "kvs env-1 router.fallback_kvs 32 default-store";
    const std::string mirrorCall = "kvs env-1 router.kvs_mirror 32 default-store";
    const std::string strictPublish = "publish env-1 router strict";
    const std::string fastPublish = "publish env-1 router preferFastFallback";
    // A failed sync step is recorded and skips the later sync steps, but the route continues. In
    // strict mode a publish failure ends the route with that error. In fast mode it triggers the
    // fallback write, which is recorded, plus a rate-limit observation when it applies. A local
    // window closing at now+90.25 gives 90.25 in the result but "90.2" in the observation and
    // "90s" in the message. A window closing at now+5, read after the publish moved the clock 8
    // seconds, gives 0.
    return {
        {"broadcast in strict mode calls every service in order and records nothing",
         std::nullopt, std::nullopt, true, true, {}, 0,
         {"token", "deliver env-1", strictPublish, syncCalls[0], syncCalls[1], syncCalls[2], mailboxCall, upsertAll},
         {},
         "env-1 local=1 same=1 transport=cloudkit_private_only limited=0 retry=<none>" + routedEverywhere},
        {"local only reads no token and has no same-account transport",
         " MACOS ", "dual", true, true, {}, 0,
         {"deliver env-1", "upsert env-1 localAPI [mac_local] <none> <none>"},
         {},
         "env-1 local=1 same=0 transport=<none> limited=0 retry=<none> mailbox=0 record=<none> token=<none>"},
        {"not archived writes no inbox row", "ios_4F2A", std::nullopt, false, false, {}, 0,
         {"token", strictPublish, mailboxCall},
         {},
         "env-1 local=0 same=1 transport=cloudkit_private_only limited=0 retry=<none>" + routedEverywhere},
        {"fast fallback mirrors after a successful publication", "ios", " DUAL ", true, false, {}, 0,
         {"token", fastPublish, mirrorCall, mailboxCall, upsertRemote},
         {"same_account_kvs_mirror {envelopeID=env-1}"},
         "env-1 local=0 same=1 transport=cloudkit_private limited=0 retry=<none>" + routedEverywhere},
        {"a failed mirror is recorded and keeps the transport", "ios", "mirrored", true, true,
         {{"kvs.kvs_mirror", throwing(std::runtime_error("mirror store full"))}}, 0,
         {"token", fastPublish, syncCalls[0], syncCalls[1], syncCalls[2], mirrorCall, mailboxCall, upsertRemote},
         {"same_account_kvs_mirror_failed {envelopeID=env-1,error=mirror store full}"},
         "env-1 local=0 same=1 transport=cloudkit_private limited=0 retry=<none>" + routedEverywhere},
        {"a failed sync-zone publication skips retry and prune", "ios", std::nullopt, true, true,
         {{"publishIfReady", throwing(std::runtime_error("zone save failed"))}}, 0,
         {"token", strictPublish, syncCalls[0], mailboxCall, upsertRemote},
         {"same_account_sync_v2_notify_failed {envelopeID=env-1,error=zone save failed}"},
         "env-1 local=0 same=1 transport=cloudkit_private_only limited=0 retry=<none>" + routedEverywhere},
        {"a failed retry skips the prune", "ios", std::nullopt, false, true,
         {{"retryPendingIfReady", throwing(std::runtime_error("outbox unreadable"))}}, 0,
         {"token", strictPublish, syncCalls[0], syncCalls[1], mailboxCall},
         {"same_account_sync_v2_notify_failed {envelopeID=env-1,error=outbox unreadable}"},
         "env-1 local=0 same=1 transport=cloudkit_private_only limited=0 retry=<none>" + routedEverywhere},
        {"a failed prune is recorded", "ios", std::nullopt, false, true,
         {{"pruneExpiredPendingEvents", throwing(std::runtime_error("prune failed"))}}, 0,
         {"token", strictPublish, syncCalls[0], syncCalls[1], syncCalls[2], mailboxCall},
         {"same_account_sync_v2_notify_failed {envelopeID=env-1,error=prune failed}"},
         "env-1 local=0 same=1 transport=cloudkit_private_only limited=0 retry=<none>" + routedEverywhere},
        {"strict mode fails with the CloudKit error and stops", std::nullopt, std::nullopt, true, true,
         {{"publish", throwing(ck::CloudKitError(ck::ErrorCode::networkFailure, "The network failed."))}}, 0,
         {"token", "deliver env-1", strictPublish},
         {},
         "error: The network failed."},
        {"a CloudKit failure of another code falls back and records its code", "ios", "dual", true, true,
         {{"publish", throwing(ck::CloudKitError(ck::ErrorCode::serviceUnavailable, "Service unavailable."))}}, 0,
         {"token", fastPublish, fallbackCall, mailboxCall, upsertRemote},
         {"same_account_fallback_kvs {envelopeID=env-1,error=Service unavailable.}",
          "same_account_fallback_error {code=6,envelopeID=env-1,error=Service unavailable.}"},
         "env-1 local=0 same=1 transport=kvs_fallback limited=0 retry=<none>" + routedEverywhere},
        {"a CloudKit rate limit with its retry-after", "ios", "dual", false, false,
         {{"publish", throwing(rateLimited(30))}}, 0,
         {"token", fastPublish, fallbackCall, mailboxCall},
         {"same_account_fallback_kvs {envelopeID=env-1,error=Request rate limited.}",
          "same_account_rate_limited {envelopeID=env-1,retryAfterSeconds=30.0}"},
         "env-1 local=0 same=1 transport=kvs_fallback limited=1 retry=30.00" + routedEverywhere},
        {"a fractional retry-after keeps its own digits", "ios", "dual", false, false,
         {{"publish", throwing(rateLimited(2.25))}}, 0,
         {"token", fastPublish, fallbackCall, mailboxCall},
         {"same_account_fallback_kvs {envelopeID=env-1,error=Request rate limited.}",
          "same_account_rate_limited {envelopeID=env-1,retryAfterSeconds=2.25}"},
         "env-1 local=0 same=1 transport=kvs_fallback limited=1 retry=2.25" + routedEverywhere},
        {"a CloudKit rate limit without retry-after", "ios", "dual", false, false,
         {{"publish", throwing(rateLimited(std::nullopt))}}, 0,
         {"token", fastPublish, fallbackCall, mailboxCall},
         {"same_account_fallback_kvs {envelopeID=env-1,error=Request rate limited.}",
          "same_account_rate_limited {envelopeID=env-1,retryAfterSeconds=n/a}"},
         "env-1 local=0 same=1 transport=kvs_fallback limited=1 retry=<none>" + routedEverywhere},
        {"a non-finite retry-after counts as none", "ios", "dual", false, false,
         {{"publish", throwing(rateLimited(std::numeric_limits<double>::infinity()))}}, 0,
         {"token", fastPublish, fallbackCall, mailboxCall},
         {"same_account_fallback_kvs {envelopeID=env-1,error=Request rate limited.}",
          "same_account_rate_limited {envelopeID=env-1,retryAfterSeconds=n/a}"},
         "env-1 local=0 same=1 transport=kvs_fallback limited=1 retry=<none>" + routedEverywhere},
        {"a local rate-limit window that has ended gives zero", "ios", "dual", false, true,
         {{"publish", throwing(QuotaNotifyCloudEventServiceError::localRateLimited(now.addingTimeInterval(5)))}}, 8,
         {"token", fastPublish, fallbackCall, mailboxCall},
         {"same_account_fallback_kvs {envelopeID=env-1,error=Cloud notify publish suppressed by local rate-limit "
          "window. Retry after 0s.}",
          "same_account_rate_limited_client {envelopeID=env-1,retryAfterSeconds=0.0}"},
         "env-1 local=0 same=1 transport=kvs_fallback limited=1 retry=0.00" + routedEverywhere},
        {"a local rate-limit window still open", "ios", "dual", false, false,
         {{"publish", throwing(QuotaNotifyCloudEventServiceError::localRateLimited(now.addingTimeInterval(90.25)))}},
         0,
         {"token", fastPublish, fallbackCall, mailboxCall},
         {"same_account_fallback_kvs {envelopeID=env-1,error=Cloud notify publish suppressed by local rate-limit "
          "window. Retry after 90s.}",
          "same_account_rate_limited_client {envelopeID=env-1,retryAfterSeconds=90.2}"},
         "env-1 local=0 same=1 transport=kvs_fallback limited=1 retry=90.25" + routedEverywhere},
        {"an error that is no CloudKit error records only the fallback", "ios", "dual", true, false,
         {{"publish", throwing(std::runtime_error("container identifier missing"))}}, 0,
         {"token", fastPublish, fallbackCall, mailboxCall, upsertRemote},
         {"same_account_fallback_kvs {envelopeID=env-1,error=container identifier missing}"},
         "env-1 local=0 same=1 transport=kvs_fallback limited=0 retry=<none>" + routedEverywhere},
        {"a failed fallback fails the route with its own error", "ios", "dual", true, true,
         {{"publish", throwing(rateLimited(30))},
          {"kvs.fallback_kvs", throwing(std::runtime_error("key-value store refused"))}},
         0,
         {"token", fastPublish, fallbackCall},
         {},
         "error: key-value store refused"},
        {"a failed local delivery ends the route after the token was read", std::nullopt, std::nullopt, true, true,
         {{"deliver", throwing(std::runtime_error("Notifications are turned off."))}}, 0,
         {"token", "deliver env-1"},
         {},
         "error: Notifications are turned off."},
        {"a failed mailbox publication writes no inbox row", "ios", std::nullopt, true, false,
         {{"mailbox", throwing(ck::CloudKitError(ck::ErrorCode::permissionFailure, "Permission denied."))}}, 0,
         {"token", strictPublish, mailboxCall},
         {},
         "error: Permission denied."},
        {"a failed inbox write fails after every delivery", std::nullopt, std::nullopt, true, false,
         {{"upsert", throwing(std::runtime_error("inbox locked"))}}, 0,
         {"token", "deliver env-1", strictPublish, mailboxCall, upsertAll},
         {},
         "error: inbox locked"},
    };
}

TEST_F(NotificationRouterTest, RoutesCallServicesInOrderAndRecordObservations) {
    for (const RouteCase& testCase : routeCases()) {
        SCOPED_TRACE(testCase.name);
        // A home per case: the capture reads back the whole observation log of its home.
        testsupport::TemporaryHome home;
        testsupport::ObservationCapture capture;
        // The new log must exist before services() runs below, because the services bind to log_
        // when they are built.
        log_ = std::make_shared<RouterCallLog>();
        // An earlier case may have advanced the clock through its publish wrapper.
        clock_.set(testsupport::notifyInstant(routeInstant));
        for (const auto& [name, failure] : testCase.failures) log_->failures[name] = failure;
        if (testCase.publishSeconds > 0) {
            // The publication takes time before it fails, so the window ends meanwhile.
            auto failure = log_->failures["publish"];
            // The wrapper keeps the original failure and runs it after moving the clock. This lets
            // the router measure the local rate-limit window against a later time than the one the
            // error was built at.
            log_->failures["publish"] = [this, failure, seconds = testCase.publishSeconds] {
                clock_.advance(seconds);
                failure();
            };
        }
        const auto router = notification_router_test_support::recordingRouter(services(), testCase.withSyncService);

        std::string outcome;
        // Error is caught first so the test uses its description(). Other exceptions, such as
        // std::runtime_error from the recorder, fall back to what().
        try {
            outcome = resultText(router.route(routedEnvelope(testCase.target, testCase.sameAccountMode,
                                                             testCase.isArchive),
                                              "router"));
        } catch (const Error& error) {
            outcome = "error: " + error.description();
        } catch (const std::exception& error) {
            outcome = std::string("error: ") + error.what();
        }
        EXPECT_EQ(outcome, testCase.outcome);
        EXPECT_EQ(log_->calls, testCase.calls);
        std::vector<std::string> observed;
        for (const auto& observation : capture.observations()) {
            // The capture holds every observation in the home, so only the router's own component
            // is compared.
            if (observation.component != QuotaNotificationRouter::observationComponent) continue;
            // route received "router" as its caller, so every observation must carry that caller
            // and no byte count.
            EXPECT_EQ(observation.caller, "router") << observation.action;
            EXPECT_FALSE(observation.bytes.has_value()) << observation.action;
            observed.push_back(observationText(observation));
        }
        EXPECT_EQ(observed, testCase.observations);
    }
}

// The router holds its services; copies share them and keep nothing between calls.
TEST_F(NotificationRouterTest, CopiesShareServicesAndRoutesAreIndependent) {
    const auto router = notification_router_test_support::recordingRouter(services(), false);
    // A copy made before any route. Equal results and two token reads show that the copies share
    // the services and that no token is cached between routes.
    const QuotaNotificationRouter copy = router;
    const auto first = router.route(routedEnvelope("ios", std::nullopt, false), "router");
    const auto second = copy.route(routedEnvelope("ios", std::nullopt, false), "router");
    EXPECT_EQ(first, second);
    EXPECT_EQ(log_->tokenReads, 2);
}

} // namespace notification_router_tests
} // namespace brinkvault
