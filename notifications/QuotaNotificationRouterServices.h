#pragma once
// The calls the notification router makes, each behind a small interface, so the router
// can be driven by recording fakes in tests and by the notify services in the product.
// The adapters below forward to the real services unchanged; each holds its service by
// value (the notification manager by shared reference) and adds no state of its own.
// Every call blocks until its work is done; asynchronous services are waited for.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/QuotaKeyValueStore.h"
#include "notifications/QuotaNotificationManager.h"
#include "notify/QuotaNotifyCloudEventService.h"
#include "notify/QuotaNotifyEnvelope.h"
#include "notify/QuotaNotifyInboxStore.h"
#include "notify/QuotaNotifyMailboxService.h"
#include "notify/QuotaNotifyUbiquitousMailboxService.h"
#include "notify/QuotaSameAccountSyncV2NotifyEventImporting.h"
#include "persistence/QuotaPairingTokenStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyEventService.h"
#include "platform/Date.h"

namespace brinkvault {

// Shows an envelope as a local notification on this device; returns the notification's
// identifier. Throws when it cannot be shown.
class QuotaNotificationRouterLocalDelivering {
public:
    virtual ~QuotaNotificationRouterLocalDelivering() = default;
    virtual std::string deliver(const QuotaNotifyEnvelope& envelope) = 0;
};

// Publishes an envelope as a same-account CloudKit notify event. Implementations run the
// publications of the whole process one at a time.
class QuotaNotificationRouterCloudEventPublishing {
public:
    virtual ~QuotaNotificationRouterCloudEventPublishing() = default;
    virtual std::string publish(const QuotaNotifyEnvelope& envelope, const std::string& caller,
                                QuotaNotifyCloudEventPublishMode mode) = 0;
};

// Same-account notify events in the sync zone. The router uses only whether each call
// succeeded, so the reports these calls make stay with the implementation.
class QuotaSameAccountSyncV2NotifyEventPublishing {
public:
    virtual ~QuotaSameAccountSyncV2NotifyEventPublishing() = default;
    virtual void publishIfReady(const QuotaNotifyEnvelope& envelope, const std::string& caller) = 0;
    virtual void retryPendingIfReady(std::int64_t limit, platform::Date now, const std::string& caller) = 0;
    virtual std::int64_t pruneExpiredPendingEvents(double olderThan, platform::Date now,
                                                   const std::string& caller) = 0;
};

// The notify mailbox kept in a key-value store; returns the number of entries kept.
class QuotaNotificationRouterUbiquitousMailboxPublishing {
public:
    virtual ~QuotaNotificationRouterUbiquitousMailboxPublishing() = default;
    virtual std::int64_t publish(const QuotaNotifyEnvelope& envelope, QuotaKeyValueStore& store,
                                 const std::string& caller, std::int64_t maxEntries) = 0;
};

// The cross-account mailbox of the paired device; returns the saved record's name.
class QuotaNotificationRouterMailboxPublishing {
public:
    virtual ~QuotaNotificationRouterMailboxPublishing() = default;
    virtual std::string publish(const QuotaNotifyEnvelope& envelope, const std::string& pairingToken,
                                const std::string& caller) = 0;
};

// This device's pairing token, made and stored on first use.
class QuotaNotificationRouterPairingTokenProviding {
public:
    virtual ~QuotaNotificationRouterPairingTokenProviding() = default;
    virtual std::string currentToken() = 0;
};

// Adapters over the product's services.

class QuotaNotificationManagerLocalDelivery final : public QuotaNotificationRouterLocalDelivering {
public:
    // Must not be null.
    explicit QuotaNotificationManagerLocalDelivery(std::shared_ptr<QuotaNotificationManager> manager);
    // Composition runs on the main queue: the caller must not hold it, nor call from a
    // notification-centre completion.
    std::string deliver(const QuotaNotifyEnvelope& envelope) override;

private:
    std::shared_ptr<QuotaNotificationManager> manager_;
};

class QuotaNotifyCloudEventRouterPublisher final : public QuotaNotificationRouterCloudEventPublishing {
public:
    explicit QuotaNotifyCloudEventRouterPublisher(QuotaNotifyCloudEventService service);
    std::string publish(const QuotaNotifyEnvelope& envelope, const std::string& caller,
                        QuotaNotifyCloudEventPublishMode mode) override;

private:
    QuotaNotifyCloudEventService service_;
};

// Drops the reports; errors pass through unchanged.
class QuotaSameAccountSyncV2NotifyEventRouterPublisher final : public QuotaSameAccountSyncV2NotifyEventPublishing {
public:
    explicit QuotaSameAccountSyncV2NotifyEventRouterPublisher(QuotaSameAccountSyncV2NotifyEventService service);
    void publishIfReady(const QuotaNotifyEnvelope& envelope, const std::string& caller) override;
    void retryPendingIfReady(std::int64_t limit, platform::Date now, const std::string& caller) override;
    std::int64_t pruneExpiredPendingEvents(double olderThan, platform::Date now, const std::string& caller) override;

private:
    QuotaSameAccountSyncV2NotifyEventService service_;
};

class QuotaNotifyUbiquitousMailboxRouterPublisher final : public QuotaNotificationRouterUbiquitousMailboxPublishing {
public:
    explicit QuotaNotifyUbiquitousMailboxRouterPublisher(QuotaNotifyUbiquitousMailboxService service);
    std::int64_t publish(const QuotaNotifyEnvelope& envelope, QuotaKeyValueStore& store, const std::string& caller,
                         std::int64_t maxEntries) override;

private:
    QuotaNotifyUbiquitousMailboxService service_;
};

class QuotaNotifyMailboxRouterPublisher final : public QuotaNotificationRouterMailboxPublishing {
public:
    explicit QuotaNotifyMailboxRouterPublisher(QuotaNotifyMailboxService service);
    std::string publish(const QuotaNotifyEnvelope& envelope, const std::string& pairingToken,
                        const std::string& caller) override;

private:
    QuotaNotifyMailboxService service_;
};

class QuotaPairingTokenRouterProvider final : public QuotaNotificationRouterPairingTokenProviding {
public:
    explicit QuotaPairingTokenRouterProvider(QuotaPairingTokenStore store);
    std::string currentToken() override;

private:
    QuotaPairingTokenStore store_;
};

} // namespace brinkvault
