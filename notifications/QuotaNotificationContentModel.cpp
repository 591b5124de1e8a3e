/*
 * Builds the body, thread identifier and target-content identifier of a local notification from
 * trimmed inputs; the three functions are independent and keep no state.
 */
#include "notifications/QuotaNotificationContentModel.h"

#include "platform/Crypto.h"
#include "platform/Text.h"

namespace brinkvault::QuotaNotificationContentModel {

std::string resolvedBody(std::string_view body, const std::optional<std::string>& sourceLine) {
    std::string trimmedBody = platform::trimmed(body);
    if (!sourceLine) return trimmedBody;
    const std::string trimmedLine = platform::trimmed(*sourceLine);
    // A blank line, or one the body already contains as a substring, adds nothing: body "Limit
    // reset · Pro" with line "Pro" comes back unchanged.
    if (trimmedLine.empty() || trimmedBody.find(trimmedLine) != std::string::npos) return trimmedBody;
    // This is reached only for a non-blank line that is not in the body, so an empty body with a
    // blank line still yields "".
    if (trimmedBody.empty()) return trimmedLine;
    return trimmedBody + " · " + trimmedLine;
}

std::optional<std::string> resolvedThreadIdentifier(const std::optional<std::string>& explicitThreadIdentifier,
                                                    const std::optional<std::string>& providerID) {
    if (explicitThreadIdentifier) {
        std::string explicitIdentifier = platform::trimmed(*explicitThreadIdentifier);
        if (!explicitIdentifier.empty()) return explicitIdentifier;
    }
    if (providerID) {
        const std::string provider = platform::trimmed(*providerID);
        // A provider id "  alpha " gives "quota.provider.alpha". An explicit identifier that trims
        // to empty falls through to this.
        if (!provider.empty()) return "quota.provider." + provider;
    }
    return std::nullopt;
}

std::string resolvedTargetContentIdentifier(std::string_view notificationIdentifier) {
    std::string identifier = platform::trimmed(notificationIdentifier);
    if (!identifier.empty()) return identifier;
    // A blank identifier gets a fresh random value, so two such calls never share one.
    return platform::randomUUID();
}

} // namespace brinkvault::QuotaNotificationContentModel
