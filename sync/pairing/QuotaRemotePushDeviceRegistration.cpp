/*
 * Maps a push-device registration to and from a keyed JSON object, with one key per field under
 * the field's own name. Decoding starts from a default-built registration and overwrites each
 * field in turn, so every value in the result comes from the document.
 */
#include "sync/pairing/QuotaRemotePushDeviceRegistration.h"

namespace brinkvault {

void QuotaRemotePushDeviceRegistration::encode(platform::JSONEncodingContainer& container) const {
    container.encode("id", id);
    container.encode("platform", platform);
    container.encode("deviceName", deviceName);
    container.encode("apnsToken", apnsToken);
    container.encode("sourceIDs", sourceIDs);
    container.encode("enabledEvents", enabledEvents);
    container.encode("createdAt", createdAt);
    container.encode("updatedAt", updatedAt);
}

QuotaRemotePushDeviceRegistration QuotaRemotePushDeviceRegistration::decode(
    const platform::JSONDecodingContainer& container) {
    // Built with defaults first, so the platform starts as iOS, but each field is replaced below.
    QuotaRemotePushDeviceRegistration registration;
    registration.id = container.decode<std::string>("id");
    registration.platform = container.decode<QuotaRemotePushPlatform>("platform");
    registration.deviceName = container.decode<std::string>("deviceName");
    registration.apnsToken = container.decode<std::string>("apnsToken");
    registration.sourceIDs = container.decode<std::vector<std::string>>("sourceIDs");
    registration.enabledEvents = container.decode<std::vector<QuotaRemotePushEventKind>>("enabledEvents");
    registration.createdAt = container.decode<platform::Date>("createdAt");
    registration.updatedAt = container.decode<platform::Date>("updatedAt");
    return registration;
}

} // namespace brinkvault
