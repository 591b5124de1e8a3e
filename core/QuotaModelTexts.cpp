/*
 * Builds display texts from the fields of a window or provider. widgetLabel and localizedLabel
 * both give a non-empty model slug first, then branch on the window's semantic, and localizedLabel
 * hands generic windows to genericLocalizedLabel. The two provider texts try the credits text from
 * QuotaFormatting, then the model name, then a fixed bilingual fallback. Each bilingual pair is
 * picked by QuotaExperience::localized with the caller's language, except in the one-argument
 * status text, which always passes chineseSimplified.
 */
#include "core/QuotaModelTexts.h"

#include "core/QuotaExperience.h"
#include "core/QuotaFormatting.h"
#include "platform/Text.h"

namespace brinkvault {

namespace {

// An absent slug and an empty slug both count as none, but a slug of only spaces counts as a slug
// and is shown as it is.
bool hasModelSlug(const QuotaWindow& window) { return window.modelSlug && !window.modelSlug->empty(); }

} // namespace

std::string widgetLabel(const QuotaWindow& window) {
    if (hasModelSlug(window)) return *window.modelSlug;
    switch (window.semantic) {
    case QuotaWindowSemantic::usageCategory:
    case QuotaWindowSemantic::perModel:
    case QuotaWindowSemantic::creditsBalance:
        return window.label;
    default:
        break;
    }
    // A length of "-" is treated as unusable. Rolling and fixed windows then fall through to the
    // trimmed label, and a window whose label trims to empty still gets the length, "-" included.
    const std::string length = QuotaFormatting::windowLabel(window.windowMinutes);
    if ((window.semantic == QuotaWindowSemantic::rollingSession || window.semantic == QuotaWindowSemantic::fixedCycle) &&
        length != "-") {
        return length;
    }
    std::string trimmedLabel = platform::trimmed(window.label);
    if (!trimmedLabel.empty()) return trimmedLabel;
    return length;
}

// Unlike widgetLabel, the rolling and fixed cases always join a prefix and the length, even when
// the length is "-". The trailing return answers a semantic that none of these cases names.
std::string localizedLabel(const QuotaWindow& window, QuotaLanguagePreference language) {
    if (hasModelSlug(window)) return *window.modelSlug;
    switch (window.semantic) {
    case QuotaWindowSemantic::rollingSession:
        return QuotaExperience::localized("Session ", "会话 ", language) +
               QuotaFormatting::windowLabel(window.windowMinutes);
    case QuotaWindowSemantic::fixedCycle:
        return QuotaExperience::localized("Cycle ", "周期 ", language) +
               QuotaFormatting::windowLabel(window.windowMinutes);
    case QuotaWindowSemantic::usageCategory:
    case QuotaWindowSemantic::perModel:
        return window.label;
    case QuotaWindowSemantic::creditsBalance:
        return QuotaExperience::localized("Credits", "积分", language);
    case QuotaWindowSemantic::generic:
        return genericLocalizedLabel(window, language);
    }
    return window.label;
}

std::string genericLocalizedLabel(const QuotaWindow& window, QuotaLanguagePreference language) {
    const std::string idKey = platform::lowercased(platform::trimmed(window.id));
    const std::string labelKey = platform::lowercased(platform::trimmed(window.label));
    // Id and label are trimmed and lower-cased, so "PRIMARY" and " Primary " match. The Chinese
    // labels match as written, because lower-casing leaves those characters unchanged.
    if (idKey == "primary" || labelKey == "主额度" || labelKey == "primary") {
        return QuotaExperience::localized("Primary", "主额度", language);
    }
    if (idKey == "secondary" || labelKey == "次额度" || labelKey == "secondary") {
        return QuotaExperience::localized("Secondary", "次额度", language);
    }
    // "extra" is only ever a label; as an id it names nothing.
    if (idKey == "tertiary" || labelKey == "附加额度" || labelKey == "extra" || labelKey == "tertiary") {
        return QuotaExperience::localized("Extra", "附加额度", language);
    }
    return window.label;
}

std::string compatibilityStatusText(const ProviderQuota& provider, QuotaLanguagePreference language) {
    // A credits text wins even when the provider also has a model name.
    if (auto credits = QuotaFormatting::credits(provider.creditsRemaining, language)) return *credits;
    // A name of only white space falls through to the fallback note. A non-blank name is returned
    // untrimmed here, unlike in watchCompactSubtitle.
    if (provider.modelDisplayName && !platform::isBlank(*provider.modelDisplayName)) {
        return *provider.modelDisplayName;
    }
    return QuotaExperience::localized("Connected, but this source does not provide quota windows.",
                                      "已接入，当前数据源未提供额度窗口", language);
}

std::string compatibilityStatusText(const ProviderQuota& provider) {
    return compatibilityStatusText(provider, QuotaLanguagePreference::chineseSimplified);
}

std::string watchCompactSubtitle(const ProviderQuota& provider, QuotaLanguagePreference language) {
    if (auto credits = QuotaFormatting::credits(provider.creditsRemaining, language)) return *credits;
    if (provider.modelDisplayName) {
        std::string name = platform::trimmed(*provider.modelDisplayName);
        if (!name.empty()) {
            // Counted in user-perceived characters, so an emoji or an accented letter is one.
            if (platform::graphemeCount(name) >= 15) return platform::graphemePrefix(name, 13) + "…";
            return name;
        }
    }
    return QuotaExperience::localized("API billed", "按调用计费", language);
}

} // namespace brinkvault
