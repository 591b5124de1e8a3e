#pragma once
// How same-account sync learns how many transcripts each source has on this device.
// The session store implements it.

#include <cstdint>
#include <map>
#include <string>

namespace brinkvault {

class QuotaSameAccountSyncV2SessionTranscriptDiagnosticsProviding {
public:
    virtual ~QuotaSameAccountSyncV2SessionTranscriptDiagnosticsProviding() = default;

    // Source identifier → number of stored transcripts; sources without one are absent.
    // Never throws.
    virtual std::map<std::string, std::int64_t> transcriptCountsBySourceID() const = 0;

protected:
    QuotaSameAccountSyncV2SessionTranscriptDiagnosticsProviding() = default;
    QuotaSameAccountSyncV2SessionTranscriptDiagnosticsProviding(
        const QuotaSameAccountSyncV2SessionTranscriptDiagnosticsProviding&) = default;
    QuotaSameAccountSyncV2SessionTranscriptDiagnosticsProviding& operator=(
        const QuotaSameAccountSyncV2SessionTranscriptDiagnosticsProviding&) = default;
};

} // namespace brinkvault
