#pragma once
// The states of a LAN peer as its client sees it. The text form is the case name, read
// by exact match.

#include <array>
#include <string_view>

namespace brinkvault {

enum class QuotaLANSyncPeerState {
    notConfigured,
    discoveryPending,
    resolving,
    available,
    ipChanged,
    syncing,
    synced,
    cloudFallback,
    unreachable,
    failed,
};

inline constexpr std::array<QuotaLANSyncPeerState, 10> allLANSyncPeerStates{
    QuotaLANSyncPeerState::notConfigured, QuotaLANSyncPeerState::discoveryPending,
    QuotaLANSyncPeerState::resolving,     QuotaLANSyncPeerState::available,
    QuotaLANSyncPeerState::ipChanged,     QuotaLANSyncPeerState::syncing,
    QuotaLANSyncPeerState::synced,        QuotaLANSyncPeerState::cloudFallback,
    QuotaLANSyncPeerState::unreachable,   QuotaLANSyncPeerState::failed};

std::string_view toString(QuotaLANSyncPeerState state);
bool fromString(std::string_view text, QuotaLANSyncPeerState& state);

} // namespace brinkvault
