#pragma once
// One call of a tool inside a message. A plain value identified by `id`.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaSessionToolCall {
    std::string id;
    std::string name;
    std::optional<platform::Date> timestamp;
    std::optional<std::string> inputSummary;
    // Absent means not recorded, which is not the same as false.
    std::optional<bool> isError;

    bool operator==(const QuotaSessionToolCall&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaSessionToolCall decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaSessionToolCall> {
    std::size_t operator()(const brinkvault::QuotaSessionToolCall& call) const noexcept;
};
