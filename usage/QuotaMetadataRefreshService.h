#pragma once
// Refreshes the cached provider and model catalogs from two remote URLs: downloads
// both, checks that each decodes as its document, stores the downloaded bytes unchanged
// under the cache names of its configuration, records the time in
// "metadata-refresh-state.json" and reloads the process-wide catalog.
// A plain value; copies share the HTTP client. Refreshes are blocking calls meant for
// the main thread; nothing serialises two refreshes, and every file is replaced
// atomically, so the last writer wins. loadState() and recordError() never fail.

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/QuotaSyncConfiguration.h"
#include "platform/Data.h"
#include "platform/HTTPClient.h"
#include "platform/JSON.h"
#include "preferences/QuotaMetadataRefreshSettings.h"
#include "usage/QuotaMetadataRefreshError.h"
#include "usage/QuotaMetadataRefreshState.h"

namespace brinkvault {

class QuotaMetadataRefreshService {
public:
    static constexpr std::string_view defaultRefreshStateFilename = "metadata-refresh-state.json";

    // `session` performs the downloads; it is shared, not owned.
    QuotaMetadataRefreshService(QuotaSyncConfiguration configuration, std::shared_ptr<platform::HTTPClient> session);

    // The stored state, or `empty` when there is no container, no file or no valid
    // content (a date with a fraction of a second included).
    QuotaMetadataRefreshState loadState() const;

    // Refreshes when enabled, both URLs resolve, and either `force` is set, no refresh
    // ever succeeded, or the last one is at least the interval old (an interval below
    // one hour counts as one; one too long to count in seconds is never due). Otherwise
    // returns the stored state. Throws what refreshNow throws.
    QuotaMetadataRefreshState refreshIfNeeded(const QuotaMetadataRefreshSettings& settings, bool force) const;

    // Refreshes regardless of `isEnabled` and the interval. Throws
    // QuotaMetadataRefreshError, platform::HTTPClientError, platform::EncodingError and
    // platform::FileError; a failure before the writes changes no file.
    QuotaMetadataRefreshState refreshNow(const QuotaMetadataRefreshSettings& settings) const;

    // Stores the error's description as `lastErrorDescription`, keeping the dates. A state
    // file that is there but cannot be read keeps its content and nothing is recorded.
    void recordError(const std::exception& error) const;

    // Read by every operation; may be changed between calls.
    QuotaSyncConfiguration configuration;

private:
    std::optional<platform::URL> resolvedURL(const std::string& settingsText, const std::string& defaultText) const;
    std::filesystem::path fileURL(std::string_view name) const;
    platform::Data download(const platform::URL& url) const;
    void writeState(const QuotaMetadataRefreshState& state) const;

    platform::JSONEncoder encoder_;
    platform::JSONDecoder decoder_;
    std::shared_ptr<platform::HTTPClient> session_;
};

} // namespace brinkvault
