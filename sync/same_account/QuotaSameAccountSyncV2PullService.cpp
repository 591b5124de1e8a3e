#include "sync/same_account/QuotaSameAccountSyncV2PullService.h"

#include "persistence/QuotaSourceSnapshotStore.h"
#include "platform/cloudkit/CloudKitError.h"
#include "platform/cloudkit/ServerChangeTokenArchive.h"
#include "sessions/QuotaSessionCatalogStore.h"
#include "sessions/QuotaSessionStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2CloudZoneChangeFetcher.h"
#include "sync/same_account/QuotaSameAccountSyncV2ErrorText.h"
#include "sync/same_account/QuotaSameAccountSyncV2NoopNotifyEventImporter.h"
#include "sync/same_account/QuotaSameAccountSyncV2PullError.h"

namespace brinkvault {

QuotaSameAccountSyncV2PullService::QuotaSameAccountSyncV2PullService(
    QuotaSyncConfiguration configuration, std::optional<QuotaSameAccountSyncV2MirrorStore> mirrorStore,
    std::shared_ptr<QuotaSameAccountSyncV2RepairService> repairService,
    std::shared_ptr<const QuotaSameAccountSyncV2ZoneChangeFetching> changeFetcher,
    std::shared_ptr<const QuotaSameAccountSyncV2SourceSnapshotImporting> sourceSnapshotImporter,
    std::shared_ptr<const QuotaSameAccountSyncV2SessionCatalogImporting> sessionCatalogImporter,
    std::shared_ptr<const QuotaSameAccountSyncV2SessionTranscriptImporting> sessionTranscriptImporter,
    std::shared_ptr<QuotaSameAccountSyncV2NotifyEventImporting> notifyEventImporter)
    : configuration_(std::move(configuration)),
      mirrorStore_(mirrorStore ? std::move(*mirrorStore) : QuotaSameAccountSyncV2MirrorStore(configuration_)),
      repairService_(std::move(repairService)),
      changeFetcher_(changeFetcher ? std::move(changeFetcher)
                                   : std::make_shared<QuotaSameAccountSyncV2CloudZoneChangeFetcher>(configuration_)),
      sourceSnapshotImporter_(sourceSnapshotImporter ? std::move(sourceSnapshotImporter)
                                                     : std::make_shared<QuotaSourceSnapshotStore>(configuration_)),
      sessionCatalogImporter_(sessionCatalogImporter ? std::move(sessionCatalogImporter)
                                                     : std::make_shared<QuotaSessionCatalogStore>(configuration_)),
      sessionTranscriptImporter_(sessionTranscriptImporter ? std::move(sessionTranscriptImporter)
                                                           : std::make_shared<QuotaSessionStore>(configuration_)),
      notifyEventImporter_(notifyEventImporter ? std::move(notifyEventImporter)
                                               : std::make_shared<QuotaSameAccountSyncV2NoopNotifyEventImporter>()) {}

bool QuotaSameAccountSyncV2PullService::isBadServerChangeToken(const std::exception& error) {
    if (const auto* pullError = dynamic_cast<const QuotaSameAccountSyncV2PullError*>(&error)) {
        return pullError->kind() == QuotaSameAccountSyncV2PullError::Kind::invalidServerChangeTokenData;
    }
    // Token data that does not even read back as an archive can never become usable.
    if (dynamic_cast<const platform::cloudkit::ServerChangeTokenArchiveError*>(&error) != nullptr) return true;
    if (const auto* cloudError = dynamic_cast<const platform::cloudkit::CloudKitError*>(&error)) {
        return cloudError->code() == platform::cloudkit::ErrorCode::changeTokenExpired;
    }
    return false;
}

std::string QuotaSameAccountSyncV2PullService::pullErrorMessage(const std::exception& error) {
    return pushFailureText(error, "Unknown same-account sync v2 pull error");
}

} // namespace brinkvault
