#pragma once
// How the same-account sync diagnostics read the stored source snapshots.
// The source snapshot database implements it.

#include "persistence/QuotaSourceSnapshotRegistry.h"

namespace brinkvault {

class QuotaSameAccountSyncV2SourceSnapshotDiagnosticsProviding {
public:
    virtual ~QuotaSameAccountSyncV2SourceSnapshotDiagnosticsProviding() = default;

    // Every stored record; never fails (a failure reads as the empty registry).
    virtual QuotaSourceSnapshotRegistry load() const = 0;

protected:
    QuotaSameAccountSyncV2SourceSnapshotDiagnosticsProviding() = default;
    QuotaSameAccountSyncV2SourceSnapshotDiagnosticsProviding(
        const QuotaSameAccountSyncV2SourceSnapshotDiagnosticsProviding&) = default;
    QuotaSameAccountSyncV2SourceSnapshotDiagnosticsProviding& operator=(
        const QuotaSameAccountSyncV2SourceSnapshotDiagnosticsProviding&) = default;
};

} // namespace brinkvault
