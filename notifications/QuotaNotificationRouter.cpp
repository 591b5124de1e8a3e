/*
 * Routes one notify envelope through a fixed sequence of steps. It validates the envelope, derives
 * the publish mode and the route plan, and reads the pairing token. It then delivers locally,
 * publishes to the same account through CloudKit with a key-value mirror or fallback, publishes to
 * the cross-account mailbox, and finally upserts an inbox row. An exception from any step except
 * the ones caught here ends the route, with earlier steps keeping their effects. Rate-limit
 * details of the same-account step are carried back in the result, and notable events go to the
 * sync observation log of the shared configuration.
 */
#include "notifications/QuotaNotificationRouter.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include "core/QuotaSyncDefaults.h"
#include "core/SyncObservationRecorder.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/Text.h"
#include "platform/cloudkit/CloudKitError.h"
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"

namespace brinkvault {

namespace quota_notification_router {
namespace {

namespace ck = platform::cloudkit;

// What the same-account part of a route reports in its result.
struct SameAccountOutcome {
    // Starts not rate limited and without a retry hint; classifyCloudFailure may set both later.
    explicit SameAccountOutcome(std::string transportLabel) : transport(std::move(transportLabel)) {}

    std::string transport;
    bool rateLimited = false;
    // Set only on rate limiting, and never to a non-finite value.
    std::optional<double> retryAfterSeconds;
};

// " iPhone-Pro " becomes "iphone-pro", which is how both target keys and mode values are compared.
std::string normalizedKey(std::string_view text) { return platform::lowercased(platform::trimmed(text)); }

void recordRouterObservation(const std::string& action, const std::string& caller,
                             const SyncObservationDetails& details) {
    // The counters and the log live in the app group: while the bundle's property list
    // cannot be read this event goes unrecorded rather than into the built-in group.
    const std::optional<QuotaSyncConfiguration> configuration = QuotaSyncDefaults::resolvedShared();
    // Without a resolvable shared configuration, the observation is silently dropped.
    if (!configuration) return;
    recordSyncObservation(*configuration, QuotaNotificationRouter::observationComponent, action, caller,
                          std::nullopt, std::nullopt, platform::Clock::now(), std::nullopt, std::nullopt, details);
}

// The number as the platform prints a double: the shortest text that reads back, with
// ".0" on an integral value ("30.0", "2.5").
std::string doubleDescription(double value) {
    // For example, 30 prints as "30" and becomes "30.0", and -3 becomes "-3.0". Any point or other
    // character leaves the text as it is, so "2.5" stays unchanged.
    std::string text = platform::shortestRoundTripText(value);
    const bool integral = !text.empty() && std::all_of(text.begin(), text.end(), [](char character) {
        return (character >= '0' && character <= '9') || character == '-';
    });
    if (integral) text += ".0";
    return text;
}

// Seconds from now to `until`, never negative.
double secondsUntil(platform::Date until) {
    // An `until` already in the past yields 0.
    return std::max(0.0, until.timeIntervalSince(platform::Clock::now()));
}

void publishSameAccountSyncEvents(QuotaSameAccountSyncV2NotifyEventPublishing& service,
                                  const QuotaNotifyEnvelope& envelope, const std::string& caller) {
    // The first call that fails ends this step; the route itself goes on.
    try {
        // The steps run in order: publish, retry up to 50 pending events, then prune events older
        // than 604800 seconds. A throw from publish skips the retry and prune for this route.
        service.publishIfReady(envelope, caller + ".same_account_sync_v2_notify");
        service.retryPendingIfReady(QuotaNotificationRouter::sameAccountRetryLimit, platform::Clock::now(),
                                    caller + ".same_account_sync_v2_notify_retry");
        service.pruneExpiredPendingEvents(QuotaNotificationRouter::sameAccountPendingMaxAge, platform::Clock::now(),
                                          caller + ".same_account_sync_v2_notify_prune");
    } catch (const std::exception& error) {
        recordRouterObservation("same_account_sync_v2_notify_failed", caller,
                                {{"envelopeID", envelope.id}, {"error", QuotaSameAccountSyncV2::errorText(error)}});
    }
}

// Steps after the fallback carried the envelope: how the CloudKit failure reads.
void classifyCloudFailure(const std::exception& error, const QuotaNotifyEnvelope& envelope,
                          const std::string& caller, SameAccountOutcome& outcome) {
    // A client-side limit carries a date rather than a hint. It is turned into seconds left,
    // clamped at zero.
    if (const auto* local = dynamic_cast<const QuotaNotifyCloudEventServiceError*>(&error)) {
        outcome.rateLimited = true;
        outcome.retryAfterSeconds = secondsUntil(local->until());
        // A fresh reading: the detail says how long is left when it is written.
        recordRouterObservation("same_account_rate_limited_client", caller,
                                {{"envelopeID", envelope.id},
                                 {"retryAfterSeconds", platform::cFormat("%.1f", secondsUntil(local->until()))}});
        return;
    }
    if (const auto* cloud = dynamic_cast<const ck::CloudKitError*>(&error)) {
        // A server-side limit takes its hint from the CloudKit error itself.
        if (cloud->code() == ck::ErrorCode::requestRateLimited) {
            outcome.rateLimited = true;
            // A non-finite hint counts as none: the result could not be written as JSON.
            outcome.retryAfterSeconds = cloud->retryAfterSeconds();
            if (outcome.retryAfterSeconds && !std::isfinite(*outcome.retryAfterSeconds)) {
                outcome.retryAfterSeconds.reset();
            }
            const std::string retryText =
                outcome.retryAfterSeconds ? doubleDescription(*outcome.retryAfterSeconds) : std::string("n/a");
            recordRouterObservation("same_account_rate_limited", caller,
                                    {{"envelopeID", envelope.id}, {"retryAfterSeconds", retryText}});
            return;
        }
        // Any other CloudKit failure is logged with its numeric code and leaves the outcome not
        // rate limited. Non-CloudKit errors record nothing further here, since the fallback
        // observation already holds them.
        recordRouterObservation("same_account_fallback_error", caller,
                                {{"envelopeID", envelope.id},
                                 {"code", std::to_string(cloud->codeValue())},
                                 {"error", QuotaSameAccountSyncV2::errorText(error)}});
    }
}

// Steps 5 to 7: the CloudKit notify event, then on success the sync-zone events and the
// mirror, on failure the key-value fallback.
SameAccountOutcome publishSameAccount(const QuotaNotificationRouter& router, const QuotaNotifyEnvelope& envelope,
                                      const std::string& caller, QuotaNotifyCloudEventPublishMode mode) {
    const bool fastFallback = mode == QuotaNotifyCloudEventPublishMode::preferFastFallback;
    try {
        // In strict mode the error propagates out of route(). Local delivery has already happened,
        // while the mailbox and inbox steps do not run.
        router.cloudEventService->publish(envelope, caller, mode);
    } catch (const std::exception& error) {
        if (!fastFallback) throw;
        // A failing fallback ends the route with its own error; the CloudKit one is dropped.
        auto store = platform::AccountKeyValueStore::defaultStore();
        // If the fallback throws, that error leaves route() instead of the CloudKit one.
        router.ubiquitousMailboxService->publish(envelope, *store, caller + ".fallback_kvs",
                                                 QuotaNotificationRouter::ubiquitousMailboxMaxEntries);
        recordRouterObservation("same_account_fallback_kvs", caller,
                                {{"envelopeID", envelope.id}, {"error", QuotaSameAccountSyncV2::errorText(error)}});
        // On this path the sync-zone notify events are not published; they follow only a CloudKit
        // success.
        SameAccountOutcome outcome("kvs_fallback");
        classifyCloudFailure(error, envelope, caller, outcome);
        return outcome;
    }

    // When the service is absent, this step is skipped without an observation.
    if (router.sameAccountSyncV2NotifyEventService) {
        publishSameAccountSyncEvents(*router.sameAccountSyncV2NotifyEventService, envelope, caller);
    }
    // Strict mode never writes the key-value mirror.
    if (!fastFallback) return SameAccountOutcome{"cloudkit_private_only"};
    try {
        auto store = platform::AccountKeyValueStore::defaultStore();
        // A mirror failure is only observed; it neither throws nor changes the transport.
        router.ubiquitousMailboxService->publish(envelope, *store, caller + ".kvs_mirror",
                                                 QuotaNotificationRouter::ubiquitousMailboxMaxEntries);
        recordRouterObservation("same_account_kvs_mirror", caller, {{"envelopeID", envelope.id}});
    } catch (const std::exception& error) {
        recordRouterObservation("same_account_kvs_mirror_failed", caller,
                                {{"envelopeID", envelope.id}, {"error", QuotaSameAccountSyncV2::errorText(error)}});
    }
    // The envelope went through CloudKit, so the transport stands even when the mirror failed.
    return SameAccountOutcome{"cloudkit_private"};
}

} // namespace
} // namespace quota_notification_router

namespace router = quota_notification_router;

// Each concrete service is wrapped in its router adapter. The same-account sync service is passed
// through as given and may be null.
QuotaNotificationRouter QuotaNotificationRouter::make(
    std::shared_ptr<QuotaNotificationManager> notificationManager, QuotaNotifyInboxStore inboxStore,
    QuotaNotifyCloudEventService cloudEventService,
    std::shared_ptr<QuotaSameAccountSyncV2NotifyEventPublishing> sameAccountSyncV2NotifyEventService,
    QuotaNotifyUbiquitousMailboxService ubiquitousMailboxService, QuotaNotifyMailboxService mailboxService,
    QuotaPairingTokenStore pairingTokenStore) {
    return QuotaNotificationRouter{
        std::make_shared<QuotaNotificationManagerLocalDelivery>(std::move(notificationManager)),
        std::make_shared<QuotaNotifyInboxStore>(std::move(inboxStore)),
        std::make_shared<QuotaNotifyCloudEventRouterPublisher>(std::move(cloudEventService)),
        std::move(sameAccountSyncV2NotifyEventService),
        std::make_shared<QuotaNotifyUbiquitousMailboxRouterPublisher>(std::move(ubiquitousMailboxService)),
        std::make_shared<QuotaNotifyMailboxRouterPublisher>(std::move(mailboxService)),
        std::make_shared<QuotaPairingTokenRouterProvider>(std::move(pairingTokenStore)),
    };
}

// Wraps the concrete same-account service in its router publisher, then delegates to the first
// overload.
QuotaNotificationRouter QuotaNotificationRouter::make(
    std::shared_ptr<QuotaNotificationManager> notificationManager, QuotaNotifyInboxStore inboxStore,
    QuotaNotifyCloudEventService cloudEventService,
    QuotaSameAccountSyncV2NotifyEventService sameAccountSyncV2NotifyEventService,
    QuotaNotifyUbiquitousMailboxService ubiquitousMailboxService, QuotaNotifyMailboxService mailboxService,
    QuotaPairingTokenStore pairingTokenStore) {
    return make(std::move(notificationManager), std::move(inboxStore), std::move(cloudEventService),
                std::make_shared<QuotaSameAccountSyncV2NotifyEventRouterPublisher>(
                    std::move(sameAccountSyncV2NotifyEventService)),
                std::move(ubiquitousMailboxService), std::move(mailboxService), std::move(pairingTokenStore));
}

QuotaNotificationRoutePlan QuotaNotificationRouter::routePlan(const std::optional<std::string>& targetDeviceKey) {
    // An absent key normalizes to empty, which means broadcast.
    const std::string key = targetDeviceKey ? router::normalizedKey(*targetDeviceKey) : std::string();
    bool local = true;
    bool remote = true;
    // Take some keys. "Mac" gives local only, and "iPhone-15" gives remote only by prefix.
    // "ipad-air" matches neither an exact name nor a prefix, so it goes everywhere, as does any
    // unknown key such as "watch".
    if (key.empty() || key == "*" || key == "all" || key == "broadcast") {
        // Everywhere.
    } else if (key == "mac" || key == "macos" || key == "mac_local" || key == "local") {
        remote = false;
    } else if (key == "ios" || key == "iphone" || key == "ipad" || key == "ios_all" || key == "mobile") {
        local = false;
    } else if (key.starts_with("ios") || key.starts_with("iphone")) {
        local = false;
    } else if (key.starts_with("mac")) {
        remote = false;
    }
    // One remote flag drives both same-account and mailbox. Aggregate order is local, same
    // account, mailbox.
    QuotaNotificationRoutePlan plan{local, remote, remote, {}};
    // Ascending label order.
    if (plan.enqueueMailbox) plan.destinations.emplace_back(mailboxDestination);
    if (plan.deliverLocally) plan.destinations.emplace_back(localDestination);
    if (plan.enqueueSameAccount) plan.destinations.emplace_back(sameAccountDestination);
    return plan;
}

QuotaNotifyCloudEventPublishMode QuotaNotificationRouter::sameAccountPublishMode(const QuotaNotifyEnvelope& envelope) {
    const auto entry = envelope.extras.find("same_account_mode");
    // A missing extra means strict, so a CloudKit failure fails the route.
    if (entry == envelope.extras.end()) return QuotaNotifyCloudEventPublishMode::strict;
    const std::string value = router::normalizedKey(entry->second);
    if (value == "mirrored" || value == "dual" || value == "kvs_mirror") {
        return QuotaNotifyCloudEventPublishMode::preferFastFallback;
    }
    return QuotaNotifyCloudEventPublishMode::strict;
}

QuotaNotificationRouteResult QuotaNotificationRouter::route(const QuotaNotifyEnvelope& envelope,
                                                            const std::string& caller) const {
    // 1. Validate.
    if (platform::isBlank(envelope.title) && platform::isBlank(envelope.subtitle.value_or("")) &&
        platform::isBlank(envelope.body)) {
        // An absent subtitle counts as blank; a single non-blank field is enough to pass.
        throw QuotaNotificationRouteError::emptyEnvelope();
    }

    // 2. Mode and plan.
    const QuotaNotifyCloudEventPublishMode mode = sameAccountPublishMode(envelope);
    const QuotaNotificationRoutePlan plan = routePlan(envelope.targetDeviceKey);

    // 3. The token is read before any delivery, so a token made now outlives a failed route.
    std::optional<std::string> pairingToken;
    // The token is read only when the mailbox is planned. Step 8 dereferences it under the same
    // flag.
    if (plan.enqueueMailbox) pairingToken = pairingTokenStore->currentToken();

    // 4. Local delivery.
    if (plan.deliverLocally) notificationManager->deliver(envelope);

    // 5.–7. Same account.
    std::optional<router::SameAccountOutcome> sameAccount;
    // This may throw in strict mode or when the fallback fails. The mailbox and inbox steps then
    // do not run.
    if (plan.enqueueSameAccount) sameAccount = router::publishSameAccount(*this, envelope, caller, mode);

    // 8. Cross-account mailbox.
    std::optional<std::string> mailboxRecordName;
    // The record name returned here is stored on the inbox row and in the result.
    if (plan.enqueueMailbox) mailboxRecordName = mailboxService->publish(envelope, *pairingToken, caller);

    // 9. Inbox, with the planned labels rather than the transports used.
    if (envelope.isArchive) {
        // Only archive envelopes get a row, labelled with the planned destinations even when the
        // key-value fallback carried the envelope.
        inboxStore->upsert(envelope, QuotaNotifyArchiveOrigin::localAPI, plan.destinations, pairingToken,
                           mailboxRecordName);
    }

    // 10. Result.
    QuotaNotificationRouteResult result;
    result.envelopeID = envelope.id;
    // These flags repeat the plan. Reaching this point means every planned step returned without
    // throwing.
    result.deliveredLocally = plan.deliverLocally;
    result.enqueuedSameAccount = plan.enqueueSameAccount;
    result.enqueuedMailbox = plan.enqueueMailbox;
    // When the same account was not planned, the transport, rate-limit and retry fields keep their
    // defaults.
    if (sameAccount) {
        result.sameAccountTransport = sameAccount->transport;
        result.sameAccountRateLimited = sameAccount->rateLimited;
        result.sameAccountRetryAfterSeconds = sameAccount->retryAfterSeconds;
    }
    result.mailboxRecordName = std::move(mailboxRecordName);
    result.pairingToken = std::move(pairingToken);
    return result;
}

} // namespace brinkvault
