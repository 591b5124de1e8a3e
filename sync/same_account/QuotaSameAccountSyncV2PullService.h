#pragma once
// Brings the changes of the private sync zone into this device's stores: a full or an
// incremental pull runs the repair step, fetches the zone's changes and imports them;
// the import writes hot snapshots, session descriptors, transcripts and notify events
// through the importer interfaces and records what it learned in the mirror file.
// Tombstones and remote deletions are counted, never applied.
// A value holding its collaborators; it keeps nothing between calls and takes no lock,
// so two pulls at once each load and save the mirror whole and the last save wins. Each
// call blocks its caller until its fetch and import are done.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaSyncConfiguration.h"
#include "notify/QuotaSameAccountSyncV2NotifyEventImporting.h"
#include "persistence/QuotaSameAccountSyncV2SourceSnapshotImporting.h"
#include "platform/Date.h"
#include "platform/cloudkit/Record.h"
#include "sessions/QuotaSameAccountSyncV2SessionCatalogImporting.h"
#include "sessions/QuotaSameAccountSyncV2SessionTranscriptImporting.h"
#include "sync/same_account/QuotaSameAccountSyncV2FetchedZoneChanges.h"
#include "sync/same_account/QuotaSameAccountSyncV2MirrorMetadata.h"
#include "sync/same_account/QuotaSameAccountSyncV2MirrorStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2PullReport.h"
#include "sync/same_account/QuotaSameAccountSyncV2ZoneChangeFetching.h"

namespace brinkvault {

class QuotaSameAccountSyncV2RepairService;

class QuotaSameAccountSyncV2PullService {
public:
    // Absent collaborators take their defaults: the mirror store, the CloudKit fetcher and
    // the three stores built from `configuration`, the no-op notify importer (events are
    // counted, stored nowhere). An absent repair service stays absent: each pull then
    // builds a default one, which opens its own mirror at the default location.
    explicit QuotaSameAccountSyncV2PullService(
        QuotaSyncConfiguration configuration, std::optional<QuotaSameAccountSyncV2MirrorStore> mirrorStore = std::nullopt,
        std::shared_ptr<QuotaSameAccountSyncV2RepairService> repairService = nullptr,
        std::shared_ptr<const QuotaSameAccountSyncV2ZoneChangeFetching> changeFetcher = nullptr,
        std::shared_ptr<const QuotaSameAccountSyncV2SourceSnapshotImporting> sourceSnapshotImporter = nullptr,
        std::shared_ptr<const QuotaSameAccountSyncV2SessionCatalogImporting> sessionCatalogImporter = nullptr,
        std::shared_ptr<const QuotaSameAccountSyncV2SessionTranscriptImporting> sessionTranscriptImporter = nullptr,
        std::shared_ptr<QuotaSameAccountSyncV2NotifyEventImporting> notifyEventImporter = nullptr);

    // Repair, then a fetch of the whole zone and its import. Throws the repair error, the
    // fetch error (after stamping it into the mirror) or the import error, unchanged.
    QuotaSameAccountSyncV2PullReport fullPull(platform::Date now, const std::string& caller) const;

    // Repair, then a fetch since the mirror's change token and its import. Falls back to
    // a full pull without a usable token, after a mirror reset, or when the token is
    // rejected (CloudKit's changeTokenExpired, or stored data that does not read back as
    // a token: the token is cleared first). Throws as fullPull does.
    QuotaSameAccountSyncV2PullReport incrementalPull(platform::Date now, const std::string& caller) const;

    // Imports one fetch under `syncEpoch`: records in type order, schema-checked, other
    // epochs skipped, decoded and handed to their stores; then one descriptor batch per
    // source and the mirror update. A failing record is counted and recorded and the
    // import goes on; a failing descriptor batch, mirror read or mirror save is thrown, and
    // then the mirror is left as it was. When a store refused a well-formed record, the stored
    // change token is kept, so the next pull fetches that record again.
    QuotaSameAccountSyncV2PullReport importChanges(const QuotaSameAccountSyncV2FetchedZoneChanges& changes,
                                                   const std::string& syncEpoch, bool didResetMirror,
                                                   bool didCreateZone, bool isFullPull, bool updateMirrorToken,
                                                   platform::Date now, const std::string& caller) const;

    // ---- Rules the flows and the import apply, exposed for their callers and tests ----

    // CloudKit's changeTokenExpired (21), invalidServerChangeTokenData, or the token
    // archive's own error; never anything found inside a partial failure.
    static bool isBadServerChangeToken(const std::exception& error);
    // The trimmed user-facing text, else the trimmed textual one, else
    // "Unknown same-account sync v2 pull error".
    static std::string pullErrorMessage(const std::exception& error);
    // Device 0, hot snapshot 1, descriptor 2, transcript 3, notify event 4, anything else 5.
    static int importPriority(std::string_view recordType);
    // "<type>/<record name> missing <a,b>".
    static std::string schemaIssueText(const platform::cloudkit::Record& record,
                                       const std::vector<std::string>& missingFields);
    // The first three issues joined by " | ", then " | +<n> more"; none for no issues.
    static std::optional<std::string> schemaIssueSummary(const std::vector<std::string>& issues);
    static std::string schemaMismatchMessage(const std::vector<std::string>& issues);
    // healthy without issues; needsDestructiveReset from three issues that are more than a
    // tenth of the fetched records; degraded otherwise.
    static QuotaSameAccountSyncV2SchemaHealthStatus schemaHealth(std::int64_t issueCount, std::int64_t recordCount);

    const QuotaSyncConfiguration& configuration() const { return configuration_; }
    const QuotaSameAccountSyncV2MirrorStore& mirrorStore() const { return mirrorStore_; }
    const std::shared_ptr<QuotaSameAccountSyncV2RepairService>& repairService() const { return repairService_; }
    const std::shared_ptr<const QuotaSameAccountSyncV2ZoneChangeFetching>& changeFetcher() const {
        return changeFetcher_;
    }
    const std::shared_ptr<const QuotaSameAccountSyncV2SourceSnapshotImporting>& sourceSnapshotImporter() const {
        return sourceSnapshotImporter_;
    }
    const std::shared_ptr<const QuotaSameAccountSyncV2SessionCatalogImporting>& sessionCatalogImporter() const {
        return sessionCatalogImporter_;
    }
    const std::shared_ptr<const QuotaSameAccountSyncV2SessionTranscriptImporting>& sessionTranscriptImporter() const {
        return sessionTranscriptImporter_;
    }
    const std::shared_ptr<QuotaSameAccountSyncV2NotifyEventImporting>& notifyEventImporter() const {
        return notifyEventImporter_;
    }

private:
    std::shared_ptr<QuotaSameAccountSyncV2RepairService> resolvedRepairService() const;
    QuotaSameAccountSyncV2PullReport runFullPull(const std::string& syncEpoch, bool didResetMirror, bool didCreateZone,
                                                 platform::Date now, const std::string& caller) const;
    // Best effort: stamps the error into the mirror, keeping the token; never throws.
    void recordPullFailure(const std::string& syncEpoch, platform::Date now, const std::exception& error) const;
    // Removes the stored token; throws what the mirror read or save throws.
    void clearZoneChangeToken(const std::string& syncEpoch, platform::Date now) const;
    // Writes the bundle unless the stored one is as new or newer; throws the save error, or
    // the read error when the stored one cannot be read (nothing is then written).
    bool saveTranscriptIfNewer(const QuotaSessionTranscriptBundle& bundle) const;

    QuotaSyncConfiguration configuration_;
    QuotaSameAccountSyncV2MirrorStore mirrorStore_;
    std::shared_ptr<QuotaSameAccountSyncV2RepairService> repairService_;
    std::shared_ptr<const QuotaSameAccountSyncV2ZoneChangeFetching> changeFetcher_;
    std::shared_ptr<const QuotaSameAccountSyncV2SourceSnapshotImporting> sourceSnapshotImporter_;
    std::shared_ptr<const QuotaSameAccountSyncV2SessionCatalogImporting> sessionCatalogImporter_;
    std::shared_ptr<const QuotaSameAccountSyncV2SessionTranscriptImporting> sessionTranscriptImporter_;
    std::shared_ptr<QuotaSameAccountSyncV2NotifyEventImporting> notifyEventImporter_;
};

} // namespace brinkvault
