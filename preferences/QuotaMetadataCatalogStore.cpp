/*
 * Builds an immutable catalog store: both payloads plus, for each, a table from lookup key to
 * record index, all in one Contents shared through a pointer. Copies of a store share that
 * Contents, so copying is cheap and reading needs no lock. Lookups expect already-normalised keys,
 * except provider(), which normalises its argument first.
 */
#include "preferences/QuotaMetadataCatalogStore.h"

#include <functional>
#include <string>
#include <unordered_map>

#include "preferences/QuotaMetadataCatalog.h"

namespace brinkvault {
// Named rather than anonymous: the store's contents hold these tables as members.
namespace metadata_lookup {

struct LookupKeyHash {
    using is_transparent = void;
    // is_transparent together with std::equal_to<> lets find() take a std::string_view without
    // building a std::string.
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};

// Lookup key to the index of the record in its document's list.
using LookupTable = std::unordered_map<std::string, std::size_t, LookupKeyHash, std::equal_to<>>;

template <typename Record>
LookupTable buildLookupTable(const std::vector<Record>& records) {
    // Each record adds its id, display name and every alias, in that order, and later inserts win.
    // So a key shared by two records points at the later one: record 0 with alias "GPT 4" and
    // record 1 with id "gpt-4" leave "gpt-4" at index 1. A blank name stores the empty key.
    LookupTable table;
    for (std::size_t index = 0; index < records.size(); ++index) {
        const Record& record = records[index];
        // insert_or_assign: a later key replaces whatever an earlier one stored.
        table.insert_or_assign(QuotaMetadataCatalog::normalizeLookupKey(record.id), index);
        table.insert_or_assign(QuotaMetadataCatalog::normalizeLookupKey(record.displayName), index);
        for (const auto& alias : record.aliases) {
            table.insert_or_assign(QuotaMetadataCatalog::normalizeLookupKey(alias), index);
        }
    }
    return table;
}

template <typename Record>
const Record* findRecord(const LookupTable& table, const std::vector<Record>& records, std::string_view key) {
    const auto found = table.find(key);
    // The index is valid because the table was built from this same vector and neither changes
    // after construction.
    return found == table.end() ? nullptr : &records[found->second];
}

} // namespace metadata_lookup

using metadata_lookup::buildLookupTable;
using metadata_lookup::findRecord;
using metadata_lookup::LookupTable;

struct QuotaMetadataCatalogStore::Contents {
    std::optional<QuotaProviderMetadataPayload> providerPayload;
    std::optional<QuotaModelMetadataPayload> modelPayload;
    LookupTable providerLookup;
    LookupTable modelLookup;

    const std::vector<QuotaProviderMetadata>& providers() const {
        // A missing payload reads as this static empty list, so the returned reference stays valid
        // and lookups find nothing.
        static const std::vector<QuotaProviderMetadata> none;
        return providerPayload ? providerPayload->providers : none;
    }
    const std::vector<QuotaModelMetadata>& models() const {
        static const std::vector<QuotaModelMetadata> none;
        return modelPayload ? modelPayload->models : none;
    }
};

QuotaMetadataCatalogStore::QuotaMetadataCatalogStore() {
    // All default-constructed stores share this one empty Contents, allocated once.
    static const std::shared_ptr<const Contents> empty = std::make_shared<const Contents>();
    contents_ = empty;
}

QuotaMetadataCatalogStore::QuotaMetadataCatalogStore(std::optional<QuotaProviderMetadataPayload> providerPayload,
                                                     std::optional<QuotaModelMetadataPayload> modelPayload) {
    auto contents = std::make_shared<Contents>();
    contents->providerPayload = std::move(providerPayload);
    contents->modelPayload = std::move(modelPayload);
    // The tables are built from the vectors already moved into contents, so their indices refer to
    // the records the store keeps.
    contents->providerLookup = buildLookupTable(contents->providers());
    contents->modelLookup = buildLookupTable(contents->models());
    contents_ = std::move(contents);
}

const std::optional<QuotaProviderMetadataPayload>& QuotaMetadataCatalogStore::providerPayload() const {
    return contents_->providerPayload;
}

const std::optional<QuotaModelMetadataPayload>& QuotaMetadataCatalogStore::modelPayload() const {
    return contents_->modelPayload;
}

const QuotaProviderMetadata* QuotaMetadataCatalogStore::providerLookup(std::string_view lookupKey) const {
    // No normalisation here; the caller passes a key already made by normalizeLookupKey, as
    // provider() does.
    return findRecord(contents_->providerLookup, contents_->providers(), lookupKey);
}

const QuotaModelMetadata* QuotaMetadataCatalogStore::modelLookup(std::string_view lookupKey) const {
    return findRecord(contents_->modelLookup, contents_->models(), lookupKey);
}

std::size_t QuotaMetadataCatalogStore::providerLookupCount() const { return contents_->providerLookup.size(); }

std::size_t QuotaMetadataCatalogStore::modelLookupCount() const { return contents_->modelLookup.size(); }

std::optional<QuotaProviderMetadata> QuotaMetadataCatalogStore::provider(std::string_view rawID) const {
    const QuotaProviderMetadata* found = providerLookup(QuotaMetadataCatalog::normalizeLookupKey(rawID));
    if (found == nullptr) return std::nullopt;
    // The record is copied out, so the result does not depend on this store's lifetime.
    return *found;
}

} // namespace brinkvault
