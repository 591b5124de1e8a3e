/*
 * Builds the two cases of the registry's error, each holding a kind, a text for callers and a
 * description passed to the base Error.
 */
#include "sessions/QuotaSessionFileRegistryError.h"

#include <utility>

namespace brinkvault {

QuotaSessionFileRegistryError::QuotaSessionFileRegistryError(Kind kind, std::string text,
                                                             const std::string& description)
    : Error(description), kind_(kind), text_(std::move(text)) {}

QuotaSessionFileRegistryError QuotaSessionFileRegistryError::missingAppGroupContainer(std::string appGroupID) {
    // The description is built before appGroupID is moved into the text, because a moved-from
    // string has no reliable value.
    const std::string description = "No app-group container for " + appGroupID;
    return QuotaSessionFileRegistryError(Kind::missingAppGroupContainer, std::move(appGroupID), description);
}

QuotaSessionFileRegistryError QuotaSessionFileRegistryError::sqliteFailure(std::string message) {
    // The copy is taken first so that both the description and the text keep the full message
    // after the move.
    const std::string description = message;
    return QuotaSessionFileRegistryError(Kind::sqliteFailure, std::move(message), description);
}

} // namespace brinkvault
