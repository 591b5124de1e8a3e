/*
 * Builds the ledger's two error kinds, each keeping its kind, a bare text and a description handed
 * to the base Error.
 */
#include "persistence/QuotaSessionTokenLedgerError.h"

#include <utility>

namespace brinkvault {

QuotaSessionTokenLedgerError::QuotaSessionTokenLedgerError(Kind kind, std::string text, const std::string& description)
    : Error(description), kind_(kind), text_(std::move(text)) {}

QuotaSessionTokenLedgerError QuotaSessionTokenLedgerError::missingAppGroupContainer(std::string appGroupID) {
    const std::string description = "No app-group container for " + appGroupID;
    return QuotaSessionTokenLedgerError(Kind::missingAppGroupContainer, std::move(appGroupID), description);
}

QuotaSessionTokenLedgerError QuotaSessionTokenLedgerError::sqliteFailure(std::string message) {
    // Copied before the move below, so both the description and the text hold the full message.
    const std::string description = message;
    return QuotaSessionTokenLedgerError(Kind::sqliteFailure, std::move(message), description);
}

} // namespace brinkvault
