#pragma once
// A ready-made choice of alert thresholds ("Off", one threshold or several), as usage
// percentages. A plain value.

#include <cstdint>
#include <string>
#include <vector>

namespace brinkvault {

struct QuotaThresholdPreset {
    std::string id; // the thresholds joined by "-" in their given order, or "off"
    std::string title;
    std::vector<std::int64_t> thresholds;

    // Derives `id` from the thresholds as given; they are not sorted.
    QuotaThresholdPreset(std::string title, std::vector<std::int64_t> thresholds);

    bool operator==(const QuotaThresholdPreset&) const = default;
};

} // namespace brinkvault
