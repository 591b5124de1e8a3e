/*
 * Implements the cloud blob codec. encode measures the payload, tries a single compression only at
 * or above a size threshold, and keeps the result only when it beats the savings margin.
 * decodeData and the header's decode reverse this using the stored encoding name. Sizes are kept
 * as saturated signed counts so that the comparison cannot wrap. Errors thrown as brinkvault Error
 * during compression or decompression are rethrown as QuotaCloudBlobCodecError, and the
 * decompressor's exception stays attached for inspection.
 */
#include "core/QuotaCloudBlobCodec.h"

#include <limits>
#include <utility>

#include "platform/UnicodeScalar.h"
#include "platform/compression/LZFSE.h"

namespace brinkvault {

std::string_view toString(QuotaCloudBlobEncoding encoding) {
    // Any value other than lzfse prints as "plain".
    return encoding == QuotaCloudBlobEncoding::lzfse ? "lzfse" : "plain";
}

bool fromString(std::string_view text, QuotaCloudBlobEncoding& encoding) {
    if (text == "plain") {
        encoding = QuotaCloudBlobEncoding::plain;
    } else if (text == "lzfse") {
        encoding = QuotaCloudBlobEncoding::lzfse;
    } else {
        return false;
    }
    return true;
}

namespace {

std::string describe(const std::exception& error) {
    // A brinkvault Error supplies its own description; any other std::exception supplies its
    // what() text.
    if (const auto* systemError = dynamic_cast<const Error*>(&error)) return systemError->description();
    return error.what();
}

} // namespace

QuotaCloudBlobCodecError::QuotaCloudBlobCodecError(Kind kind, const std::string& description,
                                                   std::exception_ptr underlyingError)
    : Error(description), kind_(kind), underlyingError_(std::move(underlyingError)) {}

QuotaCloudBlobCodecError QuotaCloudBlobCodecError::decompressionFailed(const std::exception& underlying,
                                                                       std::exception_ptr underlyingError) {
    // Example: an underlying description "bad header" gives "Cloud blob decompression failed: bad
    // header".
    return QuotaCloudBlobCodecError(Kind::decompressionFailed,
                                    "Cloud blob decompression failed: " + describe(underlying),
                                    std::move(underlyingError));
}

QuotaCloudBlobCodecError QuotaCloudBlobCodecError::compressionFailed() {
    return QuotaCloudBlobCodecError(Kind::compressionFailed, "Cloud blob compression failed.", nullptr);
}

namespace QuotaCloudBlobCodec {

std::int64_t byteCount(std::size_t size) {
    // A size above the largest int64 maps to that largest value instead of turning negative.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::uint64_t>(size) > largest ? std::numeric_limits<std::int64_t>::max()
                                                      : static_cast<std::int64_t>(size);
}

std::optional<std::string> markerText(const std::optional<platform::Data>& marker) {
    if (!marker) return std::nullopt;
    std::string text = platform::stringFromData(*marker);
    // Marker bytes that are not valid UTF-8 count as absent, so decodeData then treats the payload
    // as plain.
    if (!platform::isValidUTF8(text)) return std::nullopt;
    return text;
}

namespace {

std::int64_t saturatingAdd(std::int64_t lhs, std::int64_t rhs) {
    std::int64_t sum = 0;
    // On overflow the sum clamps toward the sign of rhs. With lhs a non-negative byte count, only
    // a positive rhs can overflow, so a huge savings margin gives the maximum and keeps the
    // payload plain instead of wrapping negative.
    if (!__builtin_add_overflow(lhs, rhs, &sum)) return sum;
    return rhs > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

QuotaCloudEncodedBlob plainBlob(std::span<const std::uint8_t> payload) {
    // Copies the payload. A plain blob reports the same original and stored size.
    const std::int64_t size = byteCount(payload.size());
    return QuotaCloudEncodedBlob{platform::Data(payload.begin(), payload.end()), QuotaCloudBlobEncoding::plain, size,
                                 size};
}

} // namespace

QuotaCloudEncodedBlob encode(std::span<const std::uint8_t> payload, std::int64_t minimumCompressionBytes,
                             std::int64_t minimumSavingsBytes) {
    return encode(payload, minimumCompressionBytes, minimumSavingsBytes,
                  [](std::span<const std::uint8_t> bytes) { return platform::compression::compress(bytes); });
}

QuotaCloudEncodedBlob encode(std::span<const std::uint8_t> payload, std::int64_t minimumCompressionBytes,
                             std::int64_t minimumSavingsBytes, const Compressor& compressor) {
    // Example with the defaults: a 1000-byte payload is below 1024, so it stays plain and the
    // compressor is never called. A threshold of 0 or less attempts every payload.
    const std::int64_t originalSize = byteCount(payload.size());
    // 1. Small payloads are never worth a compression attempt.
    if (originalSize < minimumCompressionBytes) return plainBlob(payload);

    // 2. One whole-buffer compression; its own error is not carried on.
    platform::Data compressed;
    try {
        compressed = compressor(payload);
    } catch (const Error&) {
        throw QuotaCloudBlobCodecError::compressionFailed();
    }

    // 3. Keep the compressed form only when it saves strictly more than the minimum.
    const std::int64_t compressedSize = byteCount(compressed.size());
    // Example with original 2000 and margin 96: compressed 1904 gives 2000, which is not below
    // 2000, so the payload stays plain. Compressed 1903 gives 1999, so the lzfse form is kept.
    if (saturatingAdd(compressedSize, minimumSavingsBytes) >= originalSize) return plainBlob(payload);
    return QuotaCloudEncodedBlob{std::move(compressed), QuotaCloudBlobEncoding::lzfse, originalSize, compressedSize};
}

bool isCompressed(std::optional<std::string_view> encodingRawValue) {
    // The match is case-sensitive: "LZFSE" and " lzfse" both read as plain.
    return encodingRawValue && *encodingRawValue == "lzfse";
}

platform::Data decodeData(std::span<const std::uint8_t> data, std::optional<std::string_view> encodingRawValue) {
    // Unknown, empty and missing names read as plain, so payloads stored without a marker still load.
    if (!isCompressed(encodingRawValue)) return platform::Data(data.begin(), data.end());
    try {
        return platform::compression::decompress(data);
    } catch (const Error& error) {
        // current_exception captures the caught decompressor error so that callers can inspect it
        // through underlyingError(). Exceptions that are not a brinkvault Error pass through
        // unchanged.
        throw QuotaCloudBlobCodecError::decompressionFailed(error, std::current_exception());
    }
}

} // namespace QuotaCloudBlobCodec

} // namespace brinkvault
