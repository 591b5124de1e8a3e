#pragma once
// What the billing engine reports about the user's subscriptions: totals, trends and one
// summary per subscription, every amount in the display currency and never rounded.
// Plain values; `QuotaBillingOverview::empty()` is built once and only read afterwards.

#include <optional>
#include <string>
#include <vector>

#include "platform/Date.h"

namespace brinkvault {

// One point of a spending trend; identified by its label.
struct QuotaExpensePoint {
    platform::Date date;   // first instant of the month or year it stands for
    double amount = 0;     // charges that fell due in that month or year
    std::string label;     // abbreviated month name, or the four-digit year

    const std::string& id() const { return label; }
    bool operator==(const QuotaExpensePoint&) const = default;
};

// One subscription; identified by the key of its profile.
struct QuotaBillingProviderSummary {
    std::string id;
    std::string displayName;
    double monthlyEquivalent = 0;
    double currentYearTotal = 0; // charges due in the current calendar year, up to now
    double lifetimeTotal = 0;    // every charge due up to now
    std::optional<platform::Date> nextChargeDate;

    bool operator==(const QuotaBillingProviderSummary&) const = default;
};

struct QuotaBillingOverview {
    double monthlyEquivalentTotal = 0;
    double currentYearTotal = 0;
    double lifetimeTotal = 0;
    std::vector<QuotaExpensePoint> monthlyTrend; // 12 points, oldest first
    std::vector<QuotaExpensePoint> yearlyTrend;  // 5 points, oldest first
    std::vector<QuotaBillingProviderSummary> providerSummaries; // by display name

    // All totals 0 and all lists empty.
    static const QuotaBillingOverview& empty();

    bool operator==(const QuotaBillingOverview&) const = default;
};

} // namespace brinkvault
