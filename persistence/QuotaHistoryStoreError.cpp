/*
 * Builds the two kinds of history-store error; sqliteFailure uses its message both as the kept
 * message and as the Error description.
 */
#include "persistence/QuotaHistoryStoreError.h"

#include <utility>

namespace brinkvault {

QuotaHistoryStoreError::QuotaHistoryStoreError(Kind kind, std::string message, const std::string& description)
    : Error(description), kind_(kind), message_(std::move(message)) {}

QuotaHistoryStoreError QuotaHistoryStoreError::sqliteFailure(std::string message) {
    // The copy is taken before the move so the description keeps the text.
    const std::string description = message;
    return QuotaHistoryStoreError(Kind::sqliteFailure, std::move(message), description);
}

// Leaves message empty.
QuotaHistoryStoreError QuotaHistoryStoreError::missingLocalStorageContainer() {
    return QuotaHistoryStoreError(Kind::missingLocalStorageContainer, {}, "No local storage container for the history");
}

} // namespace brinkvault
