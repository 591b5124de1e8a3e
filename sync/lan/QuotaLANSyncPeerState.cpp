/*
 * Maps each LAN peer state to its case name and reads a name back by matching it against every
 * state in allLANSyncPeerStates.
 */
#include "sync/lan/QuotaLANSyncPeerState.h"

namespace brinkvault {

std::string_view toString(QuotaLANSyncPeerState state) {
    switch (state) {
    case QuotaLANSyncPeerState::notConfigured: return "notConfigured";
    case QuotaLANSyncPeerState::discoveryPending: return "discoveryPending";
    case QuotaLANSyncPeerState::resolving: return "resolving";
    case QuotaLANSyncPeerState::available: return "available";
    case QuotaLANSyncPeerState::ipChanged: return "ipChanged";
    case QuotaLANSyncPeerState::syncing: return "syncing";
    case QuotaLANSyncPeerState::synced: return "synced";
    case QuotaLANSyncPeerState::cloudFallback: return "cloudFallback";
    case QuotaLANSyncPeerState::unreachable: return "unreachable";
    case QuotaLANSyncPeerState::failed: return "failed";
    }
    // Reached only for a value outside the named cases.
    return "failed";
}

bool fromString(std::string_view text, QuotaLANSyncPeerState& state) {
    // Only states in allLANSyncPeerStates can be read back, and the first whose name matches
    // exactly is taken; on no match state is left unchanged.
    for (const auto candidate : allLANSyncPeerStates) {
        if (toString(candidate) == text) {
            state = candidate;
            return true;
        }
    }
    return false;
}

} // namespace brinkvault
