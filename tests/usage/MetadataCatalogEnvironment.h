/*
 * Test scaffolding for the metadata catalog: an environment-variable guard, whole-file read and
 * write helpers, a fixture that redirects the catalog's sources, and builders that assemble
 * provider and model JSON from small entry structs. The fixture's members are built in declaration
 * order, so the temporary home exists before the paths and variables derived from it. They are
 * torn down in reverse, and the variables are restored only after the destructor body has removed
 * the folder and reloaded the catalog. Documents built here are written through the fixture and
 * picked up by QuotaMetadataCatalog::reload.
 */
#pragma once
// Puts every source of the catalog loader under one temporary folder for the life of
// the object: the device home (and with it the app-group container), the main bundle,
// the code bundle and no development checkout. Writes documents into any of them, and
// reloads the process-wide catalog on the way out so later tests see their own.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaSyncDefaults.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"
#include "platform/Text.h"
#include "preferences/QuotaMetadataCatalog.h"
#include "support/TemporaryHome.h"

namespace brinkvault::testsupport {

// Sets or removes one environment variable for the guard's lifetime, then restores the value found
// at construction or removes it if there was none. Copying is deleted so the restore runs once per
// guard.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        // Captured before set, otherwise the destructor would put back the new value instead of
        // the old one.
        if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
        set(value);
    }
    ~ScopedEnvironmentVariable() { set(previous_); }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    // None unsets the variable rather than setting it to empty, so a guard can hide a variable;
    // the final 1 lets setenv overwrite an existing value.
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> previous_;
};

// Creates missing parent folders first, so any nested location under the fixture can be written in
// one call; binary mode with truncation leaves the file holding exactly the given bytes.
inline void writeText(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << text;
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
inline std::string readText(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

class MetadataCatalogEnvironment {
public:
    // Member order matters: home_ comes first so the bundle paths can be derived from it. The
    // guards point the loader's bundle variables at those paths, and the repository-root variable
    // is removed so no development checkout is found.
    MetadataCatalogEnvironment()
        : mainBundle_(home_.path() / "MainBundle"),
          codeBundle_(home_.path() / "CodeBundle"),
          bundleInfo_("BRINKVAULT_BUNDLE_INFO", (mainBundle_ / "Info.plist").string()),
          resources_("BRINKVAULT_RESOURCES_DIR", codeBundle_.string()),
          repositoryRoot_("BRINKVAULT_REPO_ROOT", std::nullopt) {
        std::filesystem::create_directories(mainBundle_);
        std::filesystem::create_directories(codeBundle_);
    }

    ~MetadataCatalogEnvironment() {
        // Leave the process-wide catalog as the next test would find it: empty of ours.
        std::filesystem::remove_all(home_.path());
        QuotaMetadataCatalog::reload();
    }

    const std::filesystem::path& root() const { return home_.path(); }
    const std::filesystem::path& mainBundle() const { return mainBundle_; }
    const std::filesystem::path& codeBundle() const { return codeBundle_; }

    // Asked of the platform on every call from the shared app-group identifier and dereferenced,
    // so the container must resolve; it lies under the temporary home because the container
    // follows the device home.
    std::filesystem::path container() const {
        return *platform::FileSystem::appGroupContainer(QuotaSyncDefaults::shared().appGroupID);
    }
    std::filesystem::path providerCachePath() const {
        return container() / QuotaSyncDefaults::shared().metadataProviderCacheFilename;
    }
    std::filesystem::path modelCachePath() const {
        return container() / QuotaSyncDefaults::shared().metadataModelCacheFilename;
    }

    void writeCachedProviders(std::string_view json) const { writeText(providerCachePath(), json); }
    void writeCachedModels(std::string_view json) const { writeText(modelCachePath(), json); }

    // Writes both cached documents and reloads the process-wide catalog.
    void installCatalog(std::string_view providersJSON, std::string_view modelsJSON) const {
        writeCachedProviders(providersJSON);
        writeCachedModels(modelsJSON);
        QuotaMetadataCatalog::reload();
    }

private:
    // Declared before everything derived from it, so it is built first and destroyed last.
    TemporaryHome home_;
    std::filesystem::path mainBundle_;
    std::filesystem::path codeBundle_;
    ScopedEnvironmentVariable bundleInfo_;
    ScopedEnvironmentVariable resources_;
    ScopedEnvironmentVariable repositoryRoot_;
};

// A provider document from (id, displayName, aliases) entries.
struct ProviderEntry {
    std::string id;
    std::string displayName;
    std::vector<std::string> aliases;
    std::optional<std::string> brandAssetName = std::nullopt;
};

// The JSON string literal of a text.
inline std::string jsonText(std::string_view text) { return platform::JSONValue(std::string(text)).dump(); }

// Builds a JSON array of strings, escaping each through jsonText; {"a","b"} becomes ["a","b"], and
// an empty list gives [].
inline std::string jsonList(const std::vector<std::string>& items) {
    std::string list = "[";
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index) list += ",";
        list += jsonText(items[index]);
    }
    return list + "]";
}

// Each provider gets fixed category, domains and homepages values alongside its own fields.
// brandAssetName is added only when set, and commas go between entries only, so the output stays
// valid JSON.
inline std::string providerDocument(const std::vector<ProviderEntry>& entries) {
    std::string document = R"({"version":1,"providers":[)";
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const ProviderEntry& entry = entries[index];
        if (index) document += ",";
        document += "{\"id\":" + jsonText(entry.id) + ",\"displayName\":" + jsonText(entry.displayName) +
                    ",\"aliases\":" + jsonList(entry.aliases) +
                    R"(,"category":"assistant","domains":[],"homepages":[])";
        if (entry.brandAssetName) document += ",\"brandAssetName\":" + jsonText(*entry.brandAssetName);
        document += "}";
    }
    return document + "]}";
}

// A model entry; each price is written only when present.
struct ModelEntry {
    std::string id;
    std::string displayName;
    std::vector<std::string> aliases;
    std::optional<double> input = std::nullopt;
    std::optional<double> output = std::nullopt;
    std::optional<double> cacheRead = std::nullopt;
    std::optional<double> cacheWrite = std::nullopt;
    std::string providerID = "claude";
    std::optional<std::string> organizationName = std::nullopt;
    std::optional<std::string> brandAssetName = std::nullopt;
};

// Each price is written as the shortest text that reads back to the same double, so decoded prices
// compare equal. Family is fixed, and absent prices leave their keys out rather than writing null.
inline std::string modelDocument(const std::vector<ModelEntry>& entries) {
    std::string document = R"({"version":1,"models":[)";
    const auto price = [](std::string_view key, const std::optional<double>& value) {
        return value ? ",\"" + std::string(key) + "\":" + platform::shortestRoundTripText(*value) : std::string();
    };
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const ModelEntry& entry = entries[index];
        if (index) document += ",";
        document += "{\"id\":" + jsonText(entry.id) + ",\"displayName\":" + jsonText(entry.displayName) +
                    ",\"aliases\":" + jsonList(entry.aliases) + ",\"providerID\":" + jsonText(entry.providerID) +
                    R"(,"family":"test")" + price("inputCostPerMillionUSD", entry.input) +
                    price("outputCostPerMillionUSD", entry.output) +
                    price("cacheReadCostPerMillionUSD", entry.cacheRead) +
                    price("cacheWriteCostPerMillionUSD", entry.cacheWrite);
        if (entry.organizationName) document += ",\"organizationName\":" + jsonText(*entry.organizationName);
        if (entry.brandAssetName) document += ",\"brandAssetName\":" + jsonText(*entry.brandAssetName);
        document += "}";
    }
    return document + "]}";
}

} // namespace brinkvault::testsupport
