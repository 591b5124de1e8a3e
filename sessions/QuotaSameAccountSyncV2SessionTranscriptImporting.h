#pragma once
// Where same-account sync reads and stores the transcripts it receives from the user's
// other devices. The session store implements it.

#include <optional>
#include <string>

#include "sessions/QuotaSessionTranscriptBundle.h"

namespace brinkvault {

class QuotaSameAccountSyncV2SessionTranscriptImporting {
public:
    virtual ~QuotaSameAccountSyncV2SessionTranscriptImporting() = default;

    // The stored transcript, or nothing; never throws.
    virtual std::optional<QuotaSessionTranscriptBundle> loadTranscript(const std::string& sourceID,
                                                                       const std::string& sessionID) const = 0;
    // The stored transcript as a keep-newer decision must see it: nothing when none is
    // stored; throws when what is stored cannot be read, so that a copy nobody could see
    // is never taken for "none" and written over.
    virtual std::optional<QuotaSessionTranscriptBundle> loadTranscriptForWrite(const std::string& sourceID,
                                                                               const std::string& sessionID) const = 0;
    // Stores the transcript whole; throws the implementation's error.
    virtual void saveTranscript(const QuotaSessionTranscriptBundle& bundle) const = 0;

protected:
    QuotaSameAccountSyncV2SessionTranscriptImporting() = default;
    QuotaSameAccountSyncV2SessionTranscriptImporting(const QuotaSameAccountSyncV2SessionTranscriptImporting&) =
        default;
    QuotaSameAccountSyncV2SessionTranscriptImporting& operator=(
        const QuotaSameAccountSyncV2SessionTranscriptImporting&) = default;
};

} // namespace brinkvault
