#pragma once
// One threshold crossed by one quota window between two snapshots: the highest of the
// surface's thresholds that the window's usage passed. A plain value.

#include <cstdint>
#include <string>

#include "core/QuotaWindow.h"

namespace brinkvault {

struct QuotaThresholdCrossing {
    std::string providerID;          // as in the current snapshot
    std::string providerDisplayName; // as in the current snapshot
    QuotaWindow window;              // the window as found in the current snapshot
    std::int64_t threshold = 0;      // percent, 1 to 100

    bool operator==(const QuotaThresholdCrossing&) const = default;
};

} // namespace brinkvault
