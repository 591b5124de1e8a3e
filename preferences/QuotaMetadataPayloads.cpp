/*
 * Reads and writes the provider and model catalog documents, which share one shape: a required
 * integer "version", an optional "generatedAt" text and a required list under "providers" or
 * "models". Each list element is decoded through its own record type, so one element that fails to
 * decode fails the whole document.
 */
#include "preferences/QuotaModelMetadataPayload.h"
#include "preferences/QuotaProviderMetadataPayload.h"

namespace brinkvault {

void QuotaProviderMetadataPayload::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    // The same optional field is read with decodeIfPresent, so a document without "generatedAt"
    // still decodes.
    container.encodeIfPresent("generatedAt", generatedAt);
    container.encode("providers", providers);
}

QuotaProviderMetadataPayload QuotaProviderMetadataPayload::decode(const platform::JSONDecodingContainer& container) {
    QuotaProviderMetadataPayload payload;
    payload.version = container.decode<std::int64_t>("version");
    payload.generatedAt = container.decodeIfPresent<std::string>("generatedAt");
    payload.providers = container.decode<std::vector<QuotaProviderMetadata>>("providers");
    return payload;
}

void QuotaModelMetadataPayload::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encodeIfPresent("generatedAt", generatedAt);
    container.encode("models", models);
}

QuotaModelMetadataPayload QuotaModelMetadataPayload::decode(const platform::JSONDecodingContainer& container) {
    QuotaModelMetadataPayload payload;
    payload.version = container.decode<std::int64_t>("version");
    payload.generatedAt = container.decodeIfPresent<std::string>("generatedAt");
    payload.models = container.decode<std::vector<QuotaModelMetadata>>("models");
    return payload;
}

} // namespace brinkvault
