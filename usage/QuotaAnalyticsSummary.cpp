/*
 * Builds the all-empty summary once and hands out copies of it.
 */
#include "usage/QuotaAnalyticsSummary.h"

namespace brinkvault {

QuotaAnalyticsSummary QuotaAnalyticsSummary::empty() {
    static const QuotaAnalyticsSummary summary{};
    return summary;
}

} // namespace brinkvault
