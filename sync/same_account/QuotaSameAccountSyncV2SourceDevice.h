#pragma once
// One source device of the account as its device record describes it. A plain value;
// equal when all nine fields are (an absent optional equals only an absent one).

#include <optional>
#include <string>

#include "platform/Date.h"

namespace brinkvault {

struct QuotaSameAccountSyncV2SourceDevice {
    std::string syncEpoch;
    std::string sourceID;
    std::string deviceName;
    std::optional<std::string> hostName;
    std::optional<std::string> platformLabel;
    std::string deviceKind;
    std::optional<std::string> appVersion;
    platform::Date lastSeenAt;
    bool isTombstoned = false;

    bool operator==(const QuotaSameAccountSyncV2SourceDevice&) const = default;
};

} // namespace brinkvault
