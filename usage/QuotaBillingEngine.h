#pragma once
// Billing computations over subscription profiles: when each subscription is charged and
// what the subscriptions cost in the user's display currency.
// Caseless namespace of pure functions; any thread may call any of them at any time.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ProviderQuota.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/DateFormatting.h"
#include "preferences/ProviderSubscriptionProfile.h"
#include "preferences/QuotaUserPreferences.h"
#include "usage/QuotaBillingOverview.h"

namespace brinkvault {

struct QuotaBillingCharge {
    platform::Date date;
    double amount = 0; // the profile's billing amount, in the profile's own currency

    bool operator==(const QuotaBillingCharge&) const = default;
};

struct QuotaBillingEngine {
    QuotaBillingEngine() = delete;

    // Monthly equivalent, totals, 12-month and 5-year trends and one summary per profile
    // in `preferences.providerProfiles`, in the user's current calendar taken once per
    // call. A profile's name is the display name of the provider whose id equals its key
    // (the first such provider), else the product catalog's name for the key.
    static QuotaBillingOverview summarize(const std::vector<ProviderQuota>& providers,
                                          const QuotaUserPreferences& preferences, platform::Date now);

    // summarize's monthly equivalent alone: the sum of every profile's, in the display
    // currency. Needs no calendar, so a widget footer asks for it without the trends.
    static double monthlyEquivalentTotal(const QuotaUserPreferences& preferences);

    // The amount per month (a twelfth of a yearly amount, 0 for lifetime or without an
    // amount), in the display currency. Zero and negative amounts pass through.
    static double convertedMonthlyEquivalent(const ProviderSubscriptionProfile& profile,
                                             const QuotaUserPreferences& preferences);

    // `amount`, in the profile's currency, in the display currency through US-dollar rates.
    // A currency without a rate counts as one dollar; the profile's own rate wins over the
    // stored one and is used as found, even when not above 0; a display currency whose
    // rate is not above 0 leaves the amount unconverted.
    static double convertedAmount(const ProviderSubscriptionProfile& profile, double amount,
                                  const QuotaUserPreferences& preferences);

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
    // The stored rates, "USD" at 1.0, and the profile's own rate under its currency.
    static std::map<std::string, double> exchangeRates(const ProviderSubscriptionProfile& profile,
                                                       const QuotaUserPreferences& preferences);
    // Keyed by the bucket's start date (seconds since 2001).
    using ExpenseBuckets = std::map<double, double>;
    static std::vector<QuotaExpensePoint> monthlyTrend(const ExpenseBuckets& monthBuckets, platform::Date now,
                                                       const platform::Calendar& calendar);
    static std::vector<QuotaExpensePoint> yearlyTrend(const ExpenseBuckets& yearBuckets, platform::Date now,
                                                      const platform::Calendar& calendar);
    // "MMM" and "yyyy" in the user's current locale and time zone; built once, and safe to
    // share between threads (each thread formats with its own ICU formatter).
    static const platform::DateFormatter& monthLabelFormatter();
    static const platform::DateFormatter& yearLabelFormatter();

    static std::optional<platform::Date> nextMonthlyChargeDate(platform::Date anchor, platform::Date now,
                                                               const platform::Calendar& calendar);
    static std::optional<platform::Date> nextYearlyChargeDate(platform::Date anchor, platform::Date now,
                                                              const platform::Calendar& calendar);
};

} // namespace brinkvault
