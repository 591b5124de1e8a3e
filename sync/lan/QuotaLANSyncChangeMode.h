#pragma once
// How a LAN change envelope moves a client: nothing to do, the full pairing payload, or
// individual records. The text form is the case name, read by exact match.

#include <optional>
#include <string_view>

namespace brinkvault {

enum class QuotaLANSyncChangeMode { upToDate, fullPayload, records };

std::string_view toString(QuotaLANSyncChangeMode mode);
bool fromString(std::string_view text, QuotaLANSyncChangeMode& mode);

} // namespace brinkvault
