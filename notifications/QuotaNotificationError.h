#pragma once
// Why a notification could not be shown.

#include <string>

#include "core/QuotaLanguagePreference.h"
#include "platform/Error.h"

namespace brinkvault {

class QuotaNotificationError : public Error {
public:
    enum class Kind { authorizationDenied };

    static QuotaNotificationError authorizationDenied() { return QuotaNotificationError(Kind::authorizationDenied); }

    Kind kind() const { return kind_; }
    // "通知权限已关闭。" when the language's code begins "zh", else the English text.
    std::string message(QuotaLanguagePreference language) const;

    bool operator==(const QuotaNotificationError& other) const { return kind_ == other.kind_; }

private:
    explicit QuotaNotificationError(Kind kind);
    Kind kind_;
};

} // namespace brinkvault
