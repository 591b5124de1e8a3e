#pragma once
// Thrown by the key-value writers when synchronize() reports failure after their writes.

#include <string>

#include "platform/Error.h"

namespace brinkvault {

class QuotaKeyValueStoreError : public Error {
public:
    enum class Kind { synchronizeFailed };

    // `context` names what was being written; chosen by the thrower.
    static QuotaKeyValueStoreError synchronizeFailed(std::string context);

    Kind kind() const { return kind_; }
    const std::string& context() const { return context_; }

    // Equal when the cases and their context texts are equal.
    bool operator==(const QuotaKeyValueStoreError& other) const {
        return kind_ == other.kind_ && context_ == other.context_;
    }

private:
    QuotaKeyValueStoreError(Kind kind, std::string context, const std::string& description);

    Kind kind_;
    std::string context_;
};

} // namespace brinkvault
