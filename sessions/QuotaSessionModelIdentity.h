#pragma once
// The model of a session: its identifier and the name shown to people.
// Identified by `id`, yet two identities with one id and different names are unequal.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/JSON.h"

namespace brinkvault {

struct QuotaSessionModelIdentity {
    std::string id;
    std::string displayName; // may be empty

    bool operator==(const QuotaSessionModelIdentity&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionModelIdentity decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionModelIdentity> {
    std::size_t operator()(const brinkvault::QuotaSessionModelIdentity& identity) const noexcept;
};
