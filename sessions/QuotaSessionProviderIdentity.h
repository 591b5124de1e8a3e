#pragma once
// The provider of a session: its identifier and the name shown to people.
// Identified by `id`, yet two identities with one id and different names are unequal.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/JSON.h"

namespace brinkvault {

struct QuotaSessionProviderIdentity {
    std::string id;
    std::string displayName; // may be empty

    bool operator==(const QuotaSessionProviderIdentity&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionProviderIdentity decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionProviderIdentity> {
    std::size_t operator()(const brinkvault::QuotaSessionProviderIdentity& identity) const noexcept;
};
