/*
 * Tests ProviderSubscriptionProfile's JSON coding and its derived values through JSONDecoder and
 * JSONEncoder. decodeProfile and encodeSorted wrap the coders so every test decodes and encodes
 * the same way, and withAmount builds an otherwise default profile with only an amount and a
 * cycle. The tests pin down the defaults and their encoded form, and the reading of the monthlyFee
 * key. They also check monthly fees by cycle, which fields make a plan paid or a profile
 * non-empty, full round trips, which malformed inputs fail the whole decode, and the texts of the
 * enums.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "preferences/ProviderSubscriptionProfile.h"

namespace provider_subscription_profile_tests {

using namespace brinkvault;
using platform::DecodingError;

// Decoding failures propagate as DecodingError; nothing is caught here.
ProviderSubscriptionProfile decodeProfile(std::string_view json) {
    return platform::JSONDecoder().decode<ProviderSubscriptionProfile>(json);
}

// Sorted keys make the output independent of declaration order, so two encodings compare by
// content alone.
std::string encodeSorted(const ProviderSubscriptionProfile& profile) {
    platform::JSONEncoder encoder;
    encoder.sortedKeys = true;
    return encoder.encodeToString(profile);
}

ProviderSubscriptionProfile withAmount(std::optional<double> amount, QuotaBillingCycle cycle) {
    ProviderSubscriptionProfile profile;
    profile.billingAmount = amount;
    profile.billingCycle = cycle;
    return profile;
}

// An empty object decodes to the default profile. Unset optionals are left out of the output,
// leaving seven keys. Without sorting, those keys come out in declaration order.
TEST(ProviderSubscriptionProfileTests, EmptyObjectIsTheDefaultProfileAndEncodesSevenKeys) {
    const auto profile = decodeProfile("{}");
    EXPECT_EQ(encodeSorted(profile), encodeSorted(ProviderSubscriptionProfile{}));
    EXPECT_EQ(encodeSorted(profile),
              R"({"accountLevel":"","billingCycle":"monthly","currencyCode":"USD","customDisplayName":"",)"
              R"("customIcon":{"kind":"automatic","value":""},"renewalReminderDays":3,"renewalReminderEnabled":true})");
    // Declaration order when keys are not sorted.
    EXPECT_EQ(platform::JSONEncoder().encodeToString(profile),
              R"({"customDisplayName":"","accountLevel":"","billingCycle":"monthly","currencyCode":"USD",)"
              R"("renewalReminderDays":3,"renewalReminderEnabled":true,"customIcon":{"kind":"automatic","value":""}})");
    EXPECT_TRUE(profile.isEmpty());
    EXPECT_FALSE(profile.isPaidPlan());
}

// monthlyFee fills in only for a missing or null billingAmount. With 20 and 30, billingAmount wins
// and gives 30; with billingAmount null, 20 comes through; a null monthlyFee leaves no amount. The
// cycle stays monthly, and encoding writes billingAmount only when it is set and never writes
// monthlyFee.
TEST(ProviderSubscriptionProfileTests, LegacyMonthlyFeeIsReadButNeverWritten) {
    struct Case {
        const char* json;
        std::optional<double> amount;
    };
    const Case cases[] = {
        {R"({"monthlyFee":20})", 20},
        {R"({"monthlyFee":20,"billingAmount":30})", 30},
        {R"({"monthlyFee":20,"billingAmount":null})", 20},
        {R"({"monthlyFee":null})", std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto profile = decodeProfile(testCase.json);
        EXPECT_EQ(profile.billingAmount, testCase.amount) << testCase.json;
        EXPECT_EQ(profile.billingCycle, QuotaBillingCycle::monthly);
        const std::string encoded = encodeSorted(profile);
        EXPECT_EQ(encoded.find("monthlyFee"), std::string::npos) << encoded;
        EXPECT_EQ(encoded.find("billingAmount") != std::string::npos, testCase.amount.has_value()) << encoded;
    }
}

// Yearly amounts are divided by 12 (120 gives 10, -12 gives -1) and monthly ones pass through
// unchanged. Lifetime or a missing amount gives none. monthlyFee and monthlyEquivalentFee agree in
// every case.
TEST(ProviderSubscriptionProfileTests, MonthlyFeeByCycle) {
    struct Case {
        std::optional<double> amount;
        QuotaBillingCycle cycle;
        std::optional<double> monthly;
    };
    const Case cases[] = {
        {120, QuotaBillingCycle::yearly, 10},
        {20, QuotaBillingCycle::monthly, 20},
        {300, QuotaBillingCycle::lifetime, std::nullopt},
        {std::nullopt, QuotaBillingCycle::monthly, std::nullopt},
        {std::nullopt, QuotaBillingCycle::yearly, std::nullopt},
        {-12, QuotaBillingCycle::yearly, -1},
        {0, QuotaBillingCycle::monthly, 0},
    };
    for (const auto& testCase : cases) {
        const auto profile = withAmount(testCase.amount, testCase.cycle);
        EXPECT_EQ(profile.monthlyFee(), testCase.monthly) << toString(testCase.cycle);
        EXPECT_EQ(profile.monthlyEquivalentFee(), testCase.monthly);
    }
}

// Paid means an amount above zero, whatever the cycle, or an account level that is not blank. 0
// with "  " and -5 with a newline are unpaid, while no amount with " Max " is paid.
TEST(ProviderSubscriptionProfileTests, PaidPlanIsAPositiveAmountOrAPlanName) {
    struct Case {
        std::optional<double> amount;
        QuotaBillingCycle cycle;
        std::string accountLevel;
        bool paid;
    };
    const Case cases[] = {
        {300, QuotaBillingCycle::lifetime, "", true},
        {0.01, QuotaBillingCycle::monthly, "", true},
        {0, QuotaBillingCycle::monthly, "  ", false},
        {-5, QuotaBillingCycle::monthly, "\n", false},
        {0, QuotaBillingCycle::monthly, "Pro", true},
        {std::nullopt, QuotaBillingCycle::yearly, " Max ", true},
        {std::nullopt, QuotaBillingCycle::monthly, "", false},
    };
    for (const auto& testCase : cases) {
        auto profile = withAmount(testCase.amount, testCase.cycle);
        profile.accountLevel = testCase.accountLevel;
        // value_or(-99) only labels a missing amount in the failure message.
        EXPECT_EQ(profile.isPaidPlan(), testCase.paid) << testCase.amount.value_or(-99) << " '" << testCase.accountLevel
                                                       << "'";
    }
}

// Currency, exchange rate, reminder settings, cycle, blank names, blank emoji icons and automatic
// icons with a value leave the profile empty. A name, a plan, any set amount or balance (even 0),
// an anchor date, a renewal day or month, a start date, or a non-blank emoji or built-in icon
// makes it non-empty.
TEST(ProviderSubscriptionProfileTests, IsEmptyIgnoresCurrencyCycleRateAndReminder) {
    using Change = void (*)(ProviderSubscriptionProfile&);
    struct Case {
        const char* what;
        Change change;
        bool empty;
    };
    const Case cases[] = {
        {"default", [](ProviderSubscriptionProfile&) {}, true},
        {"currency", [](ProviderSubscriptionProfile& p) { p.currencyCode = "EUR"; }, true},
        {"rate", [](ProviderSubscriptionProfile& p) { p.exchangeRateToUSD = 1.1; }, true},
        {"reminder days", [](ProviderSubscriptionProfile& p) { p.renewalReminderDays = 10; }, true},
        {"reminder off", [](ProviderSubscriptionProfile& p) { p.renewalReminderEnabled = false; }, true},
        {"yearly", [](ProviderSubscriptionProfile& p) { p.billingCycle = QuotaBillingCycle::yearly; }, true},
        {"blank name", [](ProviderSubscriptionProfile& p) { p.customDisplayName = " \t"; }, true},
        {"blank emoji icon", [](ProviderSubscriptionProfile& p) { p.customIcon = {QuotaCustomIconKind::emoji, " "}; }, true},
        {"automatic icon with a value",
         [](ProviderSubscriptionProfile& p) { p.customIcon = {QuotaCustomIconKind::automatic, "star"}; }, true},
        {"name", [](ProviderSubscriptionProfile& p) { p.customDisplayName = "Mine"; }, false},
        {"plan", [](ProviderSubscriptionProfile& p) { p.accountLevel = "Pro"; }, false},
        {"zero amount", [](ProviderSubscriptionProfile& p) { p.billingAmount = 0; }, false},
        {"balance", [](ProviderSubscriptionProfile& p) { p.accountBalance = 0; }, false},
        {"anchor", [](ProviderSubscriptionProfile& p) { p.billingAnchorDate = platform::Date(0); }, false},
        {"renewal day", [](ProviderSubscriptionProfile& p) { p.renewalDay = 1; }, false},
        {"renewal month", [](ProviderSubscriptionProfile& p) { p.renewalMonth = 1; }, false},
        {"started", [](ProviderSubscriptionProfile& p) { p.startedAt = platform::Date(0); }, false},
        {"emoji icon", [](ProviderSubscriptionProfile& p) { p.customIcon = {QuotaCustomIconKind::emoji, "🚀"}; }, false},
        {"built-in icon", [](ProviderSubscriptionProfile& p) { p.customIcon = {QuotaCustomIconKind::builtIn, "bolt"}; },
         false},
    };
    for (const auto& testCase : cases) {
        ProviderSubscriptionProfile profile;
        testCase.change(profile);
        EXPECT_EQ(profile.isEmpty(), testCase.empty) << testCase.what;
    }
}

// Every field is set. The encoded form keeps declaration order, the fractional anchor date as
// 700000000.25 and the currency code as given. Decoding and encoding it again gives identical
// text.
TEST(ProviderSubscriptionProfileTests, FullProfileRoundTrips) {
    const ProviderSubscriptionProfile profile("Claude", "Max", 200, QuotaBillingCycle::yearly, "eur", 1.08, 12.5,
                                              platform::Date(700000000.25), 15, 3, 7, false, platform::Date(650000000),
                                              QuotaCustomIcon{QuotaCustomIconKind::imageData, "iVBORw0KGgo="});
    const std::string encoded = platform::JSONEncoder().encodeToString(profile);
    EXPECT_EQ(encoded, R"({"customDisplayName":"Claude","accountLevel":"Max","billingAmount":200,)"
                       R"("billingCycle":"yearly","currencyCode":"eur","exchangeRateToUSD":1.08,"accountBalance":12.5,)"
                       R"("billingAnchorDate":700000000.25,"renewalDay":15,"renewalMonth":3,"renewalReminderDays":7,)"
                       R"("renewalReminderEnabled":false,"startedAt":650000000,)"
                       R"("customIcon":{"kind":"imageData","value":"iVBORw0KGgo="}})");
    EXPECT_EQ(platform::JSONEncoder().encodeToString(decodeProfile(encoded)), encoded);
}

TEST(ProviderSubscriptionProfileTests, MalformedValuesFailTheWholeProfile) {
    // Each of these throws rather than yielding a partial profile: a wrong-case or unknown cycle,
    // a number given as text or text given as a number, a fractional renewal day, 1 for a Boolean,
    // an icon without kind or value, an unknown icon kind, and a bare string as icon.
    const char* failures[] = {
        R"({"billingCycle":"Monthly"})",
        R"({"billingCycle":"weekly"})",
        R"({"billingAmount":"20"})",
        R"({"monthlyFee":"20"})",
        R"({"renewalDay":1.5})",
        R"({"renewalReminderEnabled":1})",
        R"({"currencyCode":7})",
        R"({"customIcon":{"kind":"emoji"}})",
        R"({"customIcon":{"value":"x"}})",
        R"({"customIcon":{"kind":"sticker","value":"x"}})",
        R"({"customIcon":"automatic"})",
    };
    for (const char* json : failures) {
        EXPECT_THROW(decodeProfile(json), DecodingError) << json;
    }
    // Nulls count as missing and unknown keys are ignored.
    const auto profile = decodeProfile(R"({"currencyCode":null,"customIcon":null,"renewalReminderDays":null,"x":1})");
    EXPECT_EQ(profile.currencyCode, "USD");
    EXPECT_EQ(profile.renewalReminderDays, 3);
    EXPECT_EQ(profile.customIcon, QuotaCustomIcon{});
    // The currency code is taken as stored.
    EXPECT_EQ(decodeProfile(R"({"currencyCode":" eur "})").currencyCode, " eur ");
}

// providerCycles is allCases without lifetime. Every cycle survives toString followed by
// fromString, and fromString is case-sensitive, so builtin is refused. Icon equality compares the
// kind as well as the value.
TEST(ProviderSubscriptionProfileTests, BillingCycleAndIconKindTexts) {
    EXPECT_EQ(allCases<QuotaBillingCycle>(),
              (std::array{QuotaBillingCycle::monthly, QuotaBillingCycle::yearly, QuotaBillingCycle::lifetime}));
    EXPECT_EQ(providerCycles, (std::array{QuotaBillingCycle::monthly, QuotaBillingCycle::yearly}));
    EXPECT_EQ(allCases<QuotaCustomIconKind>(), (std::array{QuotaCustomIconKind::automatic, QuotaCustomIconKind::builtIn,
                                                           QuotaCustomIconKind::emoji, QuotaCustomIconKind::imageData}));
    for (const auto cycle : allCases<QuotaBillingCycle>()) {
        // fromString's true result is what shows parsed was set; the initial zero value alone
        // proves nothing.
        QuotaBillingCycle parsed{};
        EXPECT_TRUE(fromString(toString(cycle), parsed));
        EXPECT_EQ(parsed, cycle);
    }
    QuotaCustomIconKind kind{};
    EXPECT_TRUE(fromString("builtIn", kind));
    EXPECT_EQ(kind, QuotaCustomIconKind::builtIn);
    EXPECT_FALSE(fromString("builtin", kind));
    EXPECT_EQ(QuotaCustomIcon({QuotaCustomIconKind::emoji, "a"}), QuotaCustomIcon({QuotaCustomIconKind::emoji, "a"}));
    EXPECT_NE(QuotaCustomIcon({QuotaCustomIconKind::emoji, "a"}), QuotaCustomIcon({QuotaCustomIconKind::builtIn, "a"}));
}

}  // namespace provider_subscription_profile_tests
