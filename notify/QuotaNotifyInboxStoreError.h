/*
 * Builds errors only through the two static factories, which tag the kind: a missing app group
 * container or a SQLite failure. The constructor is private, so no other kind can be made.
 */
#pragma once
// The one error of the notify inbox store; its description is the carried message.

#include <string>

#include "platform/Error.h"

namespace brinkvault {

class QuotaNotifyInboxStoreError : public Error {
public:
    enum class Kind { missingAppGroupContainer, sqliteFailure };

    static QuotaNotifyInboxStoreError missingAppGroupContainer(std::string message) {
        return QuotaNotifyInboxStoreError(Kind::missingAppGroupContainer, std::move(message));
    }
    static QuotaNotifyInboxStoreError sqliteFailure(std::string message) {
        return QuotaNotifyInboxStoreError(Kind::sqliteFailure, std::move(message));
    }

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }

private:
    // The base class is initialised first and takes a copy of `message`; only after that does
    // `message_` move from it, so both hold the same text.
    QuotaNotifyInboxStoreError(Kind kind, std::string message) : Error(message), kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};

} // namespace brinkvault
