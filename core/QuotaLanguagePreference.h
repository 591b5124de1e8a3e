#pragma once
// The display-language choice of the preferences and the language argument of every
// bilingual text. QuotaExperience::languageCode turns it into "en" or "zh-Hans".

#include <string_view>

#include "core/CaseIterable.h"

namespace brinkvault {

enum class QuotaLanguagePreference { system, english, chineseSimplified };

template <>
struct CaseTable<QuotaLanguagePreference> {
    static constexpr std::array<std::pair<QuotaLanguagePreference, std::string_view>, 3> cases{{
        {QuotaLanguagePreference::system, "system"},
        {QuotaLanguagePreference::english, "english"},
        {QuotaLanguagePreference::chineseSimplified, "chineseSimplified"},
    }};
};

inline std::string_view toString(QuotaLanguagePreference value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaLanguagePreference& value) { return caseFromName(text, value); }

} // namespace brinkvault
