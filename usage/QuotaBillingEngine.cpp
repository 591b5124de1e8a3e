/*
 * Turns the subscription profiles in the preferences into money figures for a billing screen.
 * Conversion runs through US dollars, using the table's rates with a profile's own rate overriding
 * its currency. The charge schedule derives each profile's next charge and its past charges from
 * an anchor date, clamping days to the month's length. summarize visits each profile once,
 * dropping its converted past charges into shared per-month and per-year buckets and totals, then
 * reads the last 12 months and 5 years out of those buckets.
 */
#include "usage/QuotaBillingEngine.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/QuotaExperience.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "preferences/QuotaProductCatalog.h"

namespace brinkvault {

namespace {

using platform::Calendar;
using platform::CalendarComponent;
using platform::Date;
using platform::DateComponents;

// Past charges are replayed from a start no earlier than this many years before now, which caps a
// monthly schedule at about 1,200 steps.
constexpr std::int64_t pastChargeHorizonYears = 100;

// Narrows a stored 64-bit day or month to int by clamping instead of wrapping; 5,000,000,000
// becomes 2,147,483,647.
int saturatedInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

DateComponents yearMonthDay(std::optional<int> year, std::optional<int> month, std::optional<int> day) {
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    return components;
}

// The pivot currency: every table rate is the value of one unit in it, so it is pinned at 1.0 and
// never looked up during conversion.
constexpr std::string_view usDollar = "USD";

// The first instant of the date's month (or year): the calendar's date for those fields
// alone, or the date itself when the calendar builds none.
Date monthStart(Date date, const Calendar& calendar) {
    const auto fields = calendar.components(date);
    if (!fields.year || !fields.month) return date;
    return calendar.date(yearMonthDay(fields.year, fields.month, std::nullopt)).value_or(date);
}

Date yearStart(Date date, const Calendar& calendar) {
    const auto fields = calendar.components(date);
    if (!fields.year) return date;
    return calendar.date(yearMonthDay(fields.year, std::nullopt, std::nullopt)).value_or(date);
}

// False when the first date's year cannot be read, even when the second's is unreadable too.
bool isSameYear(Date first, Date second, const Calendar& calendar) {
    const auto firstYear = calendar.components(first).year;
    return firstYear && firstYear == calendar.components(second).year;
}

// Buckets are keyed by the period start in seconds since the reference date, as summarize fills
// them; a period with no charge reads as zero.
double bucketAmount(const std::map<double, double>& buckets, Date start) {
    const auto found = buckets.find(start.timeIntervalSinceReferenceDate());
    return found == buckets.end() ? 0.0 : found->second;
}

} // namespace

// One process-wide instance; callers receive a reference to it.
const QuotaBillingOverview& QuotaBillingOverview::empty() {
    static const QuotaBillingOverview emptyOverview{};
    return emptyOverview;
}

// ---- Currency ---------------------------------------------------------------------------

std::map<std::string, double> QuotaBillingEngine::exchangeRates(const ProviderSubscriptionProfile& profile,
                                                                const QuotaUserPreferences& preferences) {
    // Codes are compared normalised, so the stored keys are too: a rate saved as "eur"
    // must count for EUR. Where two keys normalise alike, the one already stored in
    // normalised form wins; among others the first in key order, so the pick never
    // depends on anything but the table.
    std::map<std::string, double> rates;
    // With the table holding "EUR" at 1.1 and "eur" at 1.2, "EUR" is assigned while "eur" is only
    // emplaced, so EUR ends at 1.1 whichever is visited first.
    for (const auto& [storedCode, rate] : preferences.exchangeRatesToUSD) {
        const std::string code = QuotaExperience::normalizedCurrencyCode(storedCode);
        if (code == storedCode) {
            rates[code] = rate;
        } else {
            rates.emplace(code, rate);
        }
    }
    // Pinned after the table, so a stored USD entry cannot change the pivot; the profile's own
    // rate comes last and overrides the table for its currency.
    rates[std::string(usDollar)] = 1.0;
    if (profile.exchangeRateToUSD) {
        rates[QuotaExperience::normalizedCurrencyCode(profile.currencyCode)] = *profile.exchangeRateToUSD;
    }
    return rates;
}

double QuotaBillingEngine::convertedAmount(const ProviderSubscriptionProfile& profile, double amount,
                                           const QuotaUserPreferences& preferences) {
    // Amounts go from source to USD to target: multiply by the source rate, divide by the target
    // rate. EUR at 1.1 shown in GBP at 1.25 turns 10 into 10 × 1.1 / 1.25 = 8.8. A currency absent
    // from the rates counts as 1.0, as if it were USD.
    const std::string source = QuotaExperience::normalizedCurrencyCode(profile.currencyCode);
    const std::string target = QuotaExperience::normalizedCurrencyCode(preferences.displayCurrencyCode);
    const auto rates = exchangeRates(profile, preferences);

    double sourceRate = 1.0;
    if (source != usDollar) {
        if (const auto found = rates.find(source); found != rates.end()) sourceRate = found->second;
    }
    double targetRate = 1.0;
    if (target != usDollar) {
        if (const auto found = rates.find(target); found != rates.end()) {
            // Dividing by a zero or negative rate would show nonsense; the amount stays as it is.
            if (!(found->second > 0)) return amount;
            targetRate = found->second;
        }
    }
    return amount * sourceRate / targetRate;
}

double QuotaBillingEngine::convertedMonthlyEquivalent(const ProviderSubscriptionProfile& profile,
                                                      const QuotaUserPreferences& preferences) {
    // A yearly fee is spread evenly over twelve months (120 gives 10); lifetime and a missing
    // amount contribute 0 before conversion.
    double monthly = 0;
    if (profile.billingAmount) {
        switch (profile.billingCycle) {
        case QuotaBillingCycle::monthly:
            monthly = *profile.billingAmount;
            break;
        case QuotaBillingCycle::yearly:
            monthly = *profile.billingAmount / 12.0;
            break;
        case QuotaBillingCycle::lifetime:
            break;
        }
    }
    return convertedAmount(profile, monthly, preferences);
}

// ---- Summary ----------------------------------------------------------------------------

QuotaBillingOverview QuotaBillingEngine::summarize(const std::vector<ProviderQuota>& providers,
                                                   const QuotaUserPreferences& preferences, Date now) {
    // 1. One calendar for the whole call, so a time-zone change mid-call cannot mix two.
    const Calendar calendar = Calendar::current();

    // 2. Identifiers exactly as stored; the first provider of an identifier names it.
    std::map<std::string_view, const ProviderQuota*> providersByID;
    // The keys are views into the id strings of `providers`, so the map is only usable while that
    // vector is alive and unchanged, which holds for this call.
    for (const auto& provider : providers) providersByID.emplace(provider.id, &provider);

    QuotaBillingOverview overview;
    // 3.
    overview.monthlyEquivalentTotal = monthlyEquivalentTotal(preferences);

    // 4. One summary per profile.
    ExpenseBuckets monthBuckets;
    // Shared by all profiles, so converted charges of different subscriptions in the same month or
    // year add up in one bucket.
    ExpenseBuckets yearBuckets;
    // Profile keys are matched exactly against provider identifiers; a profile with no such
    // provider takes its name from the product catalog and its custom name.
    for (const auto& [key, profile] : preferences.providerProfiles) {
        QuotaBillingProviderSummary summary;
        summary.id = key;
        if (const auto found = providersByID.find(key); found != providersByID.end()) {
            summary.displayName = found->second->displayName;
        } else {
            summary.displayName = QuotaProductCatalog::displayName(key, profile.customDisplayName);
        }

        // Each past charge feeds its month and year buckets and the lifetime total, and the
        // current-year total only when it falls in now's calendar year.
        for (const auto& charge : pastCharges(profile, now, calendar)) {
            const double converted = convertedAmount(profile, charge.amount, preferences);
            monthBuckets[monthStart(charge.date, calendar).timeIntervalSinceReferenceDate()] += converted;
            yearBuckets[yearStart(charge.date, calendar).timeIntervalSinceReferenceDate()] += converted;
            if (isSameYear(charge.date, now, calendar)) summary.currentYearTotal += converted;
            summary.lifetimeTotal += converted;
        }

        summary.monthlyEquivalent = convertedMonthlyEquivalent(profile, preferences);
        // Asked also without an amount: the renewal date is worth showing on its own.
        summary.nextChargeDate = nextChargeDate(profile, now, calendar);
        overview.currentYearTotal += summary.currentYearTotal;
        overview.lifetimeTotal += summary.lifetimeTotal;
        overview.providerSummaries.push_back(std::move(summary));
    }

    // 5. Trends.
    overview.monthlyTrend = monthlyTrend(monthBuckets, now, calendar);
    overview.yearlyTrend = yearlyTrend(yearBuckets, now, calendar);

    // 6. Names as the user's locale orders them; equal names keep their visiting order.
    std::stable_sort(overview.providerSummaries.begin(), overview.providerSummaries.end(),
                     [](const QuotaBillingProviderSummary& first, const QuotaBillingProviderSummary& second) {
                         return platform::localizedCompare(first.displayName, second.displayName) < 0;
                     });
    return overview;
}

double QuotaBillingEngine::monthlyEquivalentTotal(const QuotaUserPreferences& preferences) {
    // Every profile counts, whether or not its provider is shown.
    double total = 0;
    for (const auto& [key, profile] : preferences.providerProfiles) {
        total += convertedMonthlyEquivalent(profile, preferences);
    }
    return total;
}

std::vector<QuotaExpensePoint> QuotaBillingEngine::monthlyTrend(const ExpenseBuckets& monthBuckets, Date now,
                                                                const Calendar& calendar) {
    std::vector<QuotaExpensePoint> points;
    // Offsets −11 through 0 give twelve months, oldest first, ending with now's month; a month the
    // calendar cannot reach is dropped, so the list can be shorter. Each point finds its bucket
    // through the same monthStart, so a month without charges shows 0.
    for (int offset = -11; offset <= 0; ++offset) {
        const auto moved = calendar.adding(CalendarComponent::month, offset, now);
        if (!moved) continue;
        const Date start = monthStart(*moved, calendar);
        points.push_back({start, bucketAmount(monthBuckets, start), monthLabelFormatter().format(start)});
    }
    return points;
}

std::vector<QuotaExpensePoint> QuotaBillingEngine::yearlyTrend(const ExpenseBuckets& yearBuckets, Date now,
                                                               const Calendar& calendar) {
    std::vector<QuotaExpensePoint> points;
    // Five years, oldest first, ending with now's year, built the same way as the monthly trend.
    for (int offset = -4; offset <= 0; ++offset) {
        const auto moved = calendar.adding(CalendarComponent::year, offset, now);
        if (!moved) continue;
        const Date start = yearStart(*moved, calendar);
        points.push_back({start, bucketAmount(yearBuckets, start), yearLabelFormatter().format(start)});
    }
    return points;
}

const platform::DateFormatter& QuotaBillingEngine::monthLabelFormatter() {
    // Built once and shared; the "MMM" pattern gives the abbreviated month name used as the label.
    static const platform::DateFormatter formatter = platform::DateFormatter::withPattern("MMM");
    return formatter;
}

const platform::DateFormatter& QuotaBillingEngine::yearLabelFormatter() {
    // The "yyyy" pattern labels each point with its year.
    static const platform::DateFormatter formatter = platform::DateFormatter::withPattern("yyyy");
    return formatter;
}

// ---- Charge schedule --------------------------------------------------------------------

std::optional<Date> QuotaBillingEngine::clampedDate(const DateComponents& components, const Calendar& calendar) {
    // Without a year the components go to the calendar unchanged. Otherwise the day is clamped to
    // the given month's length (January when no month is set), and a day below 1 becomes 1: day 31
    // in April becomes 30, day 29 of February in a non-leap year becomes 28.
    if (!components.year) return calendar.date(components);
    const auto firstOfMonth = calendar.date(yearMonthDay(components.year, components.month.value_or(1), 1));
    const Date monthDate = firstOfMonth.value_or(platform::Clock::now());
    int monthLength = calendar.daysInMonth(monthDate);
    // A calendar reporting no valid month length is treated as a 28-day month.
    if (monthLength < 1) monthLength = 28;
    DateComponents clamped = components;
    clamped.day = std::clamp(components.day.value_or(1), 1, monthLength);
    return calendar.date(clamped);
}

// Only the anchor's day of month is kept. This month's clamped charge is the answer when it falls
// today or later; comparing with the start of today rather than now keeps a charge due earlier
// today, as dates built from year, month and day fall at midnight. Otherwise the same day of the
// following month. Anchor day 31 with now on the 15th of April gives April 30.
std::optional<Date> QuotaBillingEngine::nextMonthlyChargeDate(Date anchor, Date now, const Calendar& calendar) {
    const auto chargeDay = calendar.components(anchor).day;
    const auto today = calendar.components(now);
    const auto candidate = clampedDate(yearMonthDay(today.year, today.month, chargeDay), calendar);
    if (candidate && !(*candidate < calendar.startOfDay(now))) return candidate;
    const Date following = calendar.adding(CalendarComponent::month, 1, now).value_or(now);
    const auto next = calendar.components(following);
    return clampedDate(yearMonthDay(next.year, next.month, chargeDay), calendar);
}

// The same rule with the anchor's month and day: this year's date when today or later, else next
// year's, so a 29 February anchor clamps to the 28th in non-leap years. No date when the current
// year is unreadable or is the int maximum, since adding one would overflow.
std::optional<Date> QuotaBillingEngine::nextYearlyChargeDate(Date anchor, Date now, const Calendar& calendar) {
    const auto anchorFields = calendar.components(anchor);
    const auto today = calendar.components(now);
    const auto candidate = clampedDate(yearMonthDay(today.year, anchorFields.month, anchorFields.day), calendar);
    if (candidate && !(*candidate < calendar.startOfDay(now))) return candidate;
    std::optional<int> nextYear;
    if (today.year && *today.year < std::numeric_limits<int>::max()) nextYear = *today.year + 1;
    if (!nextYear) return std::nullopt;
    return clampedDate(yearMonthDay(nextYear, anchorFields.month, anchorFields.day), calendar);
}

std::optional<Date> QuotaBillingEngine::nextChargeDate(const ProviderSubscriptionProfile& profile, Date now,
                                                       const Calendar& calendar) {
    // Anchor order: the explicit billing anchor, then the start date, then today with the renewal
    // day and month laid over it. Renewal values below 1 are ignored, so a renewal day of 0 keeps
    // today's day.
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
    // Reached only for a cycle value outside the three enumerators.
    return std::nullopt;
}

std::vector<QuotaBillingCharge> QuotaBillingEngine::pastCharges(const ProviderSubscriptionProfile& profile, Date now,
                                                                const Calendar& calendar) {
    std::vector<QuotaBillingCharge> charges;
    // No schedule for a missing, zero, negative or NaN amount (the negated comparison is false for
    // NaN) or for a lifetime cycle.
    if (!profile.billingAmount || !(*profile.billingAmount > 0)) return charges;
    if (profile.billingCycle == QuotaBillingCycle::lifetime) return charges;
    const double amount = *profile.billingAmount;

    // The start prefers startedAt over billingAnchorDate, while the day of month still comes from
    // nextChargeDate's own anchor order.
    Date start = profile.startedAt.value_or(profile.billingAnchorDate.value_or(now));
    // A start far in the past (or not finite) would walk thousands of steps per render.
    const auto horizon = calendar.adding(CalendarComponent::year, -pastChargeHorizonYears, now);
    if (!horizon) return charges;
    // Written as a negated >= so a NaN start, which compares false, is also moved to the horizon.
    if (!(start.timeIntervalSinceReferenceDate() >= horizon->timeIntervalSinceReferenceDate())) start = *horizon;

    // The first charge is the next charge as seen from the start; each later one steps a month or
    // a year from the previous charge, and charges dated up to and including now are kept. A
    // monthly profile started on the 15th three months back, with now on the 20th, gives four
    // charges: the 15th of each of the last three months and of this month.
    auto charge = nextChargeDate(profile, start, calendar);
    const auto step = profile.billingCycle == QuotaBillingCycle::yearly ? CalendarComponent::year : CalendarComponent::month;
    while (charge && !(now < *charge)) {
        charges.push_back({*charge, amount});
        charge = calendar.adding(step, 1, *charge);
    }
    return charges;
}

} // namespace brinkvault
