#pragma once
// Failures of the session catalog database.

#include <string>

#include "platform/Error.h"

namespace brinkvault {

class QuotaSessionCatalogStoreError : public Error {
public:
    enum class Kind { missingAppGroupContainer, sqliteFailure, encodeFailure };

    // Carries the configuration's app-group identifier.
    static QuotaSessionCatalogStoreError missingAppGroupContainer(std::string appGroupID);
    // `message` is a step label, ": " and SQLite's message, or the open-failure text and path.
    static QuotaSessionCatalogStoreError sqliteFailure(std::string message);
    // Carries "Unable to encode session descriptor".
    static QuotaSessionCatalogStoreError encodeFailure();

    Kind kind() const { return kind_; }
    // The text the case carries.
    const std::string& text() const { return text_; }

private:
    QuotaSessionCatalogStoreError(Kind kind, std::string text);

    Kind kind_;
    std::string text_;
};

} // namespace brinkvault
