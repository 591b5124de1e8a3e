#pragma once
// What the last catalog refreshes left behind: when the last one succeeded, when each
// cache file was replaced, and the last failure a caller recorded. A plain value kept
// in "metadata-refresh-state.json" in the app-group container.

#include <cstddef>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/JSON.h"

namespace brinkvault {

struct QuotaMetadataRefreshState {
    std::optional<platform::Date> updatedAt;
    std::optional<platform::Date> providerCatalogRefreshedAt;
    std::optional<platform::Date> modelCatalogRefreshedAt;
    std::optional<std::string> lastErrorDescription;

    // All four fields absent.
    static const QuotaMetadataRefreshState empty;

    bool operator==(const QuotaMetadataRefreshState&) const = default;

    // Every key is optional; absent fields are left out.
    void encode(platform::JSONEncodingContainer& container) const;
    static QuotaMetadataRefreshState decode(const platform::JSONDecodingContainer& container);
};

inline const QuotaMetadataRefreshState QuotaMetadataRefreshState::empty{};

} // namespace brinkvault

template <>
struct std::hash<brinkvault::QuotaMetadataRefreshState> {
    std::size_t operator()(const brinkvault::QuotaMetadataRefreshState& state) const noexcept;
};
