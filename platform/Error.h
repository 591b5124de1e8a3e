#pragma once
// Base of every error the system throws: a kind (the subclass) and a user-facing text.

#include <stdexcept>
#include <string>

namespace brinkvault {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& description) : std::runtime_error(description) {}

    // The text shown to a user or written to a log for this error.
    virtual std::string description() const { return what(); }

    // The plain text of the error for logs, observations and stored stamps: its kind and
    // payload as a developer reads them. Subclasses whose description is meant for users
    // may say more here; by default the two are the same.
    virtual std::string textualDescription() const { return description(); }
};

} // namespace brinkvault
