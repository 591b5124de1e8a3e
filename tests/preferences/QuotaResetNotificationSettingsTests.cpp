/*
 * Checks the reset-notification settings: their JSON defaults and key order, per-surface
 * thresholds, per-provider enabling, window selections, strict decoding and the alert surface
 * names. Thresholds and window selections are normalised when set and when read, but decoding
 * keeps the stored values raw. A surface or provider with no stored entry reads its default. The
 * helpers below decode and encode through the platform JSON coder.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "preferences/QuotaResetNotificationSettings.h"

namespace quota_reset_notification_settings_tests {

using namespace brinkvault;
using platform::DecodingError;
using Thresholds = std::vector<std::int64_t>;
using IDs = std::vector<std::string>;

// Throws `DecodingError` on a wrongly typed value, as `WrongTypesFailTheGroup` relies on.
QuotaResetNotificationSettings decodeSettings(std::string_view json) {
    return platform::JSONDecoder().decode<QuotaResetNotificationSettings>(json);
}

std::string encode(const QuotaResetNotificationSettings& settings) {
    return platform::JSONEncoder().encodeToString(settings);
}

// A billing amount makes the profile count as a paid plan for `isEnabledFor`. A default profile is
// not paid.
ProviderSubscriptionProfile paidProfile() {
    ProviderSubscriptionProfile profile;
    profile.billingAmount = 20;
    return profile;
}

// The expected text is compact and lists the eleven keys in a fixed order, so the encoder's key
// order is part of what is checked. Empty maps encode as `{}`.
TEST(QuotaResetNotificationSettingsTests, EmptyObjectIsTheDefaultAndEncodesElevenKeys) {
    const auto settings = decodeSettings("{}");
    const std::string expected =
        R"({"isEnabled":true,"playSound":true,"soundName":"default","thresholdAlertsEnabled":true,)"
        R"("imminentResetEnabled":false,"resetCompleteEnabled":false,"providerRecoveryEnabled":true,)"
        R"("providerOverrides":{},"providerWindowSelections":{},"surfaceThresholds":{},"priorityThresholds":{}})";
    EXPECT_EQ(encode(settings), expected);
    EXPECT_EQ(encode(QuotaResetNotificationSettings::defaultValue()), expected);
    // Nulls take the defaults too.
    EXPECT_EQ(encode(decodeSettings(R"({"isEnabled":null,"surfaceThresholds":null})")), expected);
}

TEST(QuotaResetNotificationSettingsTests, SurfaceThresholds) {
    struct Case {
        const char* what;
        Thresholds set;
        bool stored;
        Thresholds reads;
        std::string text;
    };
    // Traced cases. {95,90,90,0,150} drops 0 and 150, removes the duplicate and sorts, giving
    // {90,95}; that differs from the default, so it is stored. {90,0,101,90} cleans to {90}, which
    // equals the default, so the key is removed rather than stored. An empty list is stored as an
    // explicit "off", which differs from an absent key that reads the default.
    const Case cases[] = {
        {"normalised", {95, 90, 90, 0, 150}, true, {90, 95}, "90, 95"},
        {"surface default", {90}, false, {90}, "90"},
        {"default after cleaning", {90, 0, 101, 90}, false, {90}, "90"},
        {"empty switches alerts off", {}, true, {}, "off"},
        {"nothing in range", {0, -5, 150}, true, {}, "off"},
        {"bounds", {100, 1}, true, {1, 100}, "1, 100"},
        {"three", {95, 80, 90}, true, {80, 90, 95}, "80, 90, 95"},
    };
    for (const auto& testCase : cases) {
        QuotaResetNotificationSettings settings;
        // Each case starts from a stored non-default entry, which shows that a set equal to the
        // default removes it.
        settings.setThresholds({75}, QuotaAlertSurface::macOS); // something to replace or remove
        settings.setThresholds(testCase.set, QuotaAlertSurface::macOS);
        // Entries are keyed by the surface's string name.
        EXPECT_EQ(settings.surfaceThresholds.contains("macOS"), testCase.stored) << testCase.what;
        if (testCase.stored) {
            EXPECT_EQ(settings.surfaceThresholds.at("macOS"), testCase.reads) << testCase.what;
        }
        EXPECT_EQ(settings.thresholds(QuotaAlertSurface::macOS), testCase.reads) << testCase.what;
        // The text joins values with ", " and reads "off" when the list is empty.
        EXPECT_EQ(settings.thresholdText(QuotaAlertSurface::macOS), testCase.text) << testCase.what;
        // Other surfaces keep their default.
        EXPECT_EQ(settings.thresholds(QuotaAlertSurface::webhook), Thresholds{90});
    }
}

TEST(QuotaResetNotificationSettingsTests, StoredThresholdsAreNormalisedOnReadNotOnDecode) {
    // iOS [150,0] has no value in 1–100, so it reads as off. A stored key with nothing valid does
    // not fall back to the default.
    const auto settings =
        decodeSettings(R"({"surfaceThresholds":{"iOS":[150,0],"watchOS":[95,80,95],"Phone":[10]}})");
    EXPECT_EQ(settings.surfaceThresholds.at("iOS"), (Thresholds{150, 0})); // kept as stored
    EXPECT_EQ(settings.thresholds(QuotaAlertSurface::iOS), Thresholds{});  // off, not the default
    EXPECT_EQ(settings.thresholdText(QuotaAlertSurface::iOS), "off");
    // The watchOS entry [95,80,95] reads as {80,95}.
    EXPECT_EQ(settings.thresholds(QuotaAlertSurface::watchOS), (Thresholds{80, 95}));
    EXPECT_EQ(settings.thresholds(QuotaAlertSurface::macOS), Thresholds{90});
    // "Phone" is no surface name, so the entry is kept but no surface reads it.
    EXPECT_TRUE(settings.surfaceThresholds.contains("Phone")); // unknown surfaces are kept, never read
    // The raw stored values survive a second encode and decode unchanged.
    EXPECT_EQ(encode(decodeSettings(encode(settings))), encode(settings));
}

// With the master switch off, a provider is always disabled. Otherwise an override decides when
// one is present, and without one the plan decides: paid is on, free is off.
TEST(QuotaResetNotificationSettingsTests, ProviderEnabledFollowsMasterOverrideAndPlan) {
    struct Case {
        bool master;
        std::optional<bool> override;
        bool paid;
        bool enabled;
    };
    const Case cases[] = {
        {false, true, true, false},
        {true, false, true, false},
        {true, true, false, true},
        {false, false, true, false},
        {true, std::nullopt, true, true},
        {true, std::nullopt, false, false},
        {false, std::nullopt, true, false},
    };
    for (const auto& testCase : cases) {
        QuotaResetNotificationSettings settings;
        settings.isEnabled = testCase.master;
        if (testCase.override) settings.providerOverrides["claude"] = *testCase.override;
        // This key differs only by case and a trailing space, and it holds the opposite value. If
        // the lookup trimmed or case-folded keys, the expected result would flip.
        settings.providerOverrides["Claude "] = !testCase.override.value_or(true); // never matches: exact key
        const auto profile = testCase.paid ? paidProfile() : ProviderSubscriptionProfile{};
        EXPECT_EQ(settings.isEnabledFor("claude", profile), testCase.enabled)
            << testCase.master << " " << testCase.override.value_or(-1) << " " << testCase.paid;
    }
}

TEST(QuotaResetNotificationSettingsTests, WindowSelections) {
    QuotaResetNotificationSettings settings;
    // The stored selection is trimmed, stripped of blanks, deduplicated and sorted. A provider
    // with no selection, like "claude" here, enables every window.
    settings.setSelectedWindowIDs({" b", "a", "a", " "}, "codex");
    EXPECT_EQ(settings.providerWindowSelections.at("codex"), (IDs{"a", "b"}));
    EXPECT_EQ(settings.selectedWindowIDs("codex"), (IDs{"a", "b"}));
    EXPECT_TRUE(settings.isWindowEnabled("a", "codex"));
    EXPECT_FALSE(settings.isWindowEnabled("c", "codex"));
    EXPECT_FALSE(settings.isWindowEnabled(" a", "codex")); // the asked identifier is not trimmed
    EXPECT_TRUE(settings.isWindowEnabled("anything", "claude"));

    // Input that is all blank removes the entry, so every window is enabled again.
    settings.setSelectedWindowIDs({" ", "\n"}, "codex");
    EXPECT_FALSE(settings.providerWindowSelections.contains("codex"));
    EXPECT_TRUE(settings.isWindowEnabled("c", "codex"));

    // A decoded selection is normalised on read; a blank-only one selects nothing.
    const auto decoded = decodeSettings(R"({"providerWindowSelections":{"p":[" z ","y","z"],"q":["  "]}})");
    // Decoding keeps " z " raw, and `selectedWindowIDs` normalises it on read. For "q", the
    // blank-only list reads as empty, which counts as no selection, so any window is enabled.
    EXPECT_EQ(decoded.providerWindowSelections.at("p"), (IDs{" z ", "y", "z"}));
    EXPECT_EQ(decoded.selectedWindowIDs("p"), (IDs{"y", "z"}));
    EXPECT_TRUE(decoded.isWindowEnabled("x", "q"));
}

TEST(QuotaResetNotificationSettingsTests, Normalisations) {
    // The valid range is 1 to 100 inclusive. For example, 0, 101 and -1 are dropped, and the two
    // 50s become one.
    EXPECT_EQ(QuotaResetNotificationSettings::normalizedThresholds({100, 1, 0, 101, -1, 50, 50}),
              (Thresholds{1, 50, 100}));
    // Unicode whitespace such as the no-break space and the line separator is trimmed. Sorting is
    // bytewise and keeps case, so "B" comes before "a" and "b" stays a separate entry.
    EXPECT_EQ(QuotaResetNotificationSettings::normalizedWindowIDs({"b", "\u00A0a\u2028", "B", "", "a"}),
              (IDs{"B", "a", "b"}));
}

TEST(QuotaResetNotificationSettingsTests, DefaultPriorityThresholds) {
    const auto& levels = QuotaResetNotificationSettings::defaultPriorityThresholds();
    // Priority levels are keyed by the strings "0" to "4", and level "4" has no thresholds. These
    // defaults are not copied into `defaultValue()`.
    const std::map<std::string, Thresholds> expected{
        {"0", {80, 90, 95}}, {"1", {85, 95}}, {"2", {90, 95}}, {"3", {95}}, {"4", {}},
    };
    EXPECT_EQ(levels, expected);
    EXPECT_TRUE(QuotaResetNotificationSettings::defaultValue().priorityThresholds.empty());
}

// A wrongly typed value anywhere, even nested inside a map or array, fails the whole decode. Only
// nulls fall back to defaults.
TEST(QuotaResetNotificationSettingsTests, WrongTypesFailTheGroup) {
    const char* failures[] = {
        R"({"surfaceThresholds":{"macOS":["90"]}})",
        R"({"surfaceThresholds":{"macOS":[90.5]}})",
        R"({"providerOverrides":{"claude":"yes"}})",
        R"({"providerWindowSelections":{"claude":"a"}})",
        R"({"soundName":false})",
        R"({"isEnabled":"true"})",
        R"({"priorityThresholds":[]})",
    };
    for (const char* json : failures) {
        EXPECT_THROW(decodeSettings(json), DecodingError) << json;
    }
}

TEST(QuotaResetNotificationSettingsTests, AlertSurfaceTexts) {
    // The order of `allCases` is checked as well as its contents.
    EXPECT_EQ(allCases<QuotaAlertSurface>(), (std::array{QuotaAlertSurface::macOS, QuotaAlertSurface::iOS,
                                                         QuotaAlertSurface::watchOS, QuotaAlertSurface::webhook}));
    for (const auto surface : allCases<QuotaAlertSurface>()) {
        EXPECT_EQ(defaultThresholds(surface), Thresholds{90});
        QuotaAlertSurface parsed{};
        EXPECT_TRUE(fromString(toString(surface), parsed));
        EXPECT_EQ(parsed, surface);
    }
    QuotaAlertSurface parsed{};
    // Parsing a surface name is case-sensitive, so "macos" and "IOS" are rejected.
    EXPECT_FALSE(fromString("macos", parsed));
    EXPECT_FALSE(fromString("IOS", parsed));
}

}  // namespace quota_reset_notification_settings_tests
