#pragma once
// Where same-account sync writes the session descriptors it receives from the user's
// other devices. The session catalog database implements it.

#include <string>
#include <vector>

#include "sessions/QuotaSessionDescriptor.h"

namespace brinkvault {

class QuotaSameAccountSyncV2SessionCatalogImporting {
public:
    virtual ~QuotaSameAccountSyncV2SessionCatalogImporting() = default;

    // Inserts or updates every descriptor; throws the implementation's error.
    virtual void upsertBatch(const std::vector<QuotaSessionDescriptor>& descriptors,
                             const std::string& sourceID) const = 0;
    // Makes the source hold exactly these descriptors; throws the implementation's error.
    virtual void replaceDescriptorsForSource(const std::string& sourceID,
                                             const std::vector<QuotaSessionDescriptor>& descriptors) const = 0;

protected:
    QuotaSameAccountSyncV2SessionCatalogImporting() = default;
    QuotaSameAccountSyncV2SessionCatalogImporting(const QuotaSameAccountSyncV2SessionCatalogImporting&) = default;
    QuotaSameAccountSyncV2SessionCatalogImporting& operator=(const QuotaSameAccountSyncV2SessionCatalogImporting&) =
        default;
};

} // namespace brinkvault
