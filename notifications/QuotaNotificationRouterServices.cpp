/*
 * Adapters that let the notification router reach the product services through its interfaces;
 * each method forwards its arguments to the held service and returns that service's result. Local
 * delivery goes through a shared notification manager. The cloud event, same-account sync,
 * ubiquitous mailbox and cross-account mailbox publishers, and the pairing token provider, each
 * own a service or store that is moved in at construction. The same-account publisher discards the
 * reports of publishIfReady and retryPendingIfReady, so the router learns only whether they throw.
 * pruneExpiredPendingEvents still returns its value.
 */
#include "notifications/QuotaNotificationRouterServices.h"

#include <utility>

namespace brinkvault {

QuotaNotificationManagerLocalDelivery::QuotaNotificationManagerLocalDelivery(
    std::shared_ptr<QuotaNotificationManager> manager)
    : manager_(std::move(manager)) {}

std::string QuotaNotificationManagerLocalDelivery::deliver(const QuotaNotifyEnvelope& envelope) {
    // The shared manager is dereferenced without a check, which is why the constructor's argument
    // must not be null.
    return manager_->deliver(envelope);
}

// The service is taken by value and moved in; this copy is what every publish call uses.
QuotaNotifyCloudEventRouterPublisher::QuotaNotifyCloudEventRouterPublisher(QuotaNotifyCloudEventService service)
    : service_(std::move(service)) {}

std::string QuotaNotifyCloudEventRouterPublisher::publish(const QuotaNotifyEnvelope& envelope,
                                                          const std::string& caller,
                                                          QuotaNotifyCloudEventPublishMode mode) {
    // publish() queues at the process-wide gate itself.
    return service_.publish(envelope, caller, mode);
}

QuotaSameAccountSyncV2NotifyEventRouterPublisher::QuotaSameAccountSyncV2NotifyEventRouterPublisher(
    QuotaSameAccountSyncV2NotifyEventService service)
    : service_(std::move(service)) {}

// The cast discards the service's report; an exception from the service still propagates to the
// router.
void QuotaSameAccountSyncV2NotifyEventRouterPublisher::publishIfReady(const QuotaNotifyEnvelope& envelope,
                                                                      const std::string& caller) {
    (void)service_.publishIfReady(envelope, caller);
}

// As with publishIfReady, only the report is dropped; limit and now reach the service unchanged.
void QuotaSameAccountSyncV2NotifyEventRouterPublisher::retryPendingIfReady(std::int64_t limit, platform::Date now,
                                                                           const std::string& caller) {
    (void)service_.retryPendingIfReady(limit, now, caller);
}

std::int64_t QuotaSameAccountSyncV2NotifyEventRouterPublisher::pruneExpiredPendingEvents(double olderThan,
                                                                                         platform::Date now,
                                                                                         const std::string& caller) {
    // The service's value is returned unchanged, unlike the two calls above, whose reports are
    // dropped.
    return service_.pruneExpiredPendingEvents(olderThan, now, caller);
}

QuotaNotifyUbiquitousMailboxRouterPublisher::QuotaNotifyUbiquitousMailboxRouterPublisher(
    QuotaNotifyUbiquitousMailboxService service)
    : service_(std::move(service)) {}

std::int64_t QuotaNotifyUbiquitousMailboxRouterPublisher::publish(const QuotaNotifyEnvelope& envelope,
                                                                  QuotaKeyValueStore& store,
                                                                  const std::string& caller,
                                                                  std::int64_t maxEntries) {
    // The store and maxEntries are passed straight through; any bound on maxEntries is applied by
    // the service, not here.
    return service_.publish(envelope, store, caller, maxEntries);
}

QuotaNotifyMailboxRouterPublisher::QuotaNotifyMailboxRouterPublisher(QuotaNotifyMailboxService service)
    : service_(std::move(service)) {}

std::string QuotaNotifyMailboxRouterPublisher::publish(const QuotaNotifyEnvelope& envelope,
                                                       const std::string& pairingToken, const std::string& caller) {
    // The pairing token goes to the service as given; this adapter never fetches one from a
    // provider itself.
    return service_.publish(envelope, pairingToken, caller);
}

QuotaPairingTokenRouterProvider::QuotaPairingTokenRouterProvider(QuotaPairingTokenStore store)
    : store_(std::move(store)) {}

// Nothing is cached in the adapter; each call asks the store again.
std::string QuotaPairingTokenRouterProvider::currentToken() { return store_.currentToken(); }

} // namespace brinkvault
