#pragma once
// The sessions of one project, or of one cluster of projects merged by folder name.
// A plain value; the usage monitor's rollups embed it in their JSON form.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/JSON.h"
#include "sessions/QuotaSessionTokenUsage.h"

namespace brinkvault {

struct QuotaSessionProjectBreakdown {
    std::string id;
    std::string title;
    // A path, or the number of merged paths followed by " roots".
    std::optional<std::string> detail;
    std::int64_t sessionCount = 0;
    QuotaSessionTokenUsage tokenUsage;

    bool operator==(const QuotaSessionProjectBreakdown&) const = default;

    // "detail" is left out when absent and reads as absent when null.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionProjectBreakdown decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionProjectBreakdown> {
    std::size_t operator()(const brinkvault::QuotaSessionProjectBreakdown& breakdown) const noexcept;
};
