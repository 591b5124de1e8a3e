#pragma once
// The notify count of a diagnostics provider given no notify inbox: always 0.

#include <cstdint>

#include "notify/QuotaSameAccountSyncV2NotifyEventImporting.h"

namespace brinkvault {

class QuotaSameAccountSyncV2NoopNotifyEventDiagnosticsProvider final
    : public QuotaSameAccountSyncV2NotifyEventDiagnosticsProviding {
public:
    std::int64_t notifyEventCount() const override { return 0; }
};

} // namespace brinkvault
