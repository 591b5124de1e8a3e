#pragma once
// Which device wants remote pushes: its platform, its push-service device token, and the
// sources and kinds of event it wants. A plain value; its identity is `id`. Lists are
// kept exactly as given (no sorting, no removal of repeats).

#include <string>
#include <vector>

#include "platform/Date.h"
#include "platform/JSON.h"
#include "sync/pairing/QuotaRemotePushEventKind.h"
#include "sync/pairing/QuotaRemotePushPlatform.h"

namespace brinkvault {

struct QuotaRemotePushDeviceRegistration {
    std::string id;
    QuotaRemotePushPlatform platform = QuotaRemotePushPlatform::iOS;
    std::string deviceName;
    std::string apnsToken;
    std::vector<std::string> sourceIDs;
    std::vector<QuotaRemotePushEventKind> enabledEvents;
    platform::Date createdAt;
    platform::Date updatedAt;

    // Every key is written and every key is required on reading (a null fails too);
    // dates take the coder's date form; unknown keys are ignored.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaRemotePushDeviceRegistration decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
