/*
 * Runs QuotaNotificationRouter end to end on its real services, with CloudKit failures scripted
 * through a scoped fault injector. Device A routes inside the test process. Device B is a fresh
 * process with its own device home that reads the shared account's key-value mailbox. Each test
 * checks the route result, the observation actions the router logged, the stored pairing token,
 * the inbox row and the posted notification. The last test also checks the notify-event record in
 * the private sync zone. The fixture clears the process-wide cloud-event state and the default
 * key-value store before each test, and clears the cloud-event state again afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/QuotaSyncObservationJSONLWriter.h"
#include "core/SyncObservationRecorder.h"
#include "notifications/NotificationsTestSupport.h"
#include "notifications/QuotaNotificationRouter.h"
#include "notify/NotifyTestSupport.h"
#include "notify/QuotaNotifyCloudEventPublishGate.h"
#include "notify/QuotaNotifyUbiquitousMailboxService.h"
#include "persistence/QuotaPairingTokenStore.h"
#include "platform/KeyValueStore.h"
#include "platform/DeviceHome.h"
#include "platform/UserDefaults.h"
#include "platform/cloudkit/FaultInjector.h"
#include "support/FreshProcess.h"
#include "support/ObservationCapture.h"
#include "platform/cloudkit/BlockingDatabase.h"
#include "platform/cloudkit/Container.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2RecordCodec.h"

namespace brinkvault {
namespace notification_router_end_to_end_tests {

namespace ck = platform::cloudkit;

// Sets only the container id. The fixture and the device B process both build their services from
// this, so they address the same container and mailbox key.
QuotaSyncConfiguration routerConfiguration() {
    QuotaSyncConfiguration configuration;
    configuration.cloudKitContainerID = "iCloud.org.brinkvault.tests";
    return configuration;
}

// Device B of FallbackCarriesTheEnvelopeToTheOtherDeviceWhenCloudKitRefuses (argument: its
// device home): reads the key-value mailbox of the shared account, 0 when it holds the
// envelope.
enum : int { found = 0, missing = 10, otherHome = 11 };
// Points BRINKVAULT_HOME at the given folder and exits 11 if DeviceHome does not resolve to it, so
// a wrong home is not mistaken for a missing envelope. It then loads the "phone" mailbox and exits
// 0 only when an entry has both the expected id and body, otherwise 10.
const testsupport::FreshProcessRole deviceB(
    "NotificationRouterEndToEndTest.deviceB", [](const std::vector<std::string>& arguments) {
        const std::filesystem::path homeB = arguments.at(0);
        ::setenv("BRINKVAULT_HOME", homeB.c_str(), 1);
        if (platform::DeviceHome::home() != homeB) return int(otherHome);
        platform::AccountKeyValueStore cloud;
        const auto mailbox = QuotaNotifyUbiquitousMailboxService(routerConfiguration()).load(cloud, "phone");
        for (const auto& entry : mailbox.entries) {
            if (entry.id == "route-e2e-1" && entry.body == "Window renewed") return int(found);
        }
        return int(missing);
    });

// Device A routes on real services; device B is another device home signed into the same
// account of the same cloud home, in a fresh process of its own.
class NotificationRouterEndToEndTest : public notificationstest::NotificationsTest {
protected:
    // Clears process-wide cloud-event state and the default key-value store, so one test's
    // publications and stores do not carry into the next. The center is authorized so local
    // delivery posts.
    NotificationRouterEndToEndTest() {
        resetQuotaNotifyCloudEventProcessState();
        platform::AccountKeyValueStore::setDefaultStore(nullptr);
        center->setAuthorizationStatus(platform::AuthorizationStatus::authorized);
    }
    // Clears the cloud-event state again so that later tests start clean.
    ~NotificationRouterEndToEndTest() override { resetQuotaNotifyCloudEventProcessState(); }

    // Builds a new router on each call with a macOS-surface manager, no same-account sync service
    // (nullptr) and a token store over the standard defaults.
    QuotaNotificationRouter router() {
        return QuotaNotificationRouter::make(
            std::make_shared<QuotaNotificationManager>(preferencesStore(), inboxStore(), QuotaAlertSurface::macOS),
            inboxStore(), QuotaNotifyCloudEventService(configuration_), nullptr,
            QuotaNotifyUbiquitousMailboxService(configuration_), QuotaNotifyMailboxService(configuration_),
            QuotaPairingTokenStore{platform::UserDefaults::standard()});
    }

    // Faults added through this injector apply for this test's lifetime.
    ck::ScopedFaultInjection faults_;
    // Sleeps requested during routing are recorded against the fixture's clock.
    platform::ScopedRecordingSleeper sleeper_{&clock.clock()};
    testsupport::ObservationCapture capture_;
    // Built from the same helper as device B, so both address the same container and mailbox.
    QuotaSyncConfiguration configuration_ = routerConfiguration();
};

// Every modify on the private database fails with a rate limit carrying a 30 s retry-after. The
// test expects local delivery, the kvs fallback, the rate-limited flag and a retry-after in (0,
// 30]. It also expects a newly stored token, a record name of token + ":notify:" + envelope id,
// and exactly two actions in that order.
TEST_F(NotificationRouterEndToEndTest, FallbackCarriesTheEnvelopeToTheOtherDeviceWhenCloudKitRefuses) {
    // Every save to the private database is refused with a long rate limit; the public
    // database of the cross-account mailbox still works.
    faults_->failOperations(
        ck::CloudKitError(ck::ErrorCode::requestRateLimited, "Request rate limited.").setRetryAfterSeconds(30),
        ck::OperationMatch{ck::OperationKind::modifyRecords, ck::DatabaseScope::privateScope}, ck::FaultInjector::always);

    QuotaNotifyEnvelope envelope = testsupport::notifyEnvelope("route-e2e-1", clock.now(), "Claude", "Window renewed");
    // Asks for "dual" same-account mode on this envelope.
    envelope.extras["same_account_mode"] = "dual";
    const auto result = router().route(envelope, "e2e");

    EXPECT_TRUE(result.deliveredLocally);
    EXPECT_EQ(result.sameAccountTransport, "kvs_fallback");
    EXPECT_TRUE(result.sameAccountRateLimited);
    ASSERT_TRUE(result.sameAccountRetryAfterSeconds.has_value());
    EXPECT_GT(*result.sameAccountRetryAfterSeconds, 0.0);
    EXPECT_LE(*result.sameAccountRetryAfterSeconds, 30.0);
    const auto token = QuotaPairingTokenStore{platform::UserDefaults::standard()}.storedToken();
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(result.pairingToken, token);
    EXPECT_EQ(result.mailboxRecordName, *token + ":notify:route-e2e-1");
    EXPECT_EQ(capture_.actions(QuotaNotificationRouter::observationComponent),
              (std::vector<std::string>{"same_account_fallback_kvs", "same_account_rate_limited_client"}));
    EXPECT_EQ(pending().size(), 1u);

    // A's inbox holds the row with the planned labels, not the transports used.
    const auto entries = inboxStore().loadAllEntries();
    // A single inbox row is expected. Its labels name the planned routes, such as
    // same_account_cloudkit, even though the key-value fallback was used.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().id(), "route-e2e-1");
    EXPECT_EQ(entries.front().origin, QuotaNotifyArchiveOrigin::localAPI);
    EXPECT_EQ(entries.front().deliveredVia,
              (std::vector<std::string>{"cloudkit_mailbox", "mac_local", "same_account_cloudkit"}));
    EXPECT_EQ(entries.front().pairingToken, token);
    EXPECT_EQ(entries.front().mailboxRecordName, result.mailboxRecordName);

    // B reads the key-value mailbox of the shared account and finds the envelope.
    const std::filesystem::path homeB = home.path() / "device-b";
    // Runs device B with a 60 s deadline in a folder under this test's home and expects exit code
    // 0.
    const auto status = testsupport::runInFreshProcess(deviceB, 60, {homeB.string()});
    EXPECT_EQ(status, found);
}

// A strict route whose publication fails leaves the token it made and nothing else behind.
TEST_F(NotificationRouterEndToEndTest, StrictFailureKeepsTheNewTokenAndWritesNoMailboxOrInboxRow) {
    // A permission failure, unlike the rate limit above, makes route throw the CloudKitError for
    // this envelope aimed at "ios". No token exists beforehand. Afterwards a token is stored, but
    // there is no inbox row, no posted notification, no mailbox key in the key-value store and no
    // router action.
    faults_->failOperations(ck::CloudKitError(ck::ErrorCode::permissionFailure, "Permission denied."),
                            ck::OperationMatch{ck::OperationKind::modifyRecords, ck::DatabaseScope::privateScope},
                            ck::FaultInjector::always);
    const QuotaPairingTokenStore tokens{platform::UserDefaults::standard()};
    ASSERT_FALSE(tokens.storedToken().has_value());

    QuotaNotifyEnvelope envelope = testsupport::notifyEnvelope("route-e2e-2", clock.now(), "Claude", "Renewed");
    envelope.targetDeviceKey = "ios";
    EXPECT_THROW(router().route(envelope, "e2e"), ck::CloudKitError);

    EXPECT_TRUE(tokens.storedToken().has_value());
    EXPECT_TRUE(inboxStore().loadAllEntries().empty());
    EXPECT_TRUE(pending().empty());
    platform::AccountKeyValueStore cloud;
    EXPECT_FALSE(cloud.data(QuotaNotifyUbiquitousMailboxService(configuration_).mailboxKey()).has_value());
    EXPECT_TRUE(capture_.actions(QuotaNotificationRouter::observationComponent).empty());
}

// Bootstraps same-account sync v2 in the app-group defaults, with in-memory cloud values and a
// fixed id, to obtain an epoch. It then routes through a real notify-event service that saves
// records with the default timeouts.
TEST_F(NotificationRouterEndToEndTest, SameAccountNotifyEventReachesTheSyncZoneThroughTheProductService) {
    platform::InMemoryKeyValueStore cloudValues;
    const std::string epoch =
        QuotaSameAccountSyncV2::ensureBootstrapped(platform::UserDefaults::suite(configuration_.appGroupID).get(),
                                                   &cloudValues, clock.now(), "00000000-0000-4000-8000-0000000000e2")
            .epoch;
    const auto routed = QuotaNotificationRouter::make(
        std::make_shared<QuotaNotificationManager>(preferencesStore(), inboxStore(), QuotaAlertSurface::macOS),
        inboxStore(), QuotaNotifyCloudEventService(configuration_),
        QuotaSameAccountSyncV2NotifyEventService(
            configuration_, nullptr,
            std::make_shared<QuotaSameAccountSyncV2CloudRecordSaver>(
                QuotaCloudKitSaveExecutor{QuotaCloudKitSaveExecutor::Timeouts::defaultTimeouts(), std::nullopt})),
        QuotaNotifyUbiquitousMailboxService(configuration_), QuotaNotifyMailboxService(configuration_),
        QuotaPairingTokenStore{platform::UserDefaults::standard()});
    const QuotaNotifyEnvelope envelope = testsupport::notifyEnvelope("route-sync-1", clock.now(), "Claude", "Renewed");
    (void)routed.route(envelope, "e2e");

    // Reads the record back from the private database of the configured container and decodes it.
    // The decoded epoch must match the bootstrap epoch, which ties the record to this sync setup.
    const ck::BlockingDatabase database(ck::Container(configuration_.cloudKitContainerID).privateCloudDatabase());
    const auto record = database.fetch(QuotaSameAccountSyncV2RecordCodec::notifyEventRecordID("route-sync-1"));
    const auto decoded = QuotaSameAccountSyncV2RecordCodec::decodeNotifyEvent(record);
    EXPECT_EQ(decoded.syncEpoch, epoch);
    EXPECT_EQ(decoded.envelope.id, "route-sync-1");
    // Published, nothing left to retry, and the expiry run logged.
    std::vector<std::string> notifyActions;
    // Keeps only the notify_event actions, which must be exactly one push followed by one outbox
    // prune.
    for (const auto& action : capture_.actions("same_account_sync_v2")) {
        if (action.starts_with("notify_event")) notifyActions.push_back(action);
    }
    EXPECT_EQ(notifyActions, (std::vector<std::string>{"notify_event_push", "notify_event_outbox_prune"}));
}

} // namespace notification_router_end_to_end_tests
} // namespace brinkvault
