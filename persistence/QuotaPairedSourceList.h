#pragma once
// The body of the paired-sources file: a version (1 when missing; nothing interprets it)
// and the entries in list order. A plain value.

#include <cstdint>
#include <vector>

#include "persistence/QuotaPairedSource.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaPairedSourceList {
    std::int64_t version = 1;
    std::vector<QuotaPairedSource> entries;

    // Version 1, no entries.
    static QuotaPairedSourceList empty() { return {}; }

    bool operator==(const QuotaPairedSourceList&) const = default;

    // Both keys always written; each may be missing when read.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaPairedSourceList decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
