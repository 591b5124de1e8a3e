#include "sync/same_account/QuotaSameAccountSyncV2NotifyEventService.h"

#include <stdexcept>

namespace brinkvault {

namespace same_account_notify_event_service {
namespace {

[[noreturn]] void notYet() { throw std::logic_error("notify event service: not yet available"); }

} // namespace
} // namespace same_account_notify_event_service

QuotaSameAccountSyncV2NotifyEventService::QuotaSameAccountSyncV2NotifyEventService(
    QuotaSyncConfiguration configuration, std::shared_ptr<QuotaSameAccountSyncV2ZoneEnsuring> zoneService,
    std::shared_ptr<QuotaSameAccountSyncV2CloudRecordSaving> saveExecutor,
    std::optional<QuotaSameAccountSyncV2NotifyOutboxStore> outboxStore,
    std::optional<QuotaSameAccountSyncV2EngineShadowStore> engineShadowStore)
    : configuration(configuration), zoneService(std::move(zoneService)), saveExecutor(std::move(saveExecutor)),
      outboxStore(outboxStore ? std::move(*outboxStore) : QuotaSameAccountSyncV2NotifyOutboxStore(configuration)),
      engineShadowStore(engineShadowStore ? std::move(*engineShadowStore)
                                          : QuotaSameAccountSyncV2EngineShadowStore(configuration)) {}

using same_account_notify_event_service::notYet;

std::optional<QuotaSameAccountSyncV2NotifyEventPushReport>
QuotaSameAccountSyncV2NotifyEventService::publishIfReady(const QuotaNotifyEnvelope&, const std::string&) { notYet(); }
QuotaSameAccountSyncV2NotifyEventPushReport QuotaSameAccountSyncV2NotifyEventService::publish(
    const QuotaNotifyEnvelope&, const std::string&, const std::string&) { notYet(); }
QuotaSameAccountSyncV2NotifyOutboxState QuotaSameAccountSyncV2NotifyEventService::loadOutboxState() const {
    return outboxStore.load();
}
std::vector<QuotaSameAccountSyncV2NotifyOutboxEntry> QuotaSameAccountSyncV2NotifyEventService::pendingOutboxEntries()
    const {
    return outboxStore.load().pendingEntries;
}
void QuotaSameAccountSyncV2NotifyEventService::recordOutboxFailure(const OutboxEntry&, const std::string&,
                                                                   const std::exception&, platform::Date) {
    notYet();
}
std::optional<QuotaSameAccountSyncV2NotifyEventPushReport> QuotaSameAccountSyncV2NotifyEventService::tombstoneIfReady(
    const std::string&, platform::Date, platform::Date, const std::string&) { notYet(); }
QuotaSameAccountSyncV2NotifyEventPushReport QuotaSameAccountSyncV2NotifyEventService::tombstone(
    const std::string&, const std::string&, platform::Date, platform::Date, const std::string&) { notYet(); }
std::optional<QuotaSameAccountSyncV2NotifyEventPushReport>
QuotaSameAccountSyncV2NotifyEventService::retryPendingIfReady(std::int64_t, platform::Date, const std::string&) {
    notYet();
}
std::int64_t QuotaSameAccountSyncV2NotifyEventService::pruneExpiredPendingEvents(double, platform::Date,
                                                                                const std::string&) {
    notYet();
}
QuotaSameAccountSyncV2ZoneEnsureResult QuotaSameAccountSyncV2NotifyEventService::ensureZone(const std::string&) const {
    notYet();
}
std::optional<std::string> QuotaSameAccountSyncV2NotifyEventService::currentEpoch() const { notYet(); }

} // namespace brinkvault
