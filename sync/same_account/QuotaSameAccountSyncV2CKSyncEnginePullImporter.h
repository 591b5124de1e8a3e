#pragma once
// The sync-engine shadow's fetched-changes importer: hands what the engine fetched to
// the pull service's change import under this device's current sync epoch, so that the
// engine's records reach the same local stores as the system's own pulls. It neither
// makes nor repairs an epoch: without one it records a skip and imports nothing.
// A plain value; it keeps nothing between calls and takes no lock of its own (the stores
// behind the pull service guard themselves). Runs on its caller's thread.

#include <optional>
#include <string>
#include <string_view>

#include "core/QuotaSyncConfiguration.h"
#include "sync/same_account/QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting.h"
#include "sync/same_account/QuotaSameAccountSyncV2PullService.h"

namespace brinkvault {

class QuotaSameAccountSyncV2CKSyncEnginePullImporter final
    : public QuotaSameAccountSyncV2CKSyncEngineFetchedChangesImporting {
public:
    static constexpr std::string_view skipMissingEpochAction = "cksyncengine_import_skip_missing_epoch";

    // Without a pull service: the configuration's own, with every collaborator at its default.
    explicit QuotaSameAccountSyncV2CKSyncEnginePullImporter(
        QuotaSyncConfiguration configuration,
        std::optional<QuotaSameAccountSyncV2PullService> pullService = std::nullopt);

    // The import's report under the epoch read now from the app group's user defaults
    // (never stored, so an epoch change between calls is seen); none, with one skip
    // observation under `caller`, when the suite or its epoch is missing. The four flags
    // of the import are false: the mirror is stamped as an incremental import and its
    // change token stays. Throws the import's error unchanged.
    std::optional<QuotaSameAccountSyncV2PullReport> importFetchedZoneChanges(
        const QuotaSameAccountSyncV2FetchedZoneChanges& changes, const std::string& caller) const override;

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    const QuotaSameAccountSyncV2PullService& pullService() const { return pullService_; }

private:
    QuotaSyncConfiguration configuration_;
    QuotaSameAccountSyncV2PullService pullService_;
};

} // namespace brinkvault
