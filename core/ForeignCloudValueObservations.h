#pragma once
// Where the platform's reports of foreign cloud values go (platform/ForeignCloudValue.h):
// one sync observation each, component "cloud_value_limit", action "foreign_value", the
// store ("kvs" or "cloudkit") as caller, the stored size as bytes, and the details
// "store", "limitBytes" and "key" (a key-value key) or "recordNameDigest" (a CloudKit
// record, whose name may carry a pairing token). The platform reports each value once
// per process.

#include "core/QuotaSyncConfiguration.h"

namespace brinkvault {

inline constexpr const char* foreignCloudValueComponent = "cloud_value_limit";
inline constexpr const char* foreignCloudValueAction = "foreign_value";

// From now on, reports are recorded with `configuration` (each call replaces the last, and
// every value is reported again once). QuotaSyncDefaults::shared() calls it with the
// process's configuration when it first resolves it.
void observeForeignCloudValues(const QuotaSyncConfiguration& configuration);

} // namespace brinkvault
