#pragma once
// The envelope fields that have no column of their own in the notify inbox, held as one
// compact JSON object in `cold_ext`. Empty texts stay empty here, unlike the columns.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "notify/QuotaNotifyEnvelope.h"
#include "platform/JSON.h"

namespace brinkvault {

struct NotifyInboxColdExt {
    std::optional<std::string> url;
    std::optional<std::string> copyText;
    std::optional<std::string> sound;
    std::optional<std::int64_t> badge;
    bool autoCopy = false;
    std::optional<std::string> targetDeviceKey;
    std::map<std::string, std::string> extras;
    std::optional<QuotaNotifyMessageCategory> category; // the envelope's own, never the inferred one

    static NotifyInboxColdExt from(const QuotaNotifyEnvelope& envelope);
    // Copies the eight fields into the envelope.
    void applyTo(QuotaNotifyEnvelope& envelope) const;

    bool operator==(const NotifyInboxColdExt&) const = default;
    void encode(platform::JSONEncodingContainer& container) const;
    // "autoCopy" and "extras" are required; an unknown category fails the whole object.
    static NotifyInboxColdExt decode(const platform::JSONDecodingContainer& container);
};

} // namespace brinkvault
