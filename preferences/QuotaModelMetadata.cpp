/*
 * Gives JSON coding and hashing for one model record. decode requires the four identity fields,
 * turns a missing list into an empty one, and leaves each optional text or price empty when its
 * key is missing. encode writes the required fields and both lists every time, and writes the
 * optional fields through encodeIfPresent. The hash feeds every member into one seed in
 * declaration order, which covers exactly the fields the defaulted equality compares, so equal
 * records hash alike.
 */
#include "preferences/QuotaModelMetadata.h"

#include "core/HashCombine.h"

namespace brinkvault {

void QuotaModelMetadata::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encode("displayName", displayName);
    container.encode("aliases", aliases);
    container.encode("providerID", providerID);
    container.encode("family", family);
    container.encodeIfPresent("organizationName", organizationName);
    container.encodeIfPresent("brandAssetName", brandAssetName);
    container.encodeIfPresent("logoURL", logoURL);
    // The prices go through encodeIfPresent like the other optionals. An absent price stays absent
    // rather than being written as zero, which keeps the rule that absent means unknown.
    container.encodeIfPresent("inputCostPerMillionUSD", inputCostPerMillionUSD);
    container.encodeIfPresent("outputCostPerMillionUSD", outputCostPerMillionUSD);
    container.encodeIfPresent("cacheReadCostPerMillionUSD", cacheReadCostPerMillionUSD);
    container.encodeIfPresent("cacheWriteCostPerMillionUSD", cacheWriteCostPerMillionUSD);
    container.encodeIfPresent("pricingSourceURL", pricingSourceURL);
    container.encodeIfPresent("brandingSourceURL", brandingSourceURL);
    container.encode("sourceURLs", sourceURLs);
    container.encodeIfPresent("notes", notes);
}

QuotaModelMetadata QuotaModelMetadata::decode(const platform::JSONDecodingContainer& container) {
    QuotaModelMetadata metadata;
    metadata.id = container.decode<std::string>("id");
    metadata.displayName = container.decode<std::string>("displayName");
    // With an absent "aliases" key the record gets an empty list, so it still has its id and
    // display name as lookup keys.
    metadata.aliases = container.decodeIfPresent<std::vector<std::string>>("aliases").value_or(std::vector<std::string>{});
    metadata.providerID = container.decode<std::string>("providerID");
    metadata.family = container.decode<std::string>("family");
    metadata.organizationName = container.decodeIfPresent<std::string>("organizationName");
    metadata.brandAssetName = container.decodeIfPresent<std::string>("brandAssetName");
    metadata.logoURL = container.decodeIfPresent<std::string>("logoURL");
    metadata.inputCostPerMillionUSD = container.decodeIfPresent<double>("inputCostPerMillionUSD");
    metadata.outputCostPerMillionUSD = container.decodeIfPresent<double>("outputCostPerMillionUSD");
    metadata.cacheReadCostPerMillionUSD = container.decodeIfPresent<double>("cacheReadCostPerMillionUSD");
    metadata.cacheWriteCostPerMillionUSD = container.decodeIfPresent<double>("cacheWriteCostPerMillionUSD");
    metadata.pricingSourceURL = container.decodeIfPresent<std::string>("pricingSourceURL");
    metadata.brandingSourceURL = container.decodeIfPresent<std::string>("brandingSourceURL");
    metadata.sourceURLs =
        container.decodeIfPresent<std::vector<std::string>>("sourceURLs").value_or(std::vector<std::string>{});
    metadata.notes = container.decodeIfPresent<std::string>("notes");
    return metadata;
}

} // namespace brinkvault

// feed folds each field into seed in turn. The order below follows the member order, and
// reordering the calls would change the hash of every record.
std::size_t std::hash<brinkvault::QuotaModelMetadata>::operator()(
    const brinkvault::QuotaModelMetadata& metadata) const noexcept {
    using brinkvault::hashing::feed;
    std::size_t seed = 0;
    feed(seed, metadata.id);
    feed(seed, metadata.displayName);
    feed(seed, metadata.aliases);
    feed(seed, metadata.providerID);
    feed(seed, metadata.family);
    feed(seed, metadata.organizationName);
    feed(seed, metadata.brandAssetName);
    feed(seed, metadata.logoURL);
    feed(seed, metadata.inputCostPerMillionUSD);
    feed(seed, metadata.outputCostPerMillionUSD);
    feed(seed, metadata.cacheReadCostPerMillionUSD);
    feed(seed, metadata.cacheWriteCostPerMillionUSD);
    feed(seed, metadata.pricingSourceURL);
    feed(seed, metadata.brandingSourceURL);
    feed(seed, metadata.sourceURLs);
    feed(seed, metadata.notes);
    return seed;
}
