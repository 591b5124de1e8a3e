#pragma once
// Failures of the source snapshot database.

#include <string>

#include "platform/Error.h"

namespace brinkvault {

class QuotaSourceSnapshotStoreError : public Error {
public:
    enum class Kind { missingAppGroupContainer, sqliteFailure, encodeFailure, pairingSourceConflict };

    // Carries the configuration's app-group identifier.
    static QuotaSourceSnapshotStoreError missingAppGroupContainer(std::string appGroupID);
    // `message` is a step text, ": " and SQLite's message, or the open-failure text and path.
    static QuotaSourceSnapshotStoreError sqliteFailure(std::string message);
    // Carries "Unable to serialize snapshot".
    static QuotaSourceSnapshotStoreError encodeFailure();
    // A snapshot that arrived by pairing was refused because its identity belongs to a
    // source of this account or to another pairing; the message never holds a token.
    static QuotaSourceSnapshotStoreError pairingSourceConflict(std::string message);

    Kind kind() const { return kind_; }
    // The text the case carries.
    const std::string& text() const { return text_; }

private:
    QuotaSourceSnapshotStoreError(Kind kind, std::string text, const std::string& description);

    Kind kind_;
    std::string text_;
};

} // namespace brinkvault
