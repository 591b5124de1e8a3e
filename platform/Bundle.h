#pragma once
// A bundle: its information property list, where it lives and where its store receipt
// would be. The main bundle's list is the XML (or binary) file named by
// BRINKVAULT_BUNDLE_INFO, else "Info.plist" in the resources folder.
// A Bundle is an immutable value; copies may be read from any thread.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/PropertyListValue.h"

namespace brinkvault::platform {

class Bundle {
public:
    // An empty property list, no location, no receipt.
    Bundle() = default;
    Bundle(PropertyListDictionary infoDictionary, std::filesystem::path bundlePath,
           std::optional<std::filesystem::path> appStoreReceiptPath = std::nullopt);

    // Reads the information file now (callers that need one answer per process keep the
    // result). A missing or unreadable file, or one whose root is not a dictionary, gives
    // an empty property list, so every key takes its default.
    static Bundle main();

    // The bundle whose information file is `infoPath`; its location is that file's folder.
    static Bundle load(const std::filesystem::path& infoPath);

    // As main() and load(), but nothing when the file is there and its read failed (an
    // I/O error, no permission, no descriptor or memory left): a caller that keeps the
    // answer for the process asks again later rather than keep every key's default. A
    // missing file, one that is not a regular file or is too large, and content that is
    // no dictionary still give the empty list.
    static std::optional<Bundle> mainIfReadable();
    static std::optional<Bundle> loadIfReadable(const std::filesystem::path& infoPath);

    // Where main() reads from: BRINKVAULT_BUNDLE_INFO when set and not empty, else
    // Info.plist in BRINKVAULT_RESOURCES_DIR when that is set and not empty, else in the
    // built-in resources folder.
    static std::filesystem::path mainInfoPath();

    const PropertyListDictionary& infoDictionary() const { return infoDictionary_; }
    // The value under `key`, of whatever type is stored.
    std::optional<PropertyListValue> object(const std::string& forInfoDictionaryKey) const;
    // "CFBundleIdentifier" when it is text.
    std::optional<std::string> bundleIdentifier() const;
    const std::filesystem::path& bundlePath() const { return bundlePath_; }
    // None on this platform unless a test builds a bundle with one.
    const std::optional<std::filesystem::path>& appStoreReceiptPath() const { return appStoreReceiptPath_; }

private:
    PropertyListDictionary infoDictionary_;
    std::filesystem::path bundlePath_;
    std::optional<std::filesystem::path> appStoreReceiptPath_;
};

} // namespace brinkvault::platform
