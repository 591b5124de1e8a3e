#include "preferences/QuotaMetadataCatalog.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaSyncDefaults.h"
#include "platform/Bundle.h"
#include "platform/DeviceHome.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"
#include "platform/ProcessInfo.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "preferences/QuotaMetadataBundleToken.h"
#include "preferences/QuotaMetadataCatalogCoordinator.h"

namespace brinkvault::QuotaMetadataCatalog {
namespace {

// Catalogs are a few hundred kilobytes; a larger file is not read into memory. The
// same bound caps what the refresh service downloads, so whatever it stores loads.
constexpr std::uint64_t maximumCatalogBytes = 32ull * 1024 * 1024;

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The platform's white-space-and-newline set restricted to ASCII: U+0009–U+000D, U+0020.
bool isASCIIWhitespaceOrNewline(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The reads of one load that failed for a reason that may pass (an I/O error, no
// permission, no descriptor or memory left), and whether the process configuration,
// which names the container of the cached copies, could not be resolved.
struct LoadFaults {
    bool configurationUnresolved = false;
    std::vector<std::filesystem::path> unreadFiles;

    bool any() const { return configurationUnresolved || !unreadFiles.empty(); }
};

template <typename Payload>
std::optional<Payload> decodeFile(const platform::JSONDecoder& decoder, const std::filesystem::path& path,
                                  LoadFaults& faults) {
    try {
        const platform::Data bytes = platform::FileSystem::readFile(path, maximumCatalogBytes);
        return decoder.decode<Payload>(bytes);
    } catch (const platform::DecodingError&) {
        // Malformed: the caller tries the next source.
    } catch (const platform::FileError& error) {
        // Missing or unreadable: the caller tries the next source, and a load that is
        // tried again once the failure has passed may find this one.
        if (!error.isLastingReadFailure()) faults.unreadFiles.push_back(path);
    } catch (const std::bad_alloc&) {
        faults.unreadFiles.push_back(path);
    } catch (const std::exception&) {
        // Anything else the bytes caused: malformed, as above.
    }
    return std::nullopt;
}

// Whether a read of `path` now gets past the failure it met: the bytes, or a lasting
// answer (the file has gone, say).
bool readsNow(const std::filesystem::path& path) {
    try {
        platform::FileSystem::readFile(path, maximumCatalogBytes);
        return true;
    } catch (const platform::FileError& error) {
        return error.isLastingReadFailure();
    } catch (const std::exception&) {
        return false;
    }
}

// The shipped copies, in the order they are tried.
std::vector<std::filesystem::path> resourceLocations(std::string_view resourceName) {
    const std::string fileName = std::string(resourceName) + ".json";
    const std::filesystem::path mainBundle = platform::Bundle::mainInfoPath().parent_path();
    const std::filesystem::path codeBundle = QuotaMetadataBundleToken::bundleResourceDirectory();
    return {mainBundle / "Metadata" / fileName, mainBundle / fileName, codeBundle / "Metadata" / fileName,
            codeBundle / fileName};
}

// The cached copy is looked for in the container of `configuration`, when there is one.
template <typename Payload>
std::optional<Payload> loadPayload(const std::optional<QuotaSyncConfiguration>& configuration,
                                   const std::string& cacheFilename, std::string_view resourceName,
                                   LoadFaults& faults) {
    const platform::JSONDecoder decoder;

    // The name comes from the property list; one that could leave the container is no name.
    if (configuration && platform::DeviceHome::isSafePathComponent(cacheFilename)) {
        if (const auto container = platform::FileSystem::appGroupContainer(configuration->appGroupID)) {
            if (auto cached = decodeFile<Payload>(decoder, *container / cacheFilename, faults)) return cached;
        }
    }

    for (const auto& location : resourceLocations(resourceName)) {
        if (auto shipped = decodeFile<Payload>(decoder, location, faults)) return shipped;
    }

    if (const auto repositoryRoot = platform::ProcessInfo::environmentValue("BRINKVAULT_REPO_ROOT")) {
        const auto development = std::filesystem::path(*repositoryRoot) / "Shared" / "Metadata" /
                                 (std::string(resourceName) + ".json");
        if (auto copy = decodeFile<Payload>(decoder, development, faults)) return copy;
    }
    return std::nullopt;
}

QuotaMetadataCatalogCoordinator::LoadedStore loadStoreFromSources() {
    LoadFaults faults;
    const std::optional<QuotaSyncConfiguration> resolved = QuotaSyncDefaults::resolvedShared();
    faults.configurationUnresolved = !resolved;
    // Without it the cached copies are not looked for: the built-in group's would be kept
    // for as long as the fault lasts.
    const QuotaSyncConfiguration names = resolved.value_or(QuotaSyncConfiguration());
    auto providerPayload = loadPayload<QuotaProviderMetadataPayload>(
        resolved, names.metadataProviderCacheFilename, "provider_metadata_catalog", faults);
    auto modelPayload = loadPayload<QuotaModelMetadataPayload>(resolved, names.metadataModelCacheFilename,
                                                               "model_metadata_catalog", faults);
    QuotaMetadataCatalogCoordinator::LoadedStore loaded{
        QuotaMetadataCatalogStore(std::move(providerPayload), std::move(modelPayload)), nullptr};
    if (faults.any()) {
        // Only the failed reads are tried at each lookup, not the whole load, and those
        // only until one gets through.
        loaded.faultHasPassed = [faults = std::move(faults)] {
            if (faults.configurationUnresolved) return QuotaSyncDefaults::resolvedShared().has_value();
            return std::any_of(faults.unreadFiles.begin(), faults.unreadFiles.end(), readsNow);
        };
    }
    return loaded;
}

std::string canonicalProviderID(const QuotaMetadataCatalogStore& store, std::string_view rawID) {
    constexpr std::string_view manualPrefix = "manual.";
    if (rawID.starts_with(manualPrefix)) rawID.remove_prefix(manualPrefix.size());
    std::string key = normalizeLookupKey(rawID);
    if (const QuotaProviderMetadata* found = store.providerLookup(key)) return found->id;
    return key;
}

} // namespace

std::string normalizeLookupKey(std::string_view value) {
    std::string key;
    if (isASCII(value)) {
        // For ASCII text the full Unicode lower-case mapping is the ASCII one, so the
        // common case skips the round trip through UTF-16.
        std::size_t start = 0;
        std::size_t end = value.size();
        while (start < end && isASCIIWhitespaceOrNewline(value[start])) ++start;
        while (end > start && isASCIIWhitespaceOrNewline(value[end - 1])) --end;
        key.assign(value.substr(start, end - start));
        for (char& c : key) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    } else {
        key = platform::lowercased(platform::trimmed(value));
    }
    std::replace(key.begin(), key.end(), '_', '-');
    std::replace(key.begin(), key.end(), ' ', '-');
    return key;
}

void reload() { QuotaMetadataCatalogCoordinator::shared().reload(); }

template <typename Payload>
std::optional<Payload> loadPayload(const std::string& cacheFilename, std::string_view resourceName) {
    LoadFaults faults;
    return loadPayload<Payload>(std::optional(QuotaSyncDefaults::shared()), cacheFilename, resourceName, faults);
}

template std::optional<QuotaProviderMetadataPayload> loadPayload<QuotaProviderMetadataPayload>(const std::string&,
                                                                                               std::string_view);
template std::optional<QuotaModelMetadataPayload> loadPayload<QuotaModelMetadataPayload>(const std::string&,
                                                                                         std::string_view);

std::string canonicalProviderID(std::string_view rawID) {
    return canonicalProviderID(QuotaMetadataCatalogCoordinator::shared().currentStore(), rawID);
}

std::string canonicalSessionProviderID(std::string_view rawID) {
    std::string key = normalizeLookupKey(canonicalProviderID(rawID));
    if (key == "claude-code") return "claude";
    return key;
}

std::optional<QuotaProviderMetadata> provider(std::string_view rawID) {
    return QuotaMetadataCatalogCoordinator::shared().currentStore().provider(rawID);
}

std::optional<std::string> providerDisplayName(std::string_view rawID) {
    const QuotaMetadataCatalogStore store = QuotaMetadataCatalogCoordinator::shared().currentStore();
    if (const QuotaProviderMetadata* found = store.providerLookup(normalizeLookupKey(rawID))) {
        return found->displayName;
    }
    return std::nullopt;
}

std::optional<std::string> providerBrandAssetName(std::string_view rawID) {
    const QuotaMetadataCatalogStore store = QuotaMetadataCatalogCoordinator::shared().currentStore();
    if (const QuotaProviderMetadata* found = store.providerLookup(normalizeLookupKey(rawID))) {
        return found->brandAssetName;
    }
    return std::nullopt;
}

std::optional<QuotaModelMetadata> model(std::optional<std::string_view> rawID) {
    if (!rawID) return std::nullopt;
    const QuotaMetadataCatalogStore store = QuotaMetadataCatalogCoordinator::shared().currentStore();
    if (const QuotaModelMetadata* found = store.modelLookup(normalizeLookupKey(*rawID))) return *found;
    return std::nullopt;
}

std::optional<QuotaModelMetadata> resolvedModel(std::optional<std::string_view> rawID,
                                                std::optional<std::string_view> displayName) {
    return QuotaMetadataCatalogCoordinator::shared().resolvedModel(rawID, displayName);
}

} // namespace brinkvault::QuotaMetadataCatalog

namespace brinkvault {

// Lives here so the coordinator's default source stays beside the loader it calls.
QuotaMetadataCatalogCoordinator& QuotaMetadataCatalogCoordinator::shared() {
    // Never destroyed: lookups may still run while the process exits.
    static QuotaMetadataCatalogCoordinator* const instance =
        new QuotaMetadataCatalogCoordinator(QuotaMetadataCatalog::loadStoreFromSources);
    return *instance;
}

std::filesystem::path QuotaMetadataBundleToken::bundleResourceDirectory() { return platform::resourcesDirectory(); }

} // namespace brinkvault
