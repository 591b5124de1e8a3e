#pragma once
// The server's position in the change history of one zone. Opaque to callers; its
// bytes (data()) can be kept and turned back into a token (fromData()), as the
// platform's archived tokens are.

#include <cstdint>
#include <optional>

#include "platform/Data.h"

namespace brinkvault::platform::cloudkit {

class ServerChangeToken {
public:
    // The server side makes tokens; callers only keep and return them.
    ServerChangeToken(std::uint64_t zoneGeneration, std::int64_t changeSequence)
        : zoneGeneration_(zoneGeneration), changeSequence_(changeSequence) {}

    Data data() const;
    // No value for bytes that are not a token this service wrote.
    static std::optional<ServerChangeToken> fromData(const Data& data);

    std::uint64_t zoneGeneration() const { return zoneGeneration_; }
    std::int64_t changeSequence() const { return changeSequence_; }

    bool operator==(const ServerChangeToken&) const = default;

private:
    std::uint64_t zoneGeneration_;
    std::int64_t changeSequence_;
};

} // namespace brinkvault::platform::cloudkit
