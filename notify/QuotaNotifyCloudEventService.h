#pragma once
// Carries notify envelopes between the devices of one iCloud account: each envelope is
// one "QuotaNotifyCloudEvent" record in the private database of the configured
// container, found by the other devices with a query. Publishing goes one at a time
// through the process-wide publish gate, with a local rate-limit window and retries.
// A value holding its configuration only; copies are independent and any number of
// calls may run at once (publishes queue at the gate).

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/QuotaCloudKitSaveExecutor.h"
#include "core/QuotaSyncConfiguration.h"
#include "core/SyncObservationRecorder.h"
#include "notify/QuotaNotifyArchiveEntry.h"
#include "notify/NotifyCloudRecordSupport.h"
#include "notify/QuotaNotifyEnvelope.h"
#include "platform/Date.h"
#include "platform/Error.h"
#include "platform/JSON.h"
#include "platform/cloudkit/Account.h"
#include "platform/cloudkit/Predicate.h"
#include "platform/cloudkit/Record.h"
#include "preferences/QuotaAlertSurface.h"

namespace brinkvault {

enum class QuotaNotifyCloudEventPublishMode { strict, preferFastFallback };

// "strict" or "prefer_fast_fallback", as observations write it.
std::string toString(QuotaNotifyCloudEventPublishMode mode);

// A publish the local rate-limit window suppressed.
class QuotaNotifyCloudEventServiceError : public Error {
public:
    static QuotaNotifyCloudEventServiceError localRateLimited(platform::Date until);

    // The date until which the window suppresses publishes.
    platform::Date until() const { return until_; }
    // "…Retry after <whole seconds from now>s.", computed when asked.
    std::string description() const override;

private:
    explicit QuotaNotifyCloudEventServiceError(platform::Date until);
    platform::Date until_;
};

// One fetched event.
struct QuotaNotifyCloudEventMessage {
    std::string recordName;
    std::string sortKey;
    QuotaNotifyEnvelope envelope;
};

class QuotaNotifyCloudEventService {
public:
    static constexpr const char* recordType = "QuotaNotifyCloudEvent";
    static constexpr const char* recordNamePrefix = "notify_event:";
    static constexpr const char* component = "cloudkit_notify_same_account";
    static constexpr const char* subscriptionIDPrefix = "quota.cloudkit.notify.same_account.";
    static constexpr int maximumAttempts = 4;
    static constexpr std::int64_t maximumPendingResults = 200;
    static constexpr std::int64_t minimumPendingResults = 64;
    static constexpr std::size_t expiryBatchSize = 400;
    static constexpr double expiryAge = 604800;
    static constexpr double expiryInterval = 86400;

    explicit QuotaNotifyCloudEventService(
        QuotaSyncConfiguration configuration,
        platform::cloudkit::ServiceEnvironment environment = platform::cloudkit::ServiceEnvironment::current());

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    const QuotaCloudKitSaveExecutor& saveExecutor() const { return saveExecutor_; }

    // "notify_event:" + the id, case kept.
    static std::string recordName(const QuotaNotifyEnvelope& envelope);
    static std::string sortKey(const QuotaNotifyEnvelope& envelope);
    // "all", "ios" or "mac".
    static std::string targetFamily(const std::optional<std::string>& key);

    // The record of the envelope with its seven fields, and the blob it stores.
    using EncodedRecord = notify_cloud::EncodedRecord;
    // Throws encoder and codec errors.
    EncodedRecord makeRecord(const QuotaNotifyEnvelope& envelope) const;

    // Saves the envelope through the publish gate and returns the record name. Throws the
    // precondition's QuotaCloudPairingError, QuotaNotifyCloudEventServiceError
    // (localRateLimited), encoding errors and the last attempt's CloudKitError.
    std::string publish(const QuotaNotifyEnvelope& envelope, const std::string& caller,
                        QuotaNotifyCloudEventPublishMode mode) const;
    // The publish body; the gate runs it (the notification router passes it to the gate too).
    std::string publishSerialized(const QuotaNotifyEnvelope& envelope, const std::string& caller,
                                  QuotaNotifyCloudEventPublishMode mode) const;

    // Seconds to wait after attempt `attempt` failed with `error` (null: no error).
    static double retryDelay(const std::exception* error, int attempt);

    // The events for the device after the cursor (a sort key), the newest `limit` of them,
    // ascending. Reads only the first batch of the 200 highest sort keys at most.
    std::vector<QuotaNotifyCloudEventMessage> fetchPending(const std::string& deviceKey,
                                                           const std::optional<std::string>& afterSortKey,
                                                           std::int64_t limit, const std::string& caller) const;
    // Events created strictly before `before`, newest first, whatever their target.
    std::vector<QuotaNotifyArchiveEntry> fetchInboxHistory(platform::Date before, std::int64_t limit) const;
    // One event by name; none when it does not decode. Throws unknownItem for a missing one.
    std::optional<QuotaNotifyCloudEventMessage> fetch(const std::string& recordName, const std::string& caller) const;
    // Deletes up to 400 records created more than `olderThan` seconds ago and returns how
    // many were submitted.
    std::int64_t deleteExpiredRecords(double olderThan, const std::string& caller) const;

    static std::string subscriptionID(QuotaAlertSurface surface);
    static platform::cloudkit::Predicate subscriptionPredicate();
    // The time a sort key encodes; none for a missing, blank or malformed key.
    static std::optional<platform::Date> afterDate(const std::optional<std::string>& sortKey);

    // The message a record holds; none when it does not decode. Never throws.
    std::optional<QuotaNotifyCloudEventMessage> decodeRecord(const platform::cloudkit::Record& record,
                                                             const std::string& foundName) const;

private:
    void recordPublishObservation(const std::string& action, const std::string& caller,
                                  const QuotaNotifyEnvelope& envelope, SyncObservationDetails details) const;
    void startCleanupIfDue() const;

    QuotaSyncConfiguration configuration_;
    platform::cloudkit::ServiceEnvironment environment_;
    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
    QuotaCloudKitSaveExecutor saveExecutor_;
};

} // namespace brinkvault
