/*
 * Builds, summarizes and serializes what a user entered about one provider's subscription.
 * monthlyFee turns the per-cycle amount into a per-month figure, isPaidPlan and isEmpty judge the
 * profile from its fields, and encode and decode carry it to and from JSON. Decode maps a legacy
 * monthly amount onto billingAmount and fills every missing key with the default profile's value.
 */
#include "preferences/ProviderSubscriptionProfile.h"

#include <utility>

#include "platform/Text.h"

namespace brinkvault {

// Takes every field in declaration order; the strings and the icon are moved in, the rest are
// copied.
ProviderSubscriptionProfile::ProviderSubscriptionProfile(
    std::string customDisplayName, std::string accountLevel, std::optional<double> billingAmount,
    QuotaBillingCycle billingCycle, std::string currencyCode, std::optional<double> exchangeRateToUSD,
    std::optional<double> accountBalance, std::optional<platform::Date> billingAnchorDate,
    std::optional<std::int64_t> renewalDay, std::optional<std::int64_t> renewalMonth, std::int64_t renewalReminderDays,
    bool renewalReminderEnabled, std::optional<platform::Date> startedAt, QuotaCustomIcon customIcon)
    : customDisplayName(std::move(customDisplayName)),
      accountLevel(std::move(accountLevel)),
      billingAmount(billingAmount),
      billingCycle(billingCycle),
      currencyCode(std::move(currencyCode)),
      exchangeRateToUSD(exchangeRateToUSD),
      accountBalance(accountBalance),
      billingAnchorDate(billingAnchorDate),
      renewalDay(renewalDay),
      renewalMonth(renewalMonth),
      renewalReminderDays(renewalReminderDays),
      renewalReminderEnabled(renewalReminderEnabled),
      startedAt(startedAt),
      customIcon(std::move(customIcon)) {}

std::optional<double> ProviderSubscriptionProfile::monthlyFee() const {
    if (!billingAmount) return std::nullopt;
    // Example: an amount of 120 gives 10 with a yearly cycle and 120 with a monthly cycle; a
    // lifetime cycle gives none even when an amount is set.
    switch (billingCycle) {
    case QuotaBillingCycle::monthly:
        return *billingAmount;
    case QuotaBillingCycle::yearly:
        return *billingAmount / 12.0;
    case QuotaBillingCycle::lifetime:
        return std::nullopt;
    }
    // Reached only when billingCycle holds a value outside the three named enumerators.
    return std::nullopt;
}

bool ProviderSubscriptionProfile::isPaidPlan() const {
    // Example: an amount of 0 with plan "Pro" is paid through the plan name, while an amount of -5
    // with a blank plan is not.
    if (billingAmount && *billingAmount > 0.0) return true;
    return !platform::isBlank(accountLevel);
}

bool ProviderSubscriptionProfile::isEmpty() const {
    // An amount of 0 is still a present optional, so on its own it makes the profile non-empty. An
    // icon of kind automatic counts as empty whatever its value holds.
    return platform::isBlank(customDisplayName) && platform::isBlank(accountLevel) && !billingAmount &&
           !accountBalance && !billingAnchorDate && !renewalDay && !renewalMonth && !startedAt &&
           customIcon.isEmpty();
}

void ProviderSubscriptionProfile::encode(platform::JSONEncodingContainer& container) const {
    // Optional fields go through encodeIfPresent; every key written here is the one decode reads
    // back.
    container.encode("customDisplayName", customDisplayName);
    container.encode("accountLevel", accountLevel);
    container.encodeIfPresent("billingAmount", billingAmount);
    container.encode("billingCycle", billingCycle);
    container.encode("currencyCode", currencyCode);
    container.encodeIfPresent("exchangeRateToUSD", exchangeRateToUSD);
    container.encodeIfPresent("accountBalance", accountBalance);
    container.encodeIfPresent("billingAnchorDate", billingAnchorDate);
    container.encodeIfPresent("renewalDay", renewalDay);
    container.encodeIfPresent("renewalMonth", renewalMonth);
    container.encode("renewalReminderDays", renewalReminderDays);
    container.encode("renewalReminderEnabled", renewalReminderEnabled);
    container.encodeIfPresent("startedAt", startedAt);
    container.encode("customIcon", customIcon);
}

ProviderSubscriptionProfile ProviderSubscriptionProfile::decode(const platform::JSONDecodingContainer& container) {
    ProviderSubscriptionProfile profile;
    // These fallbacks (empty names, monthly, "USD", 3 days, reminders on, automatic icon) must
    // stay equal to the member defaults in the header, since an empty object is meant to decode to
    // the default profile.
    profile.customDisplayName = container.decodeIfPresent<std::string>("customDisplayName").value_or("");
    profile.accountLevel = container.decodeIfPresent<std::string>("accountLevel").value_or("");
    // Older documents kept the amount as a monthly fee; a present billingAmount wins.
    const auto legacyMonthlyFee = container.decodeIfPresent<double>("monthlyFee");
    profile.billingAmount = container.decodeIfPresent<double>("billingAmount");
    // Example: {"monthlyFee": 20} decodes to billingAmount 20, with cycle monthly unless
    // billingCycle says otherwise.
    if (!profile.billingAmount) profile.billingAmount = legacyMonthlyFee;
    profile.billingCycle =
        container.decodeIfPresent<QuotaBillingCycle>("billingCycle").value_or(QuotaBillingCycle::monthly);
    profile.currencyCode = container.decodeIfPresent<std::string>("currencyCode").value_or("USD");
    profile.exchangeRateToUSD = container.decodeIfPresent<double>("exchangeRateToUSD");
    profile.accountBalance = container.decodeIfPresent<double>("accountBalance");
    profile.billingAnchorDate = container.decodeIfPresent<platform::Date>("billingAnchorDate");
    profile.renewalDay = container.decodeIfPresent<std::int64_t>("renewalDay");
    profile.renewalMonth = container.decodeIfPresent<std::int64_t>("renewalMonth");
    profile.renewalReminderDays = container.decodeIfPresent<std::int64_t>("renewalReminderDays").value_or(3);
    profile.renewalReminderEnabled = container.decodeIfPresent<bool>("renewalReminderEnabled").value_or(true);
    profile.startedAt = container.decodeIfPresent<platform::Date>("startedAt");
    profile.customIcon = container.decodeIfPresent<QuotaCustomIcon>("customIcon").value_or(QuotaCustomIcon{});
    return profile;
}

} // namespace brinkvault
