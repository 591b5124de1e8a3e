#pragma once
// What the user told the system about one paid provider or manual product: name, plan,
// price and cycle, currency, balance, renewal and icon. A plain value; the preferences
// document keeps one per provider identifier.

#include <cstdint>
#include <optional>
#include <string>

#include "core/QuotaBillingCycle.h"
#include "platform/Date.h"
#include "platform/JSON.h"
#include "preferences/QuotaCustomIcon.h"

namespace brinkvault {

struct ProviderSubscriptionProfile {
    // The default member values are the default profile, which an empty JSON object
    // decodes to. No ranges are enforced; the billing engine interprets the figures.
    std::string customDisplayName;
    std::string accountLevel;
    std::optional<double> billingAmount;  // per billing cycle, in currencyCode
    QuotaBillingCycle billingCycle = QuotaBillingCycle::monthly;
    std::string currencyCode = "USD";
    std::optional<double> exchangeRateToUSD;
    std::optional<double> accountBalance;
    std::optional<platform::Date> billingAnchorDate;
    std::optional<std::int64_t> renewalDay;
    std::optional<std::int64_t> renewalMonth;
    std::int64_t renewalReminderDays = 3;
    bool renewalReminderEnabled = true;
    std::optional<platform::Date> startedAt;
    QuotaCustomIcon customIcon;

    ProviderSubscriptionProfile() = default;
    ProviderSubscriptionProfile(std::string customDisplayName, std::string accountLevel,
                                std::optional<double> billingAmount, QuotaBillingCycle billingCycle,
                                std::string currencyCode, std::optional<double> exchangeRateToUSD,
                                std::optional<double> accountBalance, std::optional<platform::Date> billingAnchorDate,
                                std::optional<std::int64_t> renewalDay, std::optional<std::int64_t> renewalMonth,
                                std::int64_t renewalReminderDays, bool renewalReminderEnabled,
                                std::optional<platform::Date> startedAt, QuotaCustomIcon customIcon);

    // The amount per month: the amount itself for monthly, a twelfth for yearly, none
    // for lifetime or without an amount. Negative and zero amounts pass through.
    std::optional<double> monthlyFee() const;
    std::optional<double> monthlyEquivalentFee() const { return monthlyFee(); }

    // A positive amount, or else a non-blank plan name; the cycle plays no part.
    bool isPaidPlan() const;

    // Nothing worth storing. Currency, cycle, exchange rate and the reminder settings
    // are not looked at, so a profile differing from the default only in those is empty.
    bool isEmpty() const;

    // Reads the legacy key "monthlyFee" when "billingAmount" is missing and never
    // writes it. Missing or null keys take the default profile's values.
    void encode(platform::JSONEncodingContainer& container) const;
    static ProviderSubscriptionProfile decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
