/*
 * Turns a registry entry into JSON and back, builds its row key, and hashes it. encode and decode
 * use the same keys, write the four optional fields only when they hold a value and read a missing
 * key back as absent, so an entry survives a round trip unchanged. The hash feeds the fields that
 * the defaulted operator== compares, in declaration order, so equal entries hash alike.
 */
#include "sessions/QuotaSessionFileRegistryEntry.h"

#include "core/HashCombine.h"

namespace brinkvault {

// Two entries get the same id when path, source, provider and capture mode all match; an empty
// sourceID leaves two bars side by side, as in "/a||p|" followed by the mode's case name.
std::string QuotaSessionFileRegistryEntry::id() const {
    return path + "|" + sourceID + "|" + providerID + "|" + std::string(toString(captureMode));
}

void QuotaSessionFileRegistryEntry::encode(platform::JSONEncodingContainer& container) const {
    container.encode("path", path);
    container.encode("sourceID", sourceID);
    container.encodeIfPresent("sessionID", sessionID);
    container.encodeIfPresent("fileIdentifier", fileIdentifier);
    container.encodeIfPresent("size", size);
    container.encodeIfPresent("modifiedAt", modifiedAt);
    container.encode("lastOffset", lastOffset);
    container.encode("providerID", providerID);
    container.encode("captureMode", captureMode);
    container.encode("parserVersion", parserVersion);
    container.encode("updatedAt", updatedAt);
}

QuotaSessionFileRegistryEntry QuotaSessionFileRegistryEntry::decode(const platform::JSONDecodingContainer& container) {
    QuotaSessionFileRegistryEntry entry;
    entry.path = container.decode<std::string>("path");
    entry.sourceID = container.decode<std::string>("sourceID");
    entry.sessionID = container.decodeIfPresent<std::string>("sessionID");
    entry.fileIdentifier = container.decodeIfPresent<std::string>("fileIdentifier");
    entry.size = container.decodeIfPresent<std::int64_t>("size");
    entry.modifiedAt = container.decodeIfPresent<platform::Date>("modifiedAt");
    // Unlike size or modifiedAt, lastOffset is required: an object without it fails to decode
    // instead of reading as 0.
    entry.lastOffset = container.decode<std::int64_t>("lastOffset");
    entry.providerID = container.decode<std::string>("providerID");
    entry.captureMode = container.decode<QuotaSessionContentCaptureMode>("captureMode");
    entry.parserVersion = container.decode<std::int64_t>("parserVersion");
    entry.updatedAt = container.decode<platform::Date>("updatedAt");
    return entry;
}

} // namespace brinkvault

std::size_t std::hash<brinkvault::QuotaSessionFileRegistryEntry>::operator()(
    const brinkvault::QuotaSessionFileRegistryEntry& entry) const noexcept {
    namespace hashing = brinkvault::hashing;
    std::size_t seed = 0;
    hashing::feed(seed, entry.path);
    hashing::feed(seed, entry.sourceID);
    hashing::feed(seed, entry.sessionID);
    hashing::feed(seed, entry.fileIdentifier);
    hashing::feed(seed, entry.size);
    hashing::feed(seed, entry.modifiedAt);
    hashing::feed(seed, entry.lastOffset);
    hashing::feed(seed, entry.providerID);
    // The capture mode goes in as its enumerator value, so renumbering the enum's cases changes
    // every entry's hash.
    hashing::combine(seed, static_cast<std::size_t>(entry.captureMode));
    hashing::feed(seed, entry.parserVersion);
    hashing::feed(seed, entry.updatedAt);
    return seed;
}
