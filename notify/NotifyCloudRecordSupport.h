#pragma once
// Helpers the notify CloudKit services share: the sort-key text, the trimmed target
// key a record stores, the container an operation opens, the envelope a record's
// bytes hold, and the masked form of a pairing token for logs. Pure; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/QuotaSyncConfiguration.h"
#include "notify/QuotaNotifyEnvelope.h"
#include "platform/Date.h"
#include "platform/JSON.h"
#include "platform/cloudkit/Account.h"
#include "platform/cloudkit/Container.h"
#include "platform/cloudkit/Record.h"

namespace brinkvault::notify_cloud {

// Milliseconds since 1970, rounded half away from zero; 0 for a negative or NaN
// time, saturated for one beyond the 64-bit range.
std::int64_t sortKeyMilliseconds(platform::Date date);

// "%020lld:" of sortKeyMilliseconds, then the id lower-cased: plain text order is
// time order, then id order.
std::string sortKey(platform::Date date, const std::string& id);

// The key trimmed of white space and line breaks; none when absent or blank.
std::optional<std::string> trimmedTargetDeviceKey(const std::optional<std::string>& key);

// observedAt − sentAt in milliseconds, rounded half away from zero, at least 0.
std::int64_t latencyMilliseconds(platform::Date observedAt, platform::Date sentAt);

// "%.1f" in the C locale.
std::string oneDecimal(double value);

// The container the precondition checked: its identifier trimmed, so an identifier
// with blanks around it opens the container it names.
platform::cloudkit::Container openContainer(const QuotaSyncConfiguration& configuration,
                                            const platform::cloudkit::ServiceEnvironment& environment);

// The envelope a record's "envelopeData" holds under its "envelopeEncoding"; none when
// the field is missing, the bytes do not decompress (under the codec's cap) or the JSON
// does not decode. Never throws.
std::optional<QuotaNotifyEnvelope> decodeEnvelope(const platform::cloudkit::Record& record,
                                                  const platform::JSONDecoder& decoder);

// A record that carries an envelope, and the blob it stores.
struct EncodedRecord {
    platform::cloudkit::Record record;
    std::int64_t originalBytes = 0;
    std::int64_t storedBytes = 0;
    std::string encoding;
};

// The envelope's JSON through the blob codec (1024, 96). Throws encoder and codec errors.
struct EncodedEnvelope {
    platform::Data data;
    std::int64_t originalBytes = 0;
    std::int64_t storedBytes = 0;
    std::string encoding;
};
EncodedEnvelope encodeEnvelope(const QuotaNotifyEnvelope& envelope, const platform::JSONEncoder& encoder);

// A pairing token as logs may show it: "sha256:" and the first 12 hex digits of its digest.
std::string maskedToken(const std::string& pairingToken);

// The text with every occurrence of the token replaced by its masked form.
std::string maskingToken(std::string text, const std::string& pairingToken);

} // namespace brinkvault::notify_cloud
