#pragma once
// What same-account sync needs of the notify inbox: importing notify events and counting
// them. The inbox store conforms to both.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "notify/QuotaNotifyArchiveEntry.h"

namespace brinkvault {

class QuotaSameAccountSyncV2NotifyEventImporting {
public:
    virtual ~QuotaSameAccountSyncV2NotifyEventImporting() = default;
    // Stores the message (merged with what is stored under its id) and returns it; throws.
    virtual QuotaNotifyArchiveEntry upsert(const QuotaNotifyEnvelope& envelope, QuotaNotifyArchiveOrigin origin,
                                           const std::vector<std::string>& deliveredVia,
                                           const std::optional<std::string>& pairingToken,
                                           const std::optional<std::string>& mailboxRecordName) = 0;
};

class QuotaSameAccountSyncV2NotifyEventDiagnosticsProviding {
public:
    virtual ~QuotaSameAccountSyncV2NotifyEventDiagnosticsProviding() = default;
    virtual std::int64_t notifyEventCount() const = 0;
};

} // namespace brinkvault
