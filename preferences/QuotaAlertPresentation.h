#pragma once
// The bilingual texts with which quota alerts are offered: surface names and the
// ready-made threshold choices. Stateless; any thread.

#include <string>
#include <vector>

#include "core/QuotaLanguagePreference.h"
#include "preferences/QuotaAlertSurface.h"
#include "preferences/QuotaThresholdPreset.h"

namespace brinkvault {

class QuotaAlertPresentation {
public:
    QuotaAlertPresentation() = delete;

    static std::string surfaceDisplayName(QuotaAlertSurface surface, QuotaLanguagePreference language);

    // Off, 75, 90, 95, 75/90, 90/100, 75/90/100; only the title of "Off" depends on
    // the language.
    static std::vector<QuotaThresholdPreset> thresholdPresets(QuotaLanguagePreference language);
};

} // namespace brinkvault
