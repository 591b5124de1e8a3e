#pragma once
// Failures of the session file registry.

#include <string>

#include "platform/Error.h"

namespace brinkvault {

class QuotaSessionFileRegistryError : public Error {
public:
    enum class Kind { missingAppGroupContainer, sqliteFailure };

    // Carries the configuration's app-group identifier.
    static QuotaSessionFileRegistryError missingAppGroupContainer(std::string appGroupID);
    // `message` is a step text, ": " and SQLite's message, or the open-failure text and path.
    static QuotaSessionFileRegistryError sqliteFailure(std::string message);

    Kind kind() const { return kind_; }
    // The app-group identifier or the failure message, by case.
    const std::string& text() const { return text_; }

private:
    QuotaSessionFileRegistryError(Kind kind, std::string text, const std::string& description);

    Kind kind_;
    std::string text_;
};

} // namespace brinkvault
