#pragma once
// The sync-engine shadow's default record provider: for an asked record ID it finds the
// latest pending save of that record name in the engine-shadow ledger, loads the local
// data behind the ledger's pending saves and rebuilds the record with the codec's makers,
// under the pending change's epoch. Every miss is logged as an observation and counted
// in the engine-shadow file.
// Caches nothing: every call re-reads the ledger and loads a new authority, so a record
// is always rebuilt from the local data of that moment (N asked records cost N loads).
// Threading: runs on its caller's thread. The shadow lock is taken only inside the
// ledger read and the miss stamp, never across the load or the build.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/QuotaSyncConfiguration.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineRecordProviding.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"

namespace brinkvault {

class QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider final
    : public QuotaSameAccountSyncV2CKSyncEngineRecordProviding {
public:
    // Each reason is both the observation's action and the reason stamped in the ledger.
    static constexpr std::string_view missingPendingChangeReason = "cksyncengine_record_provider_missing_pending_change";
    static constexpr std::string_view missingAuthorityRecordReason =
        "cksyncengine_record_provider_missing_authority_record";
    static constexpr std::string_view failedReason = "cksyncengine_record_provider_failed";
    static constexpr std::string_view observationCaller = "cksyncengine.record_provider";
    // The record type reported when no pending save was found.
    static constexpr std::string_view unknownRecordType = "-";

    // Without a store: the engine-shadow store of the configuration in the app-group
    // container. Without a loader: the store loader over the configuration's default stores.
    explicit QuotaSameAccountSyncV2CKSyncEngineAuthorityRecordProvider(
        QuotaSyncConfiguration configuration,
        std::optional<QuotaSameAccountSyncV2EngineShadowStore> engineShadowStore = std::nullopt,
        std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading> authorityLoader = nullptr);

    // The rebuilt record, or none (with a miss) when there is no pending save of the
    // name, no matching local data, or building failed. Never throws.
    std::optional<platform::cloudkit::Record> record(const platform::cloudkit::RecordID& recordID) const override;

    // The record of pending save `change` for `recordID` from `authority`; none when no
    // local data matches. Throws the makers' errors, and missingField("notifyOutbox.envelope")
    // for a notify upsert without its envelope.
    static std::optional<platform::cloudkit::Record>
    makeRecord(const QuotaSameAccountSyncV2EnginePendingChange& change, const platform::cloudkit::RecordID& recordID,
               const QuotaSameAccountSyncV2CKSyncEngineRecordAuthority& authority);

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    const QuotaSameAccountSyncV2EngineShadowStore& engineShadowStore() const { return engineShadowStore_; }
    const QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading& authorityLoader() const { return *authorityLoader_; }

private:
    void recordMiss(std::string_view reason, const platform::cloudkit::RecordID& recordID,
                    const std::string& recordType, const std::optional<std::string>& error) const;

    QuotaSyncConfiguration configuration_;
    QuotaSameAccountSyncV2EngineShadowStore engineShadowStore_;
    std::shared_ptr<const QuotaSameAccountSyncV2CKSyncEngineRecordAuthorityLoading> authorityLoader_;
};

} // namespace brinkvault
