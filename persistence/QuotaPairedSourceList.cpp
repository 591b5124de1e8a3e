/*
 * Converts the paired-source file body to and from JSON, reading a missing version as 1 and
 * missing entries as an empty list, so an empty object decodes equal to empty().
 */
#include "persistence/QuotaPairedSourceList.h"

namespace brinkvault {

void QuotaPairedSourceList::encode(platform::JSONEncodingContainer& container) const {
    container.encode("version", version);
    container.encode("entries", entries);
}

QuotaPairedSourceList QuotaPairedSourceList::decode(const platform::JSONDecodingContainer& container) {
    QuotaPairedSourceList list;
    list.version = container.decodeIfPresent<std::int64_t>("version").value_or(1);
    list.entries = container.decodeIfPresent<std::vector<QuotaPairedSource>>("entries").value_or(
        std::vector<QuotaPairedSource>{});
    return list;
}

} // namespace brinkvault
