/*
 * Moves the eight envelope fields that have no inbox column between a QuotaNotifyEnvelope and the
 * cold_ext JSON. from and applyTo copy the same fields, so calling from and then applyTo puts them
 * back unchanged. encode writes the keys that decode reads.
 */
#include "notify/NotifyInboxColdExt.h"

namespace brinkvault {

NotifyInboxColdExt NotifyInboxColdExt::from(const QuotaNotifyEnvelope& envelope) {
    return NotifyInboxColdExt{envelope.url,      envelope.copyText,        envelope.sound,  envelope.badge,
                              envelope.autoCopy, envelope.targetDeviceKey, envelope.extras, envelope.category};
}

// Every field is overwritten, absent ones included, so an envelope keeps none of its earlier
// values for these eight.
void NotifyInboxColdExt::applyTo(QuotaNotifyEnvelope& envelope) const {
    envelope.url = url;
    envelope.copyText = copyText;
    envelope.sound = sound;
    envelope.badge = badge;
    envelope.autoCopy = autoCopy;
    envelope.targetDeviceKey = targetDeviceKey;
    envelope.extras = extras;
    envelope.category = category;
}

void NotifyInboxColdExt::encode(platform::JSONEncodingContainer& container) const {
    // Absent optionals leave their key out, and decodeIfPresent reads a missing key back as
    // absent.
    container.encodeIfPresent("url", url);
    container.encodeIfPresent("copyText", copyText);
    container.encodeIfPresent("sound", sound);
    container.encodeIfPresent("badge", badge);
    // autoCopy and extras are always written, even when false or empty, because decode reads them
    // as required.
    container.encode("autoCopy", autoCopy);
    container.encodeIfPresent("targetDeviceKey", targetDeviceKey);
    container.encode("extras", extras);
    container.encodeIfPresent("category", category);
}

NotifyInboxColdExt NotifyInboxColdExt::decode(const platform::JSONDecodingContainer& container) {
    NotifyInboxColdExt cold;
    cold.url = container.decodeIfPresent<std::string>("url");
    cold.copyText = container.decodeIfPresent<std::string>("copyText");
    cold.sound = container.decodeIfPresent<std::string>("sound");
    cold.badge = container.decodeIfPresent<std::int64_t>("badge");
    cold.autoCopy = container.decode<bool>("autoCopy");
    cold.targetDeviceKey = container.decodeIfPresent<std::string>("targetDeviceKey");
    cold.extras = container.decode<std::map<std::string, std::string>>("extras");
    cold.category = container.decodeIfPresent<QuotaNotifyMessageCategory>("category");
    return cold;
}

} // namespace brinkvault
