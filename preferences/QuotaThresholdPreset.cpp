/*
 * Moves the title and thresholds into the members, then builds `id` from `this->thresholds`,
 * because the parameter has been moved from; e.g. {80, 95} gives "80-95" and {} gives "off".
 */
#include "preferences/QuotaThresholdPreset.h"

#include <utility>

namespace brinkvault {

QuotaThresholdPreset::QuotaThresholdPreset(std::string title, std::vector<std::int64_t> thresholds)
    : title(std::move(title)), thresholds(std::move(thresholds)) {
    for (const auto value : this->thresholds) {
        if (!id.empty()) id += "-";
        id += std::to_string(value);
    }
    if (id.empty()) id = "off";
}

} // namespace brinkvault
