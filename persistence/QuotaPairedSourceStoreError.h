#pragma once
// Thrown by a change to the paired-source list when the file is present but cannot be read
// or decoded: the change is refused and neither the file nor its key-value backup is
// touched, so no other paired source is lost. The text names no token and quotes none of
// the file's content.

#include "platform/Error.h"

namespace brinkvault {

class QuotaPairedSourceStoreError : public Error {
public:
    enum class Kind { unreadableList };

    static QuotaPairedSourceStoreError unreadableList();

    Kind kind() const { return kind_; }

private:
    QuotaPairedSourceStoreError(Kind kind, const std::string& description) : Error(description), kind_(kind) {}

    Kind kind_;
};

} // namespace brinkvault
