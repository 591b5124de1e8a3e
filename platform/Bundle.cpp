#include "platform/Bundle.h"

#include <cstdlib>

#include "platform/FileSystem.h"

namespace brinkvault::platform {
namespace {

// An information list is a few kilobytes; anything far larger is not one.
constexpr std::uint64_t maximumInfoBytes = 16ull * 1024 * 1024;

} // namespace

Bundle::Bundle(PropertyListDictionary infoDictionary, std::filesystem::path bundlePath,
               std::optional<std::filesystem::path> appStoreReceiptPath)
    : infoDictionary_(std::move(infoDictionary)),
      bundlePath_(std::move(bundlePath)),
      appStoreReceiptPath_(std::move(appStoreReceiptPath)) {}

std::filesystem::path Bundle::mainInfoPath() {
    if (const char* override = std::getenv("BRINKVAULT_BUNDLE_INFO"); override && *override) return override;
    if (const char* resources = std::getenv("BRINKVAULT_RESOURCES_DIR"); resources && *resources) {
        return std::filesystem::path(resources) / "Info.plist";
    }
    return std::filesystem::path(BV_RESOURCES_DIR) / "Info.plist";
}

Bundle Bundle::main() { return load(mainInfoPath()); }

Bundle Bundle::load(const std::filesystem::path& infoPath) {
    if (auto bundle = loadIfReadable(infoPath)) return std::move(*bundle);
    // Unreadable this time: every key takes its default.
    return Bundle(PropertyListDictionary(), infoPath.parent_path());
}

std::optional<Bundle> Bundle::mainIfReadable() { return loadIfReadable(mainInfoPath()); }

std::optional<Bundle> Bundle::loadIfReadable(const std::filesystem::path& infoPath) {
    PropertyListDictionary info;
    try {
        if (auto parsed = PropertyList::parse(FileSystem::readFile(infoPath, maximumInfoBytes))) {
            if (auto* dictionary = parsed->asDictionary()) info = std::move(*dictionary);
        }
    } catch (const FileError& error) {
        // No file, or no list in it: every key takes its default. A failure that may pass
        // is no answer about the file.
        if (!error.isLastingReadFailure()) return std::nullopt;
    }
    return Bundle(std::move(info), infoPath.parent_path());
}

std::optional<PropertyListValue> Bundle::object(const std::string& forInfoDictionaryKey) const {
    const auto found = infoDictionary_.find(forInfoDictionaryKey);
    if (found == infoDictionary_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    const auto value = object("CFBundleIdentifier");
    if (value && value->asString()) return *value->asString();
    return std::nullopt;
}

} // namespace brinkvault::platform
