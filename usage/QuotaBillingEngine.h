#pragma once
// Billing computations over subscription profiles: when each subscription is charged.
// Caseless namespace of pure functions; every date is computed in the calendar passed in.

#include <optional>
#include <vector>

#include "platform/Calendar.h"
#include "platform/Date.h"
#include "preferences/ProviderSubscriptionProfile.h"

namespace brinkvault {

struct QuotaBillingCharge {
    platform::Date date;
    double amount = 0; // the profile's billing amount, in the profile's own currency

    bool operator==(const QuotaBillingCharge&) const = default;
};

struct QuotaBillingEngine {
    QuotaBillingEngine() = delete;

    // The next charge on or after the start of the day of `now`; none for a lifetime plan.
    static std::optional<platform::Date> nextChargeDate(const ProviderSubscriptionProfile& profile, platform::Date now,
                                                        const platform::Calendar& calendar);

    // Charges due up to and including `now`, oldest first. Each step moves the previous
    // charge date, so a day clamped by a short month stays clamped afterwards. The walk
    // never begins more than 100 years before `now`, so a bogus start date stays cheap.
    static std::vector<QuotaBillingCharge> pastCharges(const ProviderSubscriptionProfile& profile, platform::Date now,
                                                       const platform::Calendar& calendar);

    // The date of the components with the day fitted into its month (1 … month length).
    // Without a year, the calendar's own reading of the components.
    static std::optional<platform::Date> clampedDate(const platform::DateComponents& components,
                                                     const platform::Calendar& calendar);

private:
    static std::optional<platform::Date> nextMonthlyChargeDate(platform::Date anchor, platform::Date now,
                                                               const platform::Calendar& calendar);
    static std::optional<platform::Date> nextYearlyChargeDate(platform::Date anchor, platform::Date now,
                                                              const platform::Calendar& calendar);
};

} // namespace brinkvault
