/*
 * Maps each watch-face style to an English or a Chinese label for display. Each switch covers all
 * six cases, so the return after it runs only for a value outside the enumerators, such as one
 * cast from an integer, and gives the classic label.
 */
#include "preferences/QuotaWatchFaceStyle.h"

namespace brinkvault {

std::string_view displayNameEnglish(QuotaWatchFaceStyle style) {
    switch (style) {
    case QuotaWatchFaceStyle::classic: return "Classic";
    case QuotaWatchFaceStyle::activityRings: return "Activity Rings";
    case QuotaWatchFaceStyle::sparklineCard: return "Sparkline Card";
    case QuotaWatchFaceStyle::paceMeter: return "Pace Meter";
    case QuotaWatchFaceStyle::costPerDay: return "Cost / Day";
    case QuotaWatchFaceStyle::providerStack: return "Provider Stack";
    }
    return "Classic";
}

std::string_view displayNameChinese(QuotaWatchFaceStyle style) {
    switch (style) {
    case QuotaWatchFaceStyle::classic: return "经典列表";
    case QuotaWatchFaceStyle::activityRings: return "三环活动";
    case QuotaWatchFaceStyle::sparklineCard: return "趋势卡片";
    case QuotaWatchFaceStyle::paceMeter: return "燃烧速率";
    case QuotaWatchFaceStyle::costPerDay: return "性价比";
    // providerStack has no Chinese label of its own and shows the English text.
    case QuotaWatchFaceStyle::providerStack: return "Provider Stack";
    }
    return "经典列表";
}

} // namespace brinkvault
