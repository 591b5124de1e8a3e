/*
 * Builds a configuration by starting from the defaults and overwriting fields from a bundle's
 * property list. A table pairs each overridable field, as a pointer to member, with its key, so
 * resolved is a single loop. Making another field configurable means adding a row and raising the
 * array's size.
 */
#include "core/QuotaSyncConfiguration.h"

#include <array>

namespace brinkvault {

namespace {

// field points to a string member of QuotaSyncConfiguration, so one row type can name any of its
// string fields, and configuration.*field writes that field.
struct ConfiguredField {
    std::string QuotaSyncConfiguration::*field;
    const char* key;
};

// Every field but the session-catalog patch key, which keeps its fixed name whatever the
// property list says.
const std::array<ConfiguredField, 15> configuredFields{{
    {&QuotaSyncConfiguration::appGroupID, "QuotaAppGroupID"},
    {&QuotaSyncConfiguration::ubiquitousStoreKey, "QuotaUbiquitousStoreKey"},
    {&QuotaSyncConfiguration::ubiquitousPreferencesKey, "QuotaPreferencesUbiquitousStoreKey"},
    {&QuotaSyncConfiguration::ubiquitousNotifyMailboxKey, "QuotaNotifyUbiquitousStoreKey"},
    {&QuotaSyncConfiguration::ubiquitousSessionCatalogKey, "QuotaSessionCatalogUbiquitousStoreKey"},
    {&QuotaSyncConfiguration::ubiquitousSessionTranscriptKey, "QuotaSessionTranscriptUbiquitousStoreKey"},
    {&QuotaSyncConfiguration::localSnapshotFilename, "QuotaSnapshotFilename"},
    {&QuotaSyncConfiguration::metadataProviderCacheFilename, "QuotaProviderMetadataCacheFilename"},
    {&QuotaSyncConfiguration::metadataModelCacheFilename, "QuotaModelMetadataCacheFilename"},
    {&QuotaSyncConfiguration::widgetKind, "QuotaWidgetKind"},
    {&QuotaSyncConfiguration::cloudKitContainerID, "QuotaCloudKitContainerID"},
    {&QuotaSyncConfiguration::pairingURLScheme, "QuotaPairingURLScheme"},
    {&QuotaSyncConfiguration::backgroundRefreshTaskIdentifier, "QuotaBackgroundRefreshTaskIdentifier"},
    {&QuotaSyncConfiguration::defaultProviderMetadataRemoteURL, "QuotaProviderMetadataRemoteURL"},
    {&QuotaSyncConfiguration::defaultModelMetadataRemoteURL, "QuotaModelMetadataRemoteURL"},
}};

} // namespace

QuotaSyncConfiguration QuotaSyncConfiguration::resolved(const platform::Bundle& bundle) {
    QuotaSyncConfiguration configuration;
    // Each key is read on its own, so an absent or non-text value leaves only its own field at the
    // default.
    for (const ConfiguredField& configured : configuredFields) {
        const std::optional<platform::PropertyListValue> value = bundle.object(configured.key);
        // Only text counts; a number or any other type is not converted and leaves the default.
        if (!value) continue;
        // When asString gives no pointer, the value is not text and the field keeps its default.
        if (const std::string* text = value->asString()) configuration.*configured.field = *text;
    }
    // The two remote-URL defaults start empty, so they stay empty unless the bundle supplies text
    // for them.
    return configuration;
}

} // namespace brinkvault
