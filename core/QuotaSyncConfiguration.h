#pragma once
// Where every store and sync path keeps its data: app group, key-value keys, file names,
// widget kind, CloudKit container, URL scheme. Read from a bundle's information property
// list, each field under its own key with a built-in default. A plain value: stores keep
// their own copy, and changing one copy affects no other.

#include <string>
#include <string_view>

#include "platform/Bundle.h"

namespace brinkvault {

// The reverse-DNS prefix of the built-in identifiers. A shipped build replaces it through
// its property list; sync refuses a container identifier that still holds it.
inline constexpr std::string_view quotaPlaceholderOrganizationPrefix = "com.example";

// Whether a container identifier, already trimmed, names a container a build was set up
// with: not blank, "iCloud." first, no unexpanded build variable ("$("), no placeholder.
inline bool isConfiguredCloudKitContainerIdentifier(std::string_view trimmedIdentifier) {
    return !trimmedIdentifier.empty() && trimmedIdentifier.starts_with("iCloud.") &&
           trimmedIdentifier.find("$(") == std::string_view::npos &&
           trimmedIdentifier.find(quotaPlaceholderOrganizationPrefix) == std::string_view::npos;
}

// Default-constructed, every field holds its built-in default; aggregate initialisation
// takes the sixteen fields in declaration order.
struct QuotaSyncConfiguration {
    std::string appGroupID = "group.com.example.brinkvault.shared";
    std::string ubiquitousStoreKey = "quota_snapshot_v1";
    std::string ubiquitousPreferencesKey = "quota_preferences_v1";
    std::string ubiquitousNotifyMailboxKey = "quota_notify_mailbox_v1";
    std::string ubiquitousSessionCatalogKey = "quota_session_catalog_v1";
    std::string ubiquitousSessionCatalogPatchKey = "quota_session_catalog_patch_v1";
    std::string ubiquitousSessionTranscriptKey = "quota_session_transcripts_v1";
    std::string localSnapshotFilename = "quota-snapshot.json";
    std::string metadataProviderCacheFilename = "provider_metadata_catalog.cached.json";
    std::string metadataModelCacheFilename = "model_metadata_catalog.cached.json";
    std::string widgetKind = "BrinkvaultQuotaWidget";
    std::string cloudKitContainerID = "iCloud.com.example.brinkvault";
    std::string pairingURLScheme = "brinkvault";
    std::string backgroundRefreshTaskIdentifier = "com.example.brinkvault.ios.refresh";
    std::string defaultProviderMetadataRemoteURL;
    std::string defaultModelMetadataRemoteURL;

    // Each field from its property-list key when the value there is text, taken exactly as
    // stored (untrimmed, empty allowed); otherwise its default. The session-catalog patch
    // key has no property-list key. Never fails.
    static QuotaSyncConfiguration resolved(const platform::Bundle& bundle);
};

} // namespace brinkvault
