#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEnginePullImporter.h"

#include <utility>

#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "sync/same_account/QuotaSameAccountSyncV2.h"
#include "sync/same_account/QuotaSameAccountSyncV2Observation.h"

namespace brinkvault {

QuotaSameAccountSyncV2CKSyncEnginePullImporter::QuotaSameAccountSyncV2CKSyncEnginePullImporter(
    QuotaSyncConfiguration configuration, std::optional<QuotaSameAccountSyncV2PullService> pullService)
    : configuration_(std::move(configuration)),
      pullService_(pullService ? std::move(*pullService) : QuotaSameAccountSyncV2PullService(configuration_)) {}

std::optional<QuotaSameAccountSyncV2PullReport> QuotaSameAccountSyncV2CKSyncEnginePullImporter::importFetchedZoneChanges(
    const QuotaSameAccountSyncV2FetchedZoneChanges& changes, const std::string& caller) const {
    // 1–2. The epoch as the app group holds it at this moment.
    std::optional<QuotaSameAccountSyncV2::EpochState> epoch;
    if (const auto defaults = platform::UserDefaults::suite(configuration_.appGroupID)) {
        epoch = QuotaSameAccountSyncV2::currentEpoch(*defaults);
    }
    // 4. Without an epoch nothing may be imported: records would be filed under no generation.
    if (!epoch) {
        QuotaSameAccountSyncV2::recordObservation(configuration_, skipMissingEpochAction, caller, {});
        return std::nullopt;
    }
    // 3. The engine keeps its own change token: the mirror's token stays, no reset or zone
    // creation is reported, and the import counts as incremental.
    return pullService_.importChanges(changes, epoch->epoch, false, false, false, false, platform::Clock::now(),
                                      caller);
}

} // namespace brinkvault
