/*
 * Supplies display texts for alert surfaces and the fixed list of threshold presets, choosing
 * between the English and Chinese texts through QuotaExperience::localized.
 */
#include "preferences/QuotaAlertPresentation.h"

#include "core/QuotaExperience.h"

namespace brinkvault {

std::string QuotaAlertPresentation::surfaceDisplayName(QuotaAlertSurface surface, QuotaLanguagePreference language) {
    switch (surface) {
    case QuotaAlertSurface::macOS: return QuotaExperience::localized("Mac App", "Mac 端", language);
    // The device names are the same in both languages, so they are not localized.
    case QuotaAlertSurface::iOS: return "iPhone / iPad";
    case QuotaAlertSurface::watchOS: return "Apple Watch";
    case QuotaAlertSurface::webhook: return QuotaExperience::localized("Webhook Push", "Webhook 推送", language);
    }
    // Reached only for a value outside the four enumerators; it yields an empty string.
    return {};
}

// Off carries an empty threshold list; each other title spells out its own percentages.
std::vector<QuotaThresholdPreset> QuotaAlertPresentation::thresholdPresets(QuotaLanguagePreference language) {
    return {
        QuotaThresholdPreset(QuotaExperience::localized("Off", "关闭", language), {}),
        QuotaThresholdPreset("75%", {75}),
        QuotaThresholdPreset("90%", {90}),
        QuotaThresholdPreset("95%", {95}),
        QuotaThresholdPreset("75% / 90%", {75, 90}),
        QuotaThresholdPreset("90% / 100%", {90, 100}),
        QuotaThresholdPreset("75% / 90% / 100%", {75, 90, 100}),
    };
}

} // namespace brinkvault
