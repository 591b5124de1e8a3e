#pragma once
// One consistent catalog: both documents as read and the two lookup tables built from
// them. Copies are cheap and share everything; nothing changes after construction, so
// a store copy may be read from any number of threads.
// Every table key is the output of QuotaMetadataCatalog::normalizeLookupKey.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "preferences/QuotaModelMetadataPayload.h"
#include "preferences/QuotaProviderMetadataPayload.h"

namespace brinkvault {

class QuotaMetadataCatalogStore {
public:
    // No documents, empty tables.
    QuotaMetadataCatalogStore();

    // Keys of each record are its id, its display name and its aliases, in that order;
    // when two keys collide the later record (or the later key) wins. Empty keys are
    // stored like any other.
    QuotaMetadataCatalogStore(std::optional<QuotaProviderMetadataPayload> providerPayload,
                              std::optional<QuotaModelMetadataPayload> modelPayload);

    const std::optional<QuotaProviderMetadataPayload>& providerPayload() const;
    const std::optional<QuotaModelMetadataPayload>& modelPayload() const;

    // The record under an already normalised lookup key, or null. The pointer stays
    // valid while any copy of this store lives.
    const QuotaProviderMetadata* providerLookup(std::string_view lookupKey) const;
    const QuotaModelMetadata* modelLookup(std::string_view lookupKey) const;
    std::size_t providerLookupCount() const;
    std::size_t modelLookupCount() const;

    // The provider under the lookup key of `rawID` (normalised here; no "manual."
    // removal, no canonicalisation).
    std::optional<QuotaProviderMetadata> provider(std::string_view rawID) const;

private:
    struct Contents;
    std::shared_ptr<const Contents> contents_;
};

} // namespace brinkvault
