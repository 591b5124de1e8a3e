#include "usage/QuotaBillingEngine.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/Clock.h"

namespace brinkvault {

namespace {

using platform::Calendar;
using platform::CalendarComponent;
using platform::Date;
using platform::DateComponents;

constexpr std::int64_t pastChargeHorizonYears = 100;

int saturatedInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

bool isEarlier(Date first, Date second) {
    return first.timeIntervalSinceReferenceDate() < second.timeIntervalSinceReferenceDate();
}

DateComponents yearMonthDay(std::optional<int> year, std::optional<int> month, std::optional<int> day) {
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    return components;
}

} // namespace

std::optional<Date> QuotaBillingEngine::clampedDate(const DateComponents& components, const Calendar& calendar) {
    if (!components.year) return calendar.date(components);
    const auto firstOfMonth = calendar.date(yearMonthDay(components.year, components.month.value_or(1), 1));
    const Date monthDate = firstOfMonth.value_or(platform::Clock::now());
    int monthLength = calendar.daysInMonth(monthDate);
    if (monthLength < 1) monthLength = 28;
    DateComponents clamped = components;
    clamped.day = std::clamp(components.day.value_or(1), 1, monthLength);
    return calendar.date(clamped);
}

std::optional<Date> QuotaBillingEngine::nextMonthlyChargeDate(Date anchor, Date now, const Calendar& calendar) {
    const auto chargeDay = calendar.components(anchor).day;
    const auto today = calendar.components(now);
    const auto candidate = clampedDate(yearMonthDay(today.year, today.month, chargeDay), calendar);
    if (candidate && !isEarlier(*candidate, calendar.startOfDay(now))) return candidate;
    const Date following = calendar.adding(CalendarComponent::month, 1, now).value_or(now);
    const auto next = calendar.components(following);
    return clampedDate(yearMonthDay(next.year, next.month, chargeDay), calendar);
}

std::optional<Date> QuotaBillingEngine::nextYearlyChargeDate(Date anchor, Date now, const Calendar& calendar) {
    const auto anchorFields = calendar.components(anchor);
    const auto today = calendar.components(now);
    const auto candidate = clampedDate(yearMonthDay(today.year, anchorFields.month, anchorFields.day), calendar);
    if (candidate && !isEarlier(*candidate, calendar.startOfDay(now))) return candidate;
    std::optional<int> nextYear;
    if (today.year && *today.year < std::numeric_limits<int>::max()) nextYear = *today.year + 1;
    if (!nextYear) return std::nullopt;
    return clampedDate(yearMonthDay(nextYear, anchorFields.month, anchorFields.day), calendar);
}

std::optional<Date> QuotaBillingEngine::nextChargeDate(const ProviderSubscriptionProfile& profile, Date now,
                                                       const Calendar& calendar) {
    Date anchor = now;
    if (profile.billingAnchorDate) {
        anchor = *profile.billingAnchorDate;
    } else if (profile.startedAt) {
        anchor = *profile.startedAt;
    } else {
        auto fields = calendar.components(now);
        DateComponents renewal = yearMonthDay(fields.year, fields.month, fields.day);
        if (profile.renewalDay && *profile.renewalDay >= 1) renewal.day = saturatedInt(*profile.renewalDay);
        if (profile.renewalMonth && *profile.renewalMonth >= 1) renewal.month = saturatedInt(*profile.renewalMonth);
        anchor = clampedDate(renewal, calendar).value_or(now);
    }
    switch (profile.billingCycle) {
    case QuotaBillingCycle::monthly:
        return nextMonthlyChargeDate(anchor, now, calendar);
    case QuotaBillingCycle::yearly:
        return nextYearlyChargeDate(anchor, now, calendar);
    case QuotaBillingCycle::lifetime:
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<QuotaBillingCharge> QuotaBillingEngine::pastCharges(const ProviderSubscriptionProfile& profile, Date now,
                                                                const Calendar& calendar) {
    std::vector<QuotaBillingCharge> charges;
    if (!profile.billingAmount || !(*profile.billingAmount > 0)) return charges;
    if (profile.billingCycle == QuotaBillingCycle::lifetime) return charges;
    const double amount = *profile.billingAmount;

    Date start = profile.startedAt.value_or(profile.billingAnchorDate.value_or(now));
    // A start far in the past (or not finite) would walk thousands of steps per render.
    const auto horizon = calendar.adding(CalendarComponent::year, -pastChargeHorizonYears, now);
    if (!horizon) return charges;
    if (!(start.timeIntervalSinceReferenceDate() >= horizon->timeIntervalSinceReferenceDate())) start = *horizon;

    auto charge = nextChargeDate(profile, start, calendar);
    const auto step = profile.billingCycle == QuotaBillingCycle::yearly ? CalendarComponent::year : CalendarComponent::month;
    while (charge && !isEarlier(now, *charge)) {
        charges.push_back({*charge, amount});
        charge = calendar.adding(step, 1, *charge);
    }
    return charges;
}

} // namespace brinkvault
