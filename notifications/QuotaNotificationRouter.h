#pragma once
// Carries one notify envelope to every destination its target device key names: a local
// notification, the user's other devices (a CloudKit notify event, the same-account
// notify event service when there is one, and the key-value mailbox as mirror or
// fallback), the paired device's cross-account mailbox, and the notify inbox when the
// envelope asks to be archived.
// A plain value holding shared services; copies share them. The router takes no lock:
// a route runs its steps one after another on the caller's thread, and several routes
// may run at once (the CloudKit publications queue at the process-wide gate).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notifications/QuotaNotificationManager.h"
#include "notifications/QuotaNotificationRouterResult.h"
#include "notifications/QuotaNotificationRouterServices.h"
#include "notify/QuotaNotifyCloudEventService.h"
#include "notify/QuotaNotifyEnvelope.h"
#include "notify/QuotaNotifyInboxStore.h"
#include "notify/QuotaNotifyMailboxService.h"
#include "notify/QuotaNotifyUbiquitousMailboxService.h"
#include "notify/QuotaSameAccountSyncV2NotifyEventImporting.h"
#include "persistence/QuotaPairingTokenStore.h"

namespace brinkvault {

// Where one envelope goes. `destinations` holds the labels of the set flags in
// ascending order; the inbox stores them as the row's delivery labels.
struct QuotaNotificationRoutePlan {
    bool deliverLocally = false;
    bool enqueueSameAccount = false;
    bool enqueueMailbox = false;
    std::vector<std::string> destinations;

    bool operator==(const QuotaNotificationRoutePlan&) const = default;
};

struct QuotaNotificationRouter {
    static constexpr const char* observationComponent = "notify_mailbox_router";
    static constexpr const char* localDestination = "mac_local";
    static constexpr const char* sameAccountDestination = "same_account_cloudkit";
    static constexpr const char* mailboxDestination = "cloudkit_mailbox";
    static constexpr std::int64_t ubiquitousMailboxMaxEntries = 32;
    static constexpr std::int64_t sameAccountRetryLimit = 50;
    static constexpr double sameAccountPendingMaxAge = 604800.0;

    // Every service but the same-account notify event service must be set.
    std::shared_ptr<QuotaNotificationRouterLocalDelivering> notificationManager;
    std::shared_ptr<QuotaSameAccountSyncV2NotifyEventImporting> inboxStore;
    std::shared_ptr<QuotaNotificationRouterCloudEventPublishing> cloudEventService;
    // Absent: the same-account notify events of the sync zone are not published.
    std::shared_ptr<QuotaSameAccountSyncV2NotifyEventPublishing> sameAccountSyncV2NotifyEventService;
    std::shared_ptr<QuotaNotificationRouterUbiquitousMailboxPublishing> ubiquitousMailboxService;
    std::shared_ptr<QuotaNotificationRouterMailboxPublishing> mailboxService;
    std::shared_ptr<QuotaNotificationRouterPairingTokenProviding> pairingTokenStore;

    // The router over the product's services, in the same order.
    static QuotaNotificationRouter make(
        std::shared_ptr<QuotaNotificationManager> notificationManager, QuotaNotifyInboxStore inboxStore,
        QuotaNotifyCloudEventService cloudEventService,
        std::shared_ptr<QuotaSameAccountSyncV2NotifyEventPublishing> sameAccountSyncV2NotifyEventService,
        QuotaNotifyUbiquitousMailboxService ubiquitousMailboxService, QuotaNotifyMailboxService mailboxService,
        QuotaPairingTokenStore pairingTokenStore);

    // The same, publishing same-account notify events through `sameAccountSyncV2NotifyEventService`.
    static QuotaNotificationRouter make(std::shared_ptr<QuotaNotificationManager> notificationManager,
                                        QuotaNotifyInboxStore inboxStore, QuotaNotifyCloudEventService cloudEventService,
                                        QuotaSameAccountSyncV2NotifyEventService sameAccountSyncV2NotifyEventService,
                                        QuotaNotifyUbiquitousMailboxService ubiquitousMailboxService,
                                        QuotaNotifyMailboxService mailboxService,
                                        QuotaPairingTokenStore pairingTokenStore);

    // Routes the envelope and reports what it did. Throws QuotaNotificationRouteError
    // (emptyEnvelope) when title, subtitle and body are all blank, else the error of the
    // step that failed; the steps before it keep their effects. The pairing token is read
    // (made when there is none) before any delivery and stays even when the route fails.
    // `caller` names who routes; it reaches the observations unchanged and the services'
    // calls with a suffix per step.
    QuotaNotificationRouteResult route(const QuotaNotifyEnvelope& envelope, const std::string& caller) const;

    // The destinations a target device key names (trimmed, lower-cased).
    static QuotaNotificationRoutePlan routePlan(const std::optional<std::string>& targetDeviceKey);
    // preferFastFallback when the extra "same_account_mode" is "mirrored", "dual" or
    // "kvs_mirror" (trimmed, lower-cased), else strict.
    static QuotaNotifyCloudEventPublishMode sameAccountPublishMode(const QuotaNotifyEnvelope& envelope);
};

} // namespace brinkvault
