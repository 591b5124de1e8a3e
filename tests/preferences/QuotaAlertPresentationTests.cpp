/*
 * Checks the text that the quota-alert presentation helpers produce: surface names in each
 * language, the ordered list of threshold presets, and how a preset's id and equality follow from
 * its title and thresholds. The system-language cases install a scoped locale override, so the
 * helpers read a controlled list of preferred languages instead of the machine's own. English and
 * Simplified Chinese are compared side by side, and the expected tables also fix the order in
 * which presets are returned.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Locale.h"
#include "preferences/QuotaAlertPresentation.h"

namespace quota_alert_presentation_tests {

using namespace brinkvault;

// Builds an override that sets only the preferred-language list; every other field keeps its
// default value.
platform::LocaleOverride preferring(std::vector<std::string> languages) {
    platform::LocaleOverride values;
    values.preferredLanguages = std::move(languages);
    return values;
}

// Only the desktop and webhook surfaces change between languages; the two device surfaces read the
// same in both.
TEST(QuotaAlertPresentationTests, SurfaceNamesFollowTheLanguage) {
    struct Case {
        QuotaAlertSurface surface;
        std::string english;
        std::string chinese;
    };
    const Case cases[] = {
        {QuotaAlertSurface::macOS, "Mac App", "Mac 端"},
        {QuotaAlertSurface::iOS, "iPhone / iPad", "iPhone / iPad"},
        {QuotaAlertSurface::watchOS, "Apple Watch", "Apple Watch"},
        {QuotaAlertSurface::webhook, "Webhook Push", "Webhook 推送"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(QuotaAlertPresentation::surfaceDisplayName(testCase.surface, QuotaLanguagePreference::english),
                  testCase.english);
        EXPECT_EQ(QuotaAlertPresentation::surfaceDisplayName(testCase.surface,
                                                             QuotaLanguagePreference::chineseSimplified),
                  testCase.chinese);
    }
}

// Only the first preferred language decides: "zh-Hant-TW" first gives the Chinese texts even
// though it names another script, "en-GB" first wins over a later "zh-Hans", and an empty list
// falls back to English.
TEST(QuotaAlertPresentationTests, SystemLanguageDecidesTheOffTitle) {
    struct Case {
        std::vector<std::string> preferred;
        std::string off;
        std::string mac;
    };
    const Case cases[] = {
        {{"zh-Hant-TW", "en"}, "关闭", "Mac 端"},
        {{"en-GB", "zh-Hans"}, "Off", "Mac App"},
        {{}, "Off", "Mac App"},
    };
    for (const auto& testCase : cases) {
        // The override ends with each loop iteration, so one case's languages never leak into the
        // next.
        const platform::ScopedLocaleOverride locale(preferring(testCase.preferred));
        const auto presets = QuotaAlertPresentation::thresholdPresets(QuotaLanguagePreference::system);
        // ASSERT rather than EXPECT, so front() is never called on an empty vector.
        ASSERT_FALSE(presets.empty());
        EXPECT_EQ(presets.front().title, testCase.off);
        EXPECT_EQ(QuotaAlertPresentation::surfaceDisplayName(QuotaAlertSurface::macOS, QuotaLanguagePreference::system),
                  testCase.mac);
    }
}

// Ids join the thresholds with "-" and use "off" when there are none; titles join the percentages
// with " / ". The Chinese list differs only in the title of the first preset.
TEST(QuotaAlertPresentationTests, ThresholdPresetsInOrder) {
    struct Expected {
        std::string id;
        std::string title;
        std::vector<std::int64_t> thresholds;
    };
    const Expected expected[] = {
        {"off", "Off", {}},
        {"75", "75%", {75}},
        {"90", "90%", {90}},
        {"95", "95%", {95}},
        {"75-90", "75% / 90%", {75, 90}},
        {"90-100", "90% / 100%", {90, 100}},
        {"75-90-100", "75% / 90% / 100%", {75, 90, 100}},
    };
    const auto englishPresets = QuotaAlertPresentation::thresholdPresets(QuotaLanguagePreference::english);
    const auto chinesePresets = QuotaAlertPresentation::thresholdPresets(QuotaLanguagePreference::chineseSimplified);
    ASSERT_EQ(englishPresets.size(), std::size(expected));
    ASSERT_EQ(chinesePresets.size(), std::size(expected));
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        EXPECT_EQ(englishPresets[index].id, expected[index].id);
        EXPECT_EQ(englishPresets[index].title, expected[index].title);
        EXPECT_EQ(englishPresets[index].thresholds, expected[index].thresholds);
        // Index 0 is the empty-threshold preset, the only one whose Chinese title is translated.
        EXPECT_EQ(chinesePresets[index].title, index == 0 ? "关闭" : expected[index].title);
    }
}

// The id comes from the thresholds alone, joined in the order given, with "off" for an empty list.
// Equality compares both the title and the threshold sequence, order included.
TEST(QuotaAlertPresentationTests, PresetIdentityAndEquality) {
    EXPECT_EQ(QuotaThresholdPreset("None", {}).id, "off");
    EXPECT_EQ(QuotaThresholdPreset("x", {100, 75}).id, "100-75"); // the given order, not sorted
    EXPECT_EQ(QuotaThresholdPreset("x", {-5, 0}).id, "-5-0");
    EXPECT_NE(QuotaThresholdPreset("90%", {90}), QuotaThresholdPreset("Ninety", {90}));
    EXPECT_EQ(QuotaThresholdPreset("90%", {90}), QuotaThresholdPreset("90%", {90}));
    EXPECT_NE(QuotaThresholdPreset("a", {75, 90}), QuotaThresholdPreset("a", {90, 75}));
}

}  // namespace quota_alert_presentation_tests
