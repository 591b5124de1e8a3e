#pragma once
// How a source snapshot reached this device: from the iCloud key-value store (kvs) or
// fetched under a pairing token (pairing). Stored as the case name.

#include <string_view>

namespace brinkvault {

enum class QuotaSourceSyncChannel { kvs, pairing };

std::string_view toString(QuotaSourceSyncChannel channel);
// Exact, case-sensitive; any other text leaves `channel` alone and gives false.
bool fromString(std::string_view text, QuotaSourceSyncChannel& channel);

// "iCloud" / "QR Pairing", the same in every language (see QuotaExperience for the
// bilingual names).
std::string_view title(QuotaSourceSyncChannel channel);

} // namespace brinkvault
