#pragma once
// The platforms a remote-push registration can name. Stored as its text; built from
// text by exact, case-sensitive match.

#include <string_view>

#include "core/CaseIterable.h"

namespace brinkvault {

enum class QuotaRemotePushPlatform { iOS, macOS };

template <>
struct CaseTable<QuotaRemotePushPlatform> {
    static constexpr std::array<std::pair<QuotaRemotePushPlatform, std::string_view>, 2> cases{{
        {QuotaRemotePushPlatform::iOS, "iOS"},
        {QuotaRemotePushPlatform::macOS, "macOS"},
    }};
};

inline std::string_view toString(QuotaRemotePushPlatform value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaRemotePushPlatform& value) { return caseFromName(text, value); }

} // namespace brinkvault
