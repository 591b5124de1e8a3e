#pragma once
// Shared by the notify event service tests: a saver and a zone service the test scripts
// and inspects, notify envelopes, and the epoch the IfReady calls find.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/KeyValueStore.h"
#include "platform/UserDefaults.h"
#include "platform/cloudkit/CloudKitError.h"
#include "SameAccountSyncTestSupport.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2NotifyEventService.h"

namespace brinkvault::testsupport {

// Keeps every batch it is handed; fails every call while an error is set. Thread-safe.
class ScriptedNotifySaver final : public QuotaSameAccountSyncV2CloudRecordSaving {
public:
    void save(const std::vector<platform::cloudkit::Record>& records, const QuotaSyncConfiguration&) override {
        std::lock_guard lock(mutex_);
        batches_.push_back(records);
        if (failure_) throw *failure_;
    }
    void failWith(std::optional<platform::cloudkit::CloudKitError> error) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(error);
    }
    std::vector<std::vector<platform::cloudkit::Record>> batches() const {
        std::lock_guard lock(mutex_);
        return batches_;
    }
    // The record names of each batch, in order.
    std::vector<std::vector<std::string>> batchNames() const {
        std::vector<std::vector<std::string>> names;
        for (const auto& batch : batches()) {
            names.emplace_back();
            for (const auto& record : batch) names.back().push_back(record.recordID().recordName);
        }
        return names;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<platform::cloudkit::Record>> batches_;
    std::optional<platform::cloudkit::CloudKitError> failure_;
};

// Reports the zone as created on the first call only, or fails while an error is set.
class ScriptedZoneService final : public QuotaSameAccountSyncV2ZoneEnsuring {
public:
    QuotaSameAccountSyncV2ZoneEnsureResult ensureZone(const std::string& caller) override {
        std::lock_guard lock(mutex_);
        callers_.push_back(caller);
        if (failure_) throw *failure_;
        const bool created = !exists_;
        exists_ = true;
        return {"BrinkvaultSameAccountV2", created};
    }
    void failWith(std::optional<platform::cloudkit::CloudKitError> error) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(error);
    }
    std::vector<std::string> callers() const {
        std::lock_guard lock(mutex_);
        return callers_;
    }

private:
    mutable std::mutex mutex_;
    bool exists_ = false;
    std::vector<std::string> callers_;
    std::optional<platform::cloudkit::CloudKitError> failure_;
};

inline QuotaNotifyEnvelope notifyEnvelope(const std::string& id, platform::Date createdAt,
                                          std::optional<std::string> sourceID = std::nullopt) {
    QuotaNotifyEnvelope envelope;
    envelope.id = id;
    envelope.createdAt = createdAt;
    envelope.title = "Quota low";
    envelope.body = "Claude is at 12 percent.";
    envelope.providerID = "claude";
    envelope.sourceID = std::move(sourceID);
    return envelope;
}

// Makes (or finds) the epoch of the configuration's app group and returns it.
inline std::string bootstrapNotifyEpoch(const QuotaSyncConfiguration& configuration, platform::Date now) {
    platform::InMemoryKeyValueStore cloud;
    return QuotaSameAccountSyncV2::ensureBootstrapped(platform::UserDefaults::suite(configuration.appGroupID).get(),
                                                      &cloud, now, "00000000-0000-4000-8000-000000000046")
        .epoch;
}

// The notify event service's own observations; the zone service's are left out.
inline std::vector<SameAccountObservation> notifyEventsAmong(std::vector<SameAccountObservation> all) {
    std::erase_if(all, [](const SameAccountObservation& observation) {
        return !observation.action.starts_with("notify_event");
    });
    return all;
}

inline platform::cloudkit::CloudKitError networkFailure() {
    return platform::cloudkit::CloudKitError(platform::cloudkit::ErrorCode::networkFailure, "The network is down.");
}

} // namespace brinkvault::testsupport
