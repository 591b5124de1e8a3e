#pragma once
// A versioned list of source snapshot records: the source snapshot database's load()
// result, the body of its legacy file and the source list of the trend archive.
// A plain value.

#include <cstdint>
#include <vector>

#include "persistence/QuotaSourceSnapshotRecord.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaSourceSnapshotRegistry {
    std::int64_t version = 1;
    std::vector<QuotaSourceSnapshotRecord> entries; // in the order given

    // Version 1, no entries; built once.
    static const QuotaSourceSnapshotRegistry& empty();

    // Both keys are required.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSourceSnapshotRegistry decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
