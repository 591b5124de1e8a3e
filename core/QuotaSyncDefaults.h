#pragma once
// The configuration of the running process, resolved from the main bundle on first use.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Error.h"

namespace brinkvault {

// The bundle's property list is there but could not be read this time, so the names this
// build stores under (its app group above all) are unknown. Carries the list's path.
class QuotaSyncConfigurationUnknownError : public Error {
public:
    explicit QuotaSyncConfigurationUnknownError(std::filesystem::path infoPath);

    const std::filesystem::path& infoPath() const { return infoPath_; }

private:
    std::filesystem::path infoPath_;
};

} // namespace brinkvault

namespace brinkvault::QuotaSyncDefaults {

// A copy of the process-wide configuration. The first call anywhere resolves the main
// bundle, once even when several threads ask at the same moment; later changes to the
// property list have no effect. That first call also sends the platform's reports of
// foreign cloud values to this configuration's observation log
// (observeForeignCloudValues). A property list that is there but could not be read
// (platform::Bundle::mainIfReadable) resolves nothing: that call answers the built-in
// configuration, and the next one reads the list again. Only for a caller that reads
// for this one call and keeps nothing: see readShared.
QuotaSyncConfiguration shared();

// As shared(), but nothing when the property list could not be read this time: for a
// caller that keeps what it builds from the configuration.
std::optional<QuotaSyncConfiguration> resolvedShared();

// As resolvedShared(), but throws QuotaSyncConfigurationUnknownError where that answers
// nothing: for a caller that stores under the configuration's names or keeps what it
// builds from it, and fails rather than use another group's.
QuotaSyncConfiguration readShared();

// The built-in app-group identifier.
inline constexpr std::string_view fallbackAppGroupID = "group.com.example.brinkvault.shared";

} // namespace brinkvault::QuotaSyncDefaults
