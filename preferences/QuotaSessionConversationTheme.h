#pragma once
// The look of session transcripts, also kept in archived sessions' render metadata; stored as the case name.

#include <string_view>

#include "core/CaseIterable.h"

namespace brinkvault {

enum class QuotaSessionConversationTheme { bubble, wechat, discord, notebook, terminal };

template <>
struct CaseTable<QuotaSessionConversationTheme> {
    static constexpr std::array<std::pair<QuotaSessionConversationTheme, std::string_view>, 5> cases{{
        {QuotaSessionConversationTheme::bubble, "bubble"},
        {QuotaSessionConversationTheme::wechat, "wechat"},
        {QuotaSessionConversationTheme::discord, "discord"},
        {QuotaSessionConversationTheme::notebook, "notebook"},
        {QuotaSessionConversationTheme::terminal, "terminal"},
    }};
};

inline std::string_view toString(QuotaSessionConversationTheme value) { return caseName(value); }
inline bool fromString(std::string_view text, QuotaSessionConversationTheme& value) { return caseFromName(text, value); }

} // namespace brinkvault
