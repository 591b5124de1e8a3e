#pragma once
// How a session payload is stored, kept as its case name. Not one of the sync modes:
// "full" is no QuotaSessionSyncMode.

#include <string_view>

namespace brinkvault {

enum class QuotaSessionPayloadStorageMode { full, deltaAppend, descriptorOnly };

std::string_view toString(QuotaSessionPayloadStorageMode mode);
bool fromString(std::string_view text, QuotaSessionPayloadStorageMode& mode);

} // namespace brinkvault
