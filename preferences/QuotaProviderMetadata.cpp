/*
 * Encodes and decodes one catalog provider entry as JSON, and hashes it for std::hash. encode and
 * decode walk the same ten keys in the same order. Required fields go through encode and decode;
 * optional ones go through the IfPresent calls.
 */
#include "preferences/QuotaProviderMetadata.h"

#include "core/HashCombine.h"

namespace brinkvault {

// A field added to the struct needs a line here, in decode and in the hash. Otherwise a round trip
// loses it, or hashing leaves it out while the defaulted operator== still compares it.
void QuotaProviderMetadata::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encode("displayName", displayName);
    container.encode("aliases", aliases);
    container.encode("category", category);
    container.encodeIfPresent("brandAssetName", brandAssetName);
    container.encodeIfPresent("iconDomain", iconDomain);
    container.encode("domains", domains);
    container.encode("homepages", homepages);
    container.encodeIfPresent("metadataSourceURL", metadataSourceURL);
    container.encodeIfPresent("notes", notes);
}

QuotaProviderMetadata QuotaProviderMetadata::decode(const platform::JSONDecodingContainer& container) {
    QuotaProviderMetadata metadata;
    metadata.id = container.decode<std::string>("id");
    metadata.displayName = container.decode<std::string>("displayName");
    metadata.aliases = container.decode<std::vector<std::string>>("aliases");
    metadata.category = container.decode<std::string>("category");
    metadata.brandAssetName = container.decodeIfPresent<std::string>("brandAssetName");
    metadata.iconDomain = container.decodeIfPresent<std::string>("iconDomain");
    metadata.domains = container.decode<std::vector<std::string>>("domains");
    metadata.homepages = container.decode<std::vector<std::string>>("homepages");
    metadata.metadataSourceURL = container.decodeIfPresent<std::string>("metadataSourceURL");
    metadata.notes = container.decodeIfPresent<std::string>("notes");
    return metadata;
}

} // namespace brinkvault

// Feeds all ten fields, the same ones the defaulted operator== compares, so equal entries always
// hash equally.
std::size_t std::hash<brinkvault::QuotaProviderMetadata>::operator()(
    const brinkvault::QuotaProviderMetadata& metadata) const noexcept {
    using brinkvault::hashing::feed;
    std::size_t seed = 0;
    feed(seed, metadata.id);
    feed(seed, metadata.displayName);
    feed(seed, metadata.aliases);
    feed(seed, metadata.category);
    feed(seed, metadata.brandAssetName);
    feed(seed, metadata.iconDomain);
    feed(seed, metadata.domains);
    feed(seed, metadata.homepages);
    feed(seed, metadata.metadataSourceURL);
    feed(seed, metadata.notes);
    return seed;
}
