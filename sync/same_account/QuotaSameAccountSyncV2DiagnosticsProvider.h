#pragma once
// Answers, on demand, what state same-account sync is in on this device and whether the
// local data covers what the cloud holds. Reads only: writes nothing, records no
// observation, makes no CloudKit call and never fails (a source that cannot be read
// gives its empty answer).
// Threading: any thread. No lock is held across sources, so a snapshot taken while a
// pull runs may mix moments; the engine-shadow read takes the shadow lock for itself.

#include <memory>
#include <optional>

#include "core/QuotaSyncConfiguration.h"
#include "notify/QuotaSameAccountSyncV2NotifyEventImporting.h"
#include "persistence/QuotaSameAccountSyncV2SourceSnapshotDiagnosticsProviding.h"
#include "sessions/QuotaSameAccountSyncV2SessionCatalogDiagnosticsProviding.h"
#include "sessions/QuotaSameAccountSyncV2SessionTranscriptDiagnosticsProviding.h"
#include "sync/same_account/QuotaSameAccountSyncV2Diagnostics.h"
#include "sync/same_account/QuotaSameAccountSyncV2EngineShadowStore.h"
#include "sync/same_account/QuotaSameAccountSyncV2MirrorStore.h"

namespace brinkvault {

class QuotaSameAccountSyncV2DiagnosticsProvider {
public:
    // Absent collaborators are built for `configuration`: the mirror and engine-shadow
    // stores in the app-group container, the source-snapshot, catalog and session stores
    // at their default places, and a notify count of 0 (the notify inbox takes part only
    // when it is given). The configuration itself is not kept.
    explicit QuotaSameAccountSyncV2DiagnosticsProvider(
        const QuotaSyncConfiguration& configuration,
        std::optional<QuotaSameAccountSyncV2MirrorStore> mirrorStore = std::nullopt,
        std::optional<QuotaSameAccountSyncV2EngineShadowStore> engineShadowStore = std::nullopt,
        std::shared_ptr<const QuotaSameAccountSyncV2SourceSnapshotDiagnosticsProviding> sourceSnapshotStore = nullptr,
        std::shared_ptr<const QuotaSameAccountSyncV2SessionCatalogDiagnosticsProviding> sessionCatalogStore = nullptr,
        std::shared_ptr<const QuotaSameAccountSyncV2SessionTranscriptDiagnosticsProviding> sessionTranscriptStore =
            nullptr,
        std::shared_ptr<const QuotaSameAccountSyncV2NotifyEventDiagnosticsProviding> notifyEventStore = nullptr);

    // Reads every source afresh; nothing is cached between calls.
    QuotaSameAccountSyncV2Diagnostics snapshot() const;

    QuotaSameAccountSyncV2MirrorStore mirrorStore;
    QuotaSameAccountSyncV2EngineShadowStore engineShadowStore;
    std::shared_ptr<const QuotaSameAccountSyncV2SourceSnapshotDiagnosticsProviding> sourceSnapshotStore;
    std::shared_ptr<const QuotaSameAccountSyncV2SessionCatalogDiagnosticsProviding> sessionCatalogStore;
    std::shared_ptr<const QuotaSameAccountSyncV2SessionTranscriptDiagnosticsProviding> sessionTranscriptStore;
    std::shared_ptr<const QuotaSameAccountSyncV2NotifyEventDiagnosticsProviding> notifyEventStore;
};

} // namespace brinkvault
