/*
 * Turns a scope into a file name and a path in the app-group container. normalizedScope does the
 * cleaning and the refusal, fileName adds the prefix and ".json", and the two path functions
 * differ only in whether a missing container or a refused scope throws or answers none.
 */
#include "core/QuotaScopedFile.h"

#include <algorithm>

#include "core/QuotaSnapshotStoreError.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace brinkvault {

QuotaScopedFileNameError::QuotaScopedFileNameError(const std::string& scope)
    : Error("The scope \"" + scope + "\" cannot be used as part of a file name.") {}

namespace QuotaScopedFile {

std::optional<std::string> normalizedScope(const std::string& scope) {
    std::string normalized = platform::lowercased(platform::trimmed(scope));
    // Only the space character is replaced. For example, "  My Mac " becomes "my-mac".
    std::replace(normalized.begin(), normalized.end(), ' ', '-');
    // The scope becomes part of a path inside the container: nothing may lead out of it.
    if (normalized.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return std::nullopt;
    // The check runs after trimming and lower-casing, so " .. " is refused. "..." or "a..b" pass,
    // because without a separator they remain a single name inside the container.
    if (normalized == "." || normalized == "..") return std::nullopt;
    return normalized;
}

std::optional<std::string> fileName(const std::string& prefix, const std::string& scope) {
    const auto normalized = normalizedScope(scope);
    if (!normalized) return std::nullopt;
    return prefix + *normalized + ".json";
}

std::filesystem::path fileURL(const QuotaSyncConfiguration& configuration, const std::string& prefix,
                              const std::string& scope) {
    // The container is looked up before the name, so when both are wrong the missing container is
    // the error that is thrown.
    const auto container = platform::FileSystem::appGroupContainer(configuration.appGroupID);
    if (!container) throw QuotaSnapshotStoreError::missingAppGroupContainer(configuration.appGroupID);
    const auto name = fileName(prefix, scope);
    if (!name) throw QuotaScopedFileNameError(scope);
    return *container / *name;
}

std::optional<std::filesystem::path> fileURLIfAvailable(const QuotaSyncConfiguration& configuration,
                                                        const std::string& prefix, const std::string& scope) {
    // Here the name is checked first, so a refused scope answers none without querying the
    // container.
    const auto name = fileName(prefix, scope);
    if (!name) return std::nullopt;
    const auto container = platform::FileSystem::appGroupContainer(configuration.appGroupID);
    if (!container) return std::nullopt;
    return *container / *name;
}

} // namespace QuotaScopedFile
} // namespace brinkvault
