#pragma once
// Names and places the small per-scope JSON files that consumers keep in the app-group
// container ("<prefix><normalised scope>.json"). One normalisation and one refusal for
// every such store, so no scope text can lead out of the container.
// Pure functions; any thread.

#include <filesystem>
#include <optional>
#include <string>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Error.h"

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

} // namespace QuotaScopedFile
} // namespace brinkvault
