#pragma once
// The provider of a session or an aggregate.
// Holds only what the usage and pricing code uses so far; the session model fills in
// the rest of the record.

#include <string>

namespace brinkvault {

struct QuotaSessionProviderIdentity {
    std::string id;
    std::string displayName; // may be empty

    bool operator==(const QuotaSessionProviderIdentity&) const = default;
};

} // namespace brinkvault
