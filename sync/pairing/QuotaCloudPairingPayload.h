#pragma once
// The full pairing payload a Mac publishes for a device on another account: its quota
// snapshot with the optional billing archive, session catalog and transcripts. Also the
// payload a LAN change envelope carries. A plain value; copies are independent.

#include <optional>

#include "core/QuotaSnapshot.h"
#include "platform/JSON.h"
#include "sessions/QuotaSessionCatalog.h"
#include "sessions/QuotaSessionTranscriptEnvelope.h"
#include "usage/QuotaBillingConfigurationArchive.h"

namespace brinkvault {

struct QuotaCloudPairingPayload {
    QuotaSnapshot snapshot;
    std::optional<QuotaBillingConfigurationArchive> billingArchive;
    std::optional<QuotaSessionCatalog> sessionCatalog;
    std::optional<QuotaSessionTranscriptEnvelope> transcriptEnvelope;

    explicit QuotaCloudPairingPayload(QuotaSnapshot snapshot,
                                      std::optional<QuotaBillingConfigurationArchive> billingArchive = std::nullopt,
                                      std::optional<QuotaSessionCatalog> sessionCatalog = std::nullopt,
                                      std::optional<QuotaSessionTranscriptEnvelope> transcriptEnvelope = std::nullopt);

    // Keys "snapshot", "billingArchive", "sessionCatalog", "transcriptEnvelope"; absent
    // fields write no key. On reading "snapshot" is required and a missing or null
    // optional key is absent; a present value of the wrong shape fails the whole read.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaCloudPairingPayload decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
