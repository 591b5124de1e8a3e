/*
 * Limits what a device presents from a mailbox backlog on its first read. allowedEnvelopeIDs keeps
 * envelopes from the calendar day of now that are at most recentWindow seconds old. It orders them
 * newest first, breaking ties by the lower-cased, composed id, and returns the ids of the first
 * maxImmediateNotifications. shouldPresent then checks each envelope against that set.
 */
#include "notify/QuotaNotifyBootstrapDeliveryPolicy.h"

#include <algorithm>

#include "platform/Text.h"

namespace brinkvault {

namespace notify_bootstrap_policy {
namespace {

// Canonical composition, so the same id typed decomposed and composed orders alike.
std::string composedLowercased(const std::string& text) {
    return platform::canonicalComposition(platform::lowercased(text));
}

} // namespace
} // namespace notify_bootstrap_policy

namespace QuotaNotifyBootstrapDeliveryPolicy {

std::set<std::string> allowedEnvelopeIDs(const std::vector<QuotaNotifyEnvelope>& backlog, platform::Date now,
                                         const platform::Calendar& calendar) {
    struct Candidate {
        const QuotaNotifyEnvelope* envelope;
        std::string orderKey;
    };
    std::vector<Candidate> candidates;
    for (const auto& envelope : backlog) {
        if (!calendar.isSameDay(envelope.createdAt, now)) continue;
        // An envelope dated after now gives a negative interval and is kept; for example, one 10 s
        // ahead gives -10.
        if (now.timeIntervalSince(envelope.createdAt) > recentWindow) continue;
        candidates.push_back({&envelope, notify_bootstrap_policy::composedLowercased(envelope.id)});
    }
    // UTF-8 byte order is code-point order.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& left, const Candidate& right) {
        if (left.envelope->createdAt != right.envelope->createdAt) {
            return left.envelope->createdAt > right.envelope->createdAt;
        }
        // On equal times the larger key comes first, so of the ids "b" and "A" the key "b" beats
        // "a".
        return left.orderKey > right.orderKey;
    });
    std::set<std::string> allowed;
    for (std::size_t index = 0; index < candidates.size() && index < maxImmediateNotifications; ++index) {
        // The set holds the ids as stored, not their sort keys. An empty backlog gives an empty
        // set.
        allowed.insert(candidates[index].envelope->id);
    }
    return allowed;
}

bool shouldPresent(const QuotaNotifyEnvelope& envelope, const std::optional<std::set<std::string>>& allowedEnvelopeIDs) {
    if (!allowedEnvelopeIDs) return true;
    return allowedEnvelopeIDs->contains(envelope.id);
}

} // namespace QuotaNotifyBootstrapDeliveryPolicy
} // namespace brinkvault
