#pragma once
// The icon a user chose for a provider, a product or their own avatar. A plain value.

#include <string>
#include <string_view>

#include "core/CaseIterable.h"
#include "platform/JSON.h"

namespace brinkvault {

enum class QuotaCustomIconKind { automatic, builtIn, emoji, imageData };

template <>
struct CaseTable<QuotaCustomIconKind> {
    static constexpr std::array<std::pair<QuotaCustomIconKind, std::string_view>, 4> cases{{
        {QuotaCustomIconKind::automatic, "automatic"},
        {QuotaCustomIconKind::builtIn, "builtIn"},
        {QuotaCustomIconKind::emoji, "emoji"},
        {QuotaCustomIconKind::imageData, "imageData"},
    }};
};

inline std::string_view toString(QuotaCustomIconKind value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaCustomIconKind& value) { return caseFromName(text, value); }

struct QuotaCustomIcon {
    // `automatic` with empty text is the default: no icon of the user's own.
    QuotaCustomIconKind kind = QuotaCustomIconKind::automatic;
    // Nothing for automatic, a built-in icon's name, the emoji, or a Base64 picture.
    std::string value;

    // True for `automatic` whatever `value` holds, otherwise when `value` is blank.
    bool isEmpty() const;

    bool operator==(const QuotaCustomIcon&) const = default;

    // Both keys are required.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaCustomIcon decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
