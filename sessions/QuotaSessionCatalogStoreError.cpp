/*
 * Builds the catalog store's errors. Each factory picks a case and the text it carries. The
 * private constructor forms the description from the case's name and that text in quotes, so
 * sqliteFailure("open: busy") describes itself exactly as sqliteFailure("open: busy").
 */
#include "sessions/QuotaSessionCatalogStoreError.h"

#include <string_view>
#include <utility>

namespace brinkvault {
namespace {

std::string_view caseName(QuotaSessionCatalogStoreError::Kind kind) {
    switch (kind) {
    case QuotaSessionCatalogStoreError::Kind::missingAppGroupContainer: return "missingAppGroupContainer";
    case QuotaSessionCatalogStoreError::Kind::sqliteFailure: return "sqliteFailure";
    case QuotaSessionCatalogStoreError::Kind::encodeFailure: return "encodeFailure";
    }
    // Reached only for a value outside the three named cases, such as one cast from an integer;
    // the description then begins with unknown.
    return "unknown";
}

} // namespace

// The error has no wording of its own: its description is its case and the text it carries.
QuotaSessionCatalogStoreError::QuotaSessionCatalogStoreError(Kind kind, std::string text)
    : Error(std::string(caseName(kind)) + "(\"" + text + "\")"), kind_(kind), text_(std::move(text)) {}

QuotaSessionCatalogStoreError QuotaSessionCatalogStoreError::missingAppGroupContainer(std::string appGroupID) {
    return QuotaSessionCatalogStoreError(Kind::missingAppGroupContainer, std::move(appGroupID));
}

QuotaSessionCatalogStoreError QuotaSessionCatalogStoreError::sqliteFailure(std::string message) {
    return QuotaSessionCatalogStoreError(Kind::sqliteFailure, std::move(message));
}

QuotaSessionCatalogStoreError QuotaSessionCatalogStoreError::encodeFailure() {
    return QuotaSessionCatalogStoreError(Kind::encodeFailure, "Unable to encode session descriptor");
}

} // namespace brinkvault
