/*
 * JSON coding for the import checkpoint catalog, its checkpoints and their candidate file
 * fingerprints, plus a hash for fingerprints. Decoding runs down the nesting: the catalog decodes
 * its entries list, each checkpoint decodes its fingerprint list. empty() hands out one shared
 * constant catalog that the state store falls back to whenever the file is missing or cannot be
 * used.
 */
#include "sessions/QuotaSessionImportCheckpoint.h"

#include "core/HashCombine.h"
#include "platform/Clock.h"

namespace brinkvault {

void QuotaSessionImportCandidateFileFingerprint::encode(platform::JSONEncodingContainer& container) const {
    container.encode("path", path);
    container.encodeIfPresent("size", size);
    // modifiedAt is written through the shared JSON encoder, so its text form is whatever date
    // format that encoder is set to.
    container.encodeIfPresent("modifiedAt", modifiedAt);
}

QuotaSessionImportCandidateFileFingerprint QuotaSessionImportCandidateFileFingerprint::decode(
    const platform::JSONDecodingContainer& container) {
    QuotaSessionImportCandidateFileFingerprint fingerprint;
    fingerprint.path = container.decode<std::string>("path");
    fingerprint.size = container.decodeIfPresent<std::int64_t>("size");
    fingerprint.modifiedAt = container.decodeIfPresent<platform::Date>("modifiedAt");
    return fingerprint;
}

void QuotaSessionImportCheckpoint::encode(platform::JSONEncodingContainer& container) const {
    container.encode("sourceID", sourceID);
    container.encode("providerID", providerID);
    container.encode("scanSignature", scanSignature);
    container.encode("candidateFileFingerprints", candidateFileFingerprints);
    container.encode("syncMode", syncMode);
    container.encode("rangePresetID", rangePresetID);
    container.encode("depthPresetID", depthPresetID);
    container.encode("parserVersion", parserVersion);
    container.encode("updatedAt", updatedAt);
}

QuotaSessionImportCheckpoint QuotaSessionImportCheckpoint::decode(const platform::JSONDecodingContainer& container) {
    QuotaSessionImportCheckpoint checkpoint;
    checkpoint.sourceID = container.decode<std::string>("sourceID");
    checkpoint.providerID = container.decode<std::string>("providerID");
    checkpoint.scanSignature = container.decode<std::string>("scanSignature");
    // value_or copies out of the temporary optional, giving an empty list both when the key is
    // missing and when decodeIfPresent yields nothing.
    checkpoint.candidateFileFingerprints =
        container.decodeIfPresent<std::vector<QuotaSessionImportCandidateFileFingerprint>>("candidateFileFingerprints")
            .value_or(std::vector<QuotaSessionImportCandidateFileFingerprint>{});
    checkpoint.syncMode = container.decode<QuotaSessionSyncMode>("syncMode");
    checkpoint.rangePresetID = container.decode<std::string>("rangePresetID");
    checkpoint.depthPresetID = container.decode<std::string>("depthPresetID");
    // The fallback 1 equals the member's default initialiser, so a checkpoint decoded from an
    // older file and a default-constructed one agree on the parser version.
    checkpoint.parserVersion = container.decodeIfPresent<std::int64_t>("parserVersion").value_or(1);
    checkpoint.updatedAt = container.decode<platform::Date>("updatedAt");
    return checkpoint;
}

const QuotaSessionImportCheckpointCatalog& QuotaSessionImportCheckpointCatalog::empty() {
    // A function-local static is initialised once, safely across threads, on the first call;
    // Clock::now() is read only then, so every later call returns the same updatedAt, and writers
    // restamp it before saving.
    static const QuotaSessionImportCheckpointCatalog catalog{1, platform::Clock::now(), {}};
    return catalog;
}

void QuotaSessionImportCheckpointCatalog::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encode("updatedAt", updatedAt);
    container.encode("entries", entries);
}

QuotaSessionImportCheckpointCatalog QuotaSessionImportCheckpointCatalog::decode(
    const platform::JSONDecodingContainer& container) {
    QuotaSessionImportCheckpointCatalog catalog;
    // Any version number decodes; nothing here compares it with 1.
    catalog.version = container.decode<std::int64_t>("version");
    catalog.updatedAt = container.decode<platform::Date>("updatedAt");
    // Unlike a checkpoint's fingerprints, the entries list is required, so a catalog without it
    // fails to decode, which loadCatalog turns into empty() and loadCatalogForWrite into
    // quarantine.
    catalog.entries = container.decode<std::vector<QuotaSessionImportCheckpoint>>("entries");
    return catalog;
}

} // namespace brinkvault

std::size_t std::hash<brinkvault::QuotaSessionImportCandidateFileFingerprint>::operator()(
    const brinkvault::QuotaSessionImportCandidateFileFingerprint& fingerprint) const noexcept {
    namespace hashing = brinkvault::hashing;
    // Feeds the same three fields that operator== compares, so equal fingerprints hash alike.
    std::size_t seed = 0;
    hashing::feed(seed, fingerprint.path);
    hashing::feed(seed, fingerprint.size);
    hashing::feed(seed, fingerprint.modifiedAt);
    return seed;
}
