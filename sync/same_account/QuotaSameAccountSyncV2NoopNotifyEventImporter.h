#pragma once
// The notify event importer of a pull service given no notify inbox: pulled notify
// events are counted by the import but stored nowhere. No state; any thread.

#include <optional>
#include <string>
#include <vector>

#include "notify/QuotaSameAccountSyncV2NotifyEventImporting.h"

namespace brinkvault {

class QuotaSameAccountSyncV2NoopNotifyEventImporter final : public QuotaSameAccountSyncV2NotifyEventImporting {
public:
    // The entry made of the arguments, archived at the clock's now. Stores nothing; never throws.
    QuotaNotifyArchiveEntry upsert(const QuotaNotifyEnvelope& envelope, QuotaNotifyArchiveOrigin origin,
                                   const std::vector<std::string>& deliveredVia,
                                   const std::optional<std::string>& pairingToken,
                                   const std::optional<std::string>& mailboxRecordName) override;
};

} // namespace brinkvault
