/*
 * Small shared conversions for the notify CloudKit records. Times become clamped millisecond
 * counts and zero-padded sort keys, and the container identifier and target key are trimmed.
 * Envelopes pass through QuotaCloudBlobCodec as JSON in both directions, and pairing tokens in log
 * text are replaced by a digest form. Each function reads only its arguments; oneDecimal also
 * formats under a CLocaleScope.
 */
#include "notify/NotifyCloudRecordSupport.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/QuotaCloudBlobCodec.h"
#include "core/SyncObservationRecorder.h"
#include "platform/CLocale.h"
#include "platform/Text.h"

namespace brinkvault::notify_cloud {

std::int64_t sortKeyMilliseconds(platform::Date date) {
    // Rounding comes before the checks, so 1.4999 ms gives 1 and 1.5 ms gives 2.
    const double milliseconds = std::round(date.timeIntervalSince1970() * 1000.0);
    // NaN compares false with everything, so it needs its own test. A time before 1970, and
    // negative infinity, become 0 here, which keeps a minus sign out of the sort key.
    if (std::isnan(milliseconds) || milliseconds <= 0) return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    if (milliseconds >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(milliseconds);
}

std::string sortKey(platform::Date date, const std::string& id) {
    char digits[32];
    // Width 20 holds every non-negative int64 (the maximum has 19 digits). The 32-byte buffer fits
    // 20 digits, the colon and the terminator, so 1500 ms and id "AbC" give
    // "00000000000000001500:abc".
    std::snprintf(digits, sizeof digits, "%020lld:", static_cast<long long>(sortKeyMilliseconds(date)));
    return digits + platform::lowercased(id);
}

std::optional<std::string> trimmedTargetDeviceKey(const std::optional<std::string>& key) {
    if (!key) return std::nullopt;
    // Only the trimmed text is stored, so " key " and "key" name the same device.
    std::string trimmed = platform::trimmed(*key);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::int64_t latencyMilliseconds(platform::Date observedAt, platform::Date sentAt) {
    // The difference is taken before rounding. An observation that seems earlier than the send
    // gives 0, and positive infinity saturates, exactly as sortKeyMilliseconds does.
    const double milliseconds = std::round(observedAt.timeIntervalSince(sentAt) * 1000.0);
    if (std::isnan(milliseconds) || milliseconds <= 0) return 0;
    if (milliseconds >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(milliseconds);
}

std::string oneDecimal(double value) {
    // The scope keeps the decimal point a '.' while snprintf runs, whatever locale the process has
    // set.
    const platform::CLocaleScope cNumbers;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

platform::cloudkit::Container openContainer(const QuotaSyncConfiguration& configuration,
                                            const platform::cloudkit::ServiceEnvironment& environment) {
    return platform::cloudkit::Container(platform::trimmed(configuration.cloudKitContainerID), environment);
}

std::optional<QuotaNotifyEnvelope> decodeEnvelope(const platform::cloudkit::Record& record,
                                                  const platform::JSONDecoder& decoder) {
    const auto* data = record.get("envelopeData");
    // A field that exists but does not hold bytes is treated like a missing one.
    const platform::Data* bytes = data ? data->asBytes() : nullptr;
    if (!bytes) return std::nullopt;
    std::optional<std::string_view> encoding;
    // A missing or non-text encoding field is passed to the codec as absent.
    if (const auto* field = record.get("envelopeEncoding"); field && field->asText()) encoding = *field->asText();
    try {
        return QuotaCloudBlobCodec::decode<QuotaNotifyEnvelope>(std::span<const std::uint8_t>(*bytes), encoding, decoder);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

EncodedEnvelope encodeEnvelope(const QuotaNotifyEnvelope& envelope, const platform::JSONEncoder& encoder) {
    const platform::Data json = encoder.encode(envelope);
    // The two numbers are the codec limits that the header documents; the result records the
    // original and stored sizes along with the chosen encoding.
    QuotaCloudEncodedBlob blob = QuotaCloudBlobCodec::encode(std::span<const std::uint8_t>(json), 1024, 96);
    return EncodedEnvelope{std::move(blob.data), blob.originalBytes, blob.storedBytes, std::string(toString(blob.encoding))};
}

std::string maskedToken(const std::string& pairingToken) {
    return "sha256:" + observationIdentifierDigest(pairingToken);
}

std::string maskingToken(std::string text, const std::string& pairingToken) {
    // An empty token would match at every position, so the text is returned untouched.
    if (pairingToken.empty()) return text;
    const std::string masked = maskedToken(pairingToken);
    for (std::size_t position = text.find(pairingToken); position != std::string::npos;
         position = text.find(pairingToken, position + masked.size())) {
        text.replace(position, pairingToken.size(), masked);
    }
    return text;
}

} // namespace brinkvault::notify_cloud
