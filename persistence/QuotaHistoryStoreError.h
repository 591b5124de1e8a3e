#pragma once
// Failures of the history store.

#include <string>

#include "platform/Error.h"

namespace brinkvault {

class QuotaHistoryStoreError : public Error {
public:
    enum class Kind { sqliteFailure, missingLocalStorageContainer };

    // `message` is a step text, ": " and SQLite's message, or the open-failure text and path.
    static QuotaHistoryStoreError sqliteFailure(std::string message);
    // Declared for completeness: the history location always resolves, so no operation raises it.
    static QuotaHistoryStoreError missingLocalStorageContainer();

    Kind kind() const { return kind_; }
    // The failure message of sqliteFailure; empty for the other case.
    const std::string& message() const { return message_; }

private:
    QuotaHistoryStoreError(Kind kind, std::string message, const std::string& description);

    Kind kind_;
    std::string message_;
};

} // namespace brinkvault
