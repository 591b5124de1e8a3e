#pragma once
// The three text rules every local notification request is composed with. Pure.

#include <optional>
#include <string>
#include <string_view>

namespace brinkvault::QuotaNotificationContentModel {

// The trimmed body, with " · " and the trimmed source line after it unless the line is
// absent or blank or the body already holds it; the line alone for an empty body.
std::string resolvedBody(std::string_view body, const std::optional<std::string>& sourceLine);

// The trimmed explicit identifier, else "quota.provider." + the trimmed provider id, else none.
std::optional<std::string> resolvedThreadIdentifier(const std::optional<std::string>& explicitThreadIdentifier,
                                                    const std::optional<std::string>& providerID);

// The trimmed identifier, else a new upper-case UUID.
std::string resolvedTargetContentIdentifier(std::string_view notificationIdentifier);

} // namespace brinkvault::QuotaNotificationContentModel
