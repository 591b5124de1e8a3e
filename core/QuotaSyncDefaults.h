#pragma once
// The configuration of the running process, resolved from the main bundle on first use.

#include <optional>
#include <string_view>

#include "core/QuotaSyncConfiguration.h"

namespace brinkvault::QuotaSyncDefaults {

// A copy of the process-wide configuration. The first call anywhere resolves the main
// bundle, once even when several threads ask at the same moment; later changes to the
// property list have no effect. That first call also sends the platform's reports of
// foreign cloud values to this configuration's observation log
// (observeForeignCloudValues). A property list that is there but could not be read
// (platform::Bundle::mainIfReadable) resolves nothing: that call answers the built-in
// configuration, and the next one reads the list again.
QuotaSyncConfiguration shared();

// As shared(), but nothing when the property list could not be read this time: for a
// caller that keeps what it builds from the configuration.
std::optional<QuotaSyncConfiguration> resolvedShared();

// The built-in app-group identifier.
inline constexpr std::string_view fallbackAppGroupID = "group.com.example.brinkvault.shared";

} // namespace brinkvault::QuotaSyncDefaults
