#pragma once
// The per-source catalog figures that same-account sync shows in its diagnostics.
// The session catalog database implements it; neither figure ever fails.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/Date.h"

namespace brinkvault {

class QuotaSameAccountSyncV2SessionCatalogDiagnosticsProviding {
public:
    virtual ~QuotaSameAccountSyncV2SessionCatalogDiagnosticsProviding() = default;

    // Descriptor rows per source identifier; empty when the catalog cannot be read.
    virtual std::map<std::string, std::int64_t> descriptorCountsBySourceID() const = 0;
    // The latest change of a descriptor of the source (absent: of any source); absent
    // when there is none or the catalog cannot be read.
    virtual std::optional<platform::Date> latestDescriptorUpdatedAt(const std::optional<std::string>& sourceID) const = 0;

protected:
    QuotaSameAccountSyncV2SessionCatalogDiagnosticsProviding() = default;
    QuotaSameAccountSyncV2SessionCatalogDiagnosticsProviding(
        const QuotaSameAccountSyncV2SessionCatalogDiagnosticsProviding&) = default;
    QuotaSameAccountSyncV2SessionCatalogDiagnosticsProviding& operator=(
        const QuotaSameAccountSyncV2SessionCatalogDiagnosticsProviding&) = default;
};

} // namespace brinkvault
