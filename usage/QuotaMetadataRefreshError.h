#pragma once
// Why a catalog refresh failed, with the text shown to the user (English only).

#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/URL.h"

namespace brinkvault {

class QuotaMetadataRefreshError : public Error {
public:
    enum class Kind { invalidResponse, missingAppGroupContainer, missingRemoteURL, invalidProviderCatalog, invalidModelCatalog };

    // A status outside 200–299, or a body above the download cap. The text names the
    // URL without its credentials, query values or fragment, since it is stored.
    static QuotaMetadataRefreshError invalidResponse(platform::URL url);
    static QuotaMetadataRefreshError missingAppGroupContainer(std::string appGroupID);
    static QuotaMetadataRefreshError missingRemoteURL();
    static QuotaMetadataRefreshError invalidProviderCatalog();
    static QuotaMetadataRefreshError invalidModelCatalog();

    Kind kind() const { return kind_; }
    // The requested URL of invalidResponse.
    const std::optional<platform::URL>& url() const { return url_; }
    // The identifier of missingAppGroupContainer.
    const std::optional<std::string>& appGroupID() const { return appGroupID_; }

    std::string errorDescription() const { return description(); }

private:
    QuotaMetadataRefreshError(Kind kind, const std::string& description, std::optional<platform::URL> url,
                              std::optional<std::string> appGroupID)
        : Error(description), kind_(kind), url_(std::move(url)), appGroupID_(std::move(appGroupID)) {}

    Kind kind_;
    std::optional<platform::URL> url_;
    std::optional<std::string> appGroupID_;
};

} // namespace brinkvault
