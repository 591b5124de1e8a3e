/*
 * All seven service interfaces are implemented by one object, RecordingRouterServices, and
 * recordingRouter passes that same shared pointer into every slot of QuotaNotificationRouter.
 * Leaving the fourth slot null gives a router without the same-account sync service. The log is
 * held through a shared pointer, so a test keeps reading it after handing the services to the
 * router. Tests compare the log's lines with expected text and can set expectedStore to check
 * which key-value store the router passes.
 */
#pragma once
// Recording fakes of every service the notification router calls. Each call appends one
// line to a shared log, in call order; a call named in `failures` throws the scripted
// error instead of doing its work (after logging the attempt).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notifications/QuotaNotificationRouter.h"
#include "platform/Date.h"
#include "platform/Text.h"

namespace brinkvault::notification_router_test_support {

// Holds the lines in call order, the scripted failures, the token that currentToken returns, and
// how often it was read.
struct RouterCallLog {
    std::vector<std::string> calls;
    // Call name ("deliver", "publish", "publishIfReady", "retryPendingIfReady",
    // "pruneExpiredPendingEvents", "kvs.<caller suffix>", "mailbox", "upsert", "token") to
    // a function that throws.
    std::map<std::string, std::function<void()>> failures;
    std::string token = "0123456789abcdef0123456789abcdef";
    std::int64_t tokenReads = 0;

    // The line is appended before any failure is looked up, so a failed attempt still appears in
    // the log. A failure function that does not throw lets the call finish normally.
    void call(const std::string& name, const std::string& line) {
        calls.push_back(line);
        if (auto failure = failures.find(name); failure != failures.end()) failure->second();
    }
};

// Formats as "[a,b]"; an empty list gives "[]".
inline std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ",") + item;
    return "[" + text + "]";
}

// Any mode other than strict prints as "preferFastFallback".
inline std::string modeText(QuotaNotifyCloudEventPublishMode mode) {
    return mode == QuotaNotifyCloudEventPublishMode::strict ? "strict" : "preferFastFallback";
}

class RecordingRouterServices final : public QuotaNotificationRouterLocalDelivering,
                                      public QuotaSameAccountSyncV2NotifyEventImporting,
                                      public QuotaNotificationRouterCloudEventPublishing,
                                      public QuotaSameAccountSyncV2NotifyEventPublishing,
                                      public QuotaNotificationRouterUbiquitousMailboxPublishing,
                                      public QuotaNotificationRouterMailboxPublishing,
                                      public QuotaNotificationRouterPairingTokenProviding {
public:
    explicit RecordingRouterServices(std::shared_ptr<RouterCallLog> log) : log_(std::move(log)) {}

    // Returns "quota.notify.mac." plus the envelope id as the local identifier.
    std::string deliver(const QuotaNotifyEnvelope& envelope) override {
        log_->call("deliver", "deliver " + envelope.id);
        return "quota.notify.mac." + envelope.id;
    }
    QuotaNotifyArchiveEntry upsert(const QuotaNotifyEnvelope& envelope, QuotaNotifyArchiveOrigin origin,
                                   const std::vector<std::string>& deliveredVia,
                                   const std::optional<std::string>& pairingToken,
                                   const std::optional<std::string>& mailboxRecordName) override {
        log_->call("upsert", "upsert " + envelope.id + " " + std::string(toString(origin)) + " " +
                                 joined(deliveredVia) + " " + pairingToken.value_or("<none>") + " " +
                                 mailboxRecordName.value_or("<none>"));
        QuotaNotifyArchiveEntry entry;
        entry.envelope = envelope;
        return entry;
    }
    // Returns "notify_event:" plus the envelope id as the published record name.
    std::string publish(const QuotaNotifyEnvelope& envelope, const std::string& caller,
                        QuotaNotifyCloudEventPublishMode mode) override {
        log_->call("publish", "publish " + envelope.id + " " + caller + " " + modeText(mode));
        return "notify_event:" + envelope.id;
    }
    void publishIfReady(const QuotaNotifyEnvelope& envelope, const std::string& caller) override {
        log_->call("publishIfReady", "publishIfReady " + envelope.id + " " + caller);
    }
    void retryPendingIfReady(std::int64_t limit, platform::Date now, const std::string& caller) override {
        log_->call("retryPendingIfReady", "retryPendingIfReady " + std::to_string(limit) + " " +
                                              platform::ISO8601::format(now) + " " + caller);
    }
    // Logs olderThan to one decimal and reports 0 events pruned.
    std::int64_t pruneExpiredPendingEvents(double olderThan, platform::Date now, const std::string& caller) override {
        log_->call("pruneExpiredPendingEvents", "pruneExpiredPendingEvents " + platform::cFormat("%.1f", olderThan) +
                                                    " " + platform::ISO8601::format(now) +
                                                    " " + caller);
        return 0;
    }
    // The failure key uses only the text after the caller's last dot, for example "kvs.route" for
    // "router.route". A caller without a dot keeps its whole name, because npos + 1 is 0. The
    // store is checked by address against expectedStore. One entry is always reported written.
    std::int64_t publish(const QuotaNotifyEnvelope& envelope, QuotaKeyValueStore& store, const std::string& caller,
                         std::int64_t maxEntries) override {
        const std::string suffix = caller.substr(caller.rfind('.') + 1);
        log_->call("kvs." + suffix, "kvs " + envelope.id + " " + caller + " " + std::to_string(maxEntries) +
                                        (&store == expectedStore ? " default-store" : " other-store"));
        return 1;
    }
    // Returns the record name as token + ":notify:" + envelope id.
    std::string publish(const QuotaNotifyEnvelope& envelope, const std::string& pairingToken,
                        const std::string& caller) override {
        log_->call("mailbox", "mailbox " + envelope.id + " " + pairingToken + " " + caller);
        return pairingToken + ":notify:" + envelope.id;
    }
    // The read is counted before any failure under "token" throws, so failed reads count too.
    std::string currentToken() override {
        ++log_->tokenReads;
        log_->call("token", "token");
        return log_->token;
    }

    // The store the key-value calls must receive.
    QuotaKeyValueStore* expectedStore = nullptr;

private:
    std::shared_ptr<RouterCallLog> log_;
};

// A router whose every service, the optional one too when asked, is one recording fake.
inline QuotaNotificationRouter recordingRouter(const std::shared_ptr<RecordingRouterServices>& services,
                                               bool withSameAccountSyncService) {
    // The arguments go in the router's slot order, and only the fourth, the same-account sync
    // service, can be null.
    return QuotaNotificationRouter{services,
                                   services,
                                   services,
                                   withSameAccountSyncService ? services : nullptr,
                                   services,
                                   services,
                                   services};
}

} // namespace brinkvault::notification_router_test_support
