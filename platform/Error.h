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
};

} // namespace brinkvault
