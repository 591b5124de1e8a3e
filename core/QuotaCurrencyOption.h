#pragma once
// A currency offered to the user: its code (its identity in lists) and English name.

#include <string>

namespace brinkvault {

struct QuotaCurrencyOption {
    std::string code;
    std::string displayName;

    const std::string& id() const { return code; }
};

} // namespace brinkvault
