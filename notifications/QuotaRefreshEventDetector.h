#pragma once
// Finds the refreshes between two successive snapshots of one source: windows
// that reset well before their announced time, and providers whose windows
// recovered together. Pure functions of their arguments (no clock, no files, no
// errors); any thread.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/QuotaSnapshot.h"
#include "notifications/QuotaRefreshEvent.h"

namespace brinkvault {

class QuotaRefreshEventDetector {
public:
    QuotaRefreshEventDetector() = delete;

    // One earlyRenew event per current window that renewed early, ordered by
    // eventAt, then envelopeID. Only the current snapshot's providers and windows
    // are scanned; earliness counts from the current snapshot's generatedAt,
    // never from now.
    static std::vector<QuotaRefreshEvent> windowEarlyRenewEvents(const QuotaSnapshot& current,
                                                                 const QuotaSnapshot& previous);

    // One providerRecovery event per group of two or more events sharing source,
    // provider and the whole second of currentSnapshotAt, ordered by eventAt,
    // then providerID. Groups are visited in order of first appearance, so equal
    // keys come out in input order.
    static std::vector<QuotaRefreshEvent> providerRecoveryEvents(const std::vector<QuotaRefreshEvent>& events);

    // The minutes a label such as "5h", "1w" or "+30d" stands for: absent gives
    // the largest 64-bit integer, an unreadable label one less; products
    // saturate.
    static std::int64_t windowMinutes(const std::optional<std::string>& label);
};

} // namespace brinkvault
