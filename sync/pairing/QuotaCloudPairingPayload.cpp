/*
 * Holds one pairing payload and moves it to and from JSON. The constructor takes its parts by
 * value and moves them into place. encode writes the snapshot and then each optional part. decode
 * reads the same keys back and hands them to the constructor, so an object that is read back has
 * the same shape as one that was built directly.
 */
#include "sync/pairing/QuotaCloudPairingPayload.h"

#include <utility>

namespace brinkvault {

QuotaCloudPairingPayload::QuotaCloudPairingPayload(QuotaSnapshot snapshot,
                                                   std::optional<QuotaBillingConfigurationArchive> billingArchive,
                                                   std::optional<QuotaSessionCatalog> sessionCatalog,
                                                   std::optional<QuotaSessionTranscriptEnvelope> transcriptEnvelope)
    : snapshot(std::move(snapshot)),
      billingArchive(std::move(billingArchive)),
      sessionCatalog(std::move(sessionCatalog)),
      transcriptEnvelope(std::move(transcriptEnvelope)) {}

void QuotaCloudPairingPayload::encode(platform::JSONEncodingContainer& container) const {
    // Written on every encode, so any object that decode can read carries it.
    container.encode("snapshot", snapshot);
    container.encodeIfPresent("billingArchive", billingArchive);
    container.encodeIfPresent("sessionCatalog", sessionCatalog);
    container.encodeIfPresent("transcriptEnvelope", transcriptEnvelope);
}

QuotaCloudPairingPayload QuotaCloudPairingPayload::decode(const platform::JSONDecodingContainer& container) {
    // Read first; if it is missing, decode fails before any optional part is read.
    auto snapshot = container.decode<QuotaSnapshot>("snapshot");
    auto billingArchive = container.decodeIfPresent<QuotaBillingConfigurationArchive>("billingArchive");
    auto sessionCatalog = container.decodeIfPresent<QuotaSessionCatalog>("sessionCatalog");
    auto transcriptEnvelope = container.decodeIfPresent<QuotaSessionTranscriptEnvelope>("transcriptEnvelope");
    // The decoded parts are moved into the constructor rather than copied, so a large catalog or
    // transcript is not duplicated.
    return QuotaCloudPairingPayload(std::move(snapshot), std::move(billingArchive), std::move(sessionCatalog),
                                    std::move(transcriptEnvelope));
}

} // namespace brinkvault
