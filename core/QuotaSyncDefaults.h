#pragma once
// The configuration of the running process, resolved from the main bundle on first use.

#include <string_view>

#include "core/QuotaSyncConfiguration.h"

namespace brinkvault::QuotaSyncDefaults {

// A copy of the process-wide configuration. The first call anywhere resolves the main
// bundle, once even when several threads ask at the same moment; later changes to the
// property list have no effect. That first call also sends the platform's reports of
// foreign cloud values to this configuration's observation log
// (observeForeignCloudValues).
QuotaSyncConfiguration shared();

// The built-in app-group identifier.
inline constexpr std::string_view fallbackAppGroupID = "group.com.example.brinkvault.shared";

} // namespace brinkvault::QuotaSyncDefaults
