#pragma once
// What a LAN source holds at one moment: the manifest's time and maker, the cursor of
// the source's newest state, when its snapshot and session catalog were made, which
// record types it offers, an index of the records on offer and the build behind it.
// A plain value; decoding fills in no defaults and checks no values.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QuotaBuildInfo.h"
#include "platform/Date.h"
#include "platform/JSON.h"
#include "sync/lan/QuotaLANSyncRecordReference.h"

namespace brinkvault {

struct QuotaLANSyncManifest {
    // The current manifest format and the record types it serves, in this order.
    static constexpr std::int64_t currentSchemaVersion = 1;
    static constexpr std::array<std::string_view, 5> currentRecordTypes{
        "BVSourceDevice", "BVSnapshotHot", "BVSessionDescriptor", "BVTranscriptBundle", "BVNotifyEvent"};

    std::int64_t schemaVersion = 0;
    platform::Date generatedAt;
    std::optional<std::string> sourceID;
    std::optional<std::string> sourceName;
    // Opaque; compared for equality only.
    std::string latestCursor;
    std::optional<platform::Date> snapshotGeneratedAt;
    std::optional<platform::Date> catalogUpdatedAt;
    std::vector<std::string> recordTypes;
    std::vector<QuotaLANSyncRecordReference> recordIndex;
    QuotaBuildInfo buildInfo;

    // Lists compare element by element, in order.
    bool operator==(const QuotaLANSyncManifest&) const = default;

    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaLANSyncManifest decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
