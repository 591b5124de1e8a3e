#pragma once
// Names and places the small per-scope JSON files that consumers keep in the app-group
// container ("<prefix><normalised scope>.json"). One normalisation and one refusal for
// every such store, so no scope text can lead out of the container.
// Pure functions; any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/JSON.h"

namespace brinkvault {

// A scope that cannot be part of a file name: after normalisation it holds "/", "\\" or
// NUL, or is "." or "..".
class QuotaScopedFileNameError : public Error {
public:
    explicit QuotaScopedFileNameError(const std::string& scope);
};

namespace QuotaScopedFile {

// Trimmed of white space and line breaks, lower-cased, each U+0020 as "-"; inner tabs and
// line feeds stay. None for a refused scope.
std::optional<std::string> normalizedScope(const std::string& scope);

// prefix + normalised scope + ".json"; none for a refused scope.
std::optional<std::string> fileName(const std::string& prefix, const std::string& scope);

// The file in the container of configuration.appGroupID. Throws QuotaSnapshotStoreError
// (missingAppGroupContainer) when there is no container, then QuotaScopedFileNameError
// for a refused scope. Creates no folder beyond the container itself.
std::filesystem::path fileURL(const QuotaSyncConfiguration& configuration, const std::string& prefix,
                              const std::string& scope);

// As fileURL, but none instead of throwing: for loads, which answer an empty value.
std::optional<std::filesystem::path> fileURLIfAvailable(const QuotaSyncConfiguration& configuration,
                                                        const std::string& prefix, const std::string& scope);

// The value stored in the scope's file, or the fallback when there is no container, the
// scope is refused, or the file is missing, unreadable, over the cap or undecodable.
template <typename Value>
Value loadOr(Value fallback, const QuotaSyncConfiguration& configuration, const std::string& prefix,
             const std::string& scope, std::uint64_t maximumBytes, const platform::JSONDecoder& decoder) {
    const auto url = fileURLIfAvailable(configuration, prefix, scope);
    if (!url) return fallback;
    try {
        return decoder.decode<Value>(platform::FileSystem::readFile(*url, maximumBytes));
    } catch (const Error&) {
        return fallback;
    }
}

} // namespace QuotaScopedFile
} // namespace brinkvault
