#pragma once
// Prepares byte payloads for cloud storage: small payloads stay as they are, larger ones
// are LZFSE-compressed when that saves enough. The caller stores the encoding's name
// beside the payload and hands it back when reading. Stateless; any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/QuotaCloudBlobCodecError.h"
#include "core/QuotaCloudEncodedBlob.h"
#include "platform/Data.h"
#include "platform/JSON.h"

namespace brinkvault::QuotaCloudBlobCodec {

// Payloads smaller than this are never compressed.
inline constexpr std::int64_t minimumCompressionBytes = 1024;
// Compression is used only when it saves more than this many bytes.
inline constexpr std::int64_t minimumSavingsBytes = 96;

// Compresses a whole payload in one call; throws a brinkvault::Error on failure.
using Compressor = std::function<platform::Data(std::span<const std::uint8_t>)>;

// Encodes with LZFSE. Throws QuotaCloudBlobCodecError::compressionFailed.
QuotaCloudEncodedBlob encode(std::span<const std::uint8_t> payload,
                             std::int64_t minimumCompressionBytes = QuotaCloudBlobCodec::minimumCompressionBytes,
                             std::int64_t minimumSavingsBytes = QuotaCloudBlobCodec::minimumSavingsBytes);

// As above with the given compressor in place of LZFSE.
QuotaCloudEncodedBlob encode(std::span<const std::uint8_t> payload, std::int64_t minimumCompressionBytes,
                             std::int64_t minimumSavingsBytes, const Compressor& compressor);

// A payload size as the signed byte count that observations record, saturated.
std::int64_t byteCount(std::size_t size);

// A stored encoding marker as text; none when absent or not UTF-8.
std::optional<std::string> markerText(const std::optional<platform::Data>& marker);

// True when a stored encoding name means the bytes are compressed: exactly "lzfse".
bool isCompressed(std::optional<std::string_view> encodingRawValue);

// The payload of stored bytes. Only the exact name "lzfse" decompresses; any other name,
// and none, returns the bytes unchanged. Throws QuotaCloudBlobCodecError::decompressionFailed.
platform::Data decodeData(std::span<const std::uint8_t> data, std::optional<std::string_view> encodingRawValue);

// Decodes a value of T from stored bytes. Throws what decodeData throws, or the
// decoder's own error unchanged.
template <typename T>
T decode(std::span<const std::uint8_t> data, std::optional<std::string_view> encodingRawValue,
         const platform::JSONDecoder& decoder) {
    if (!isCompressed(encodingRawValue)) return decoder.decode<T>(data);
    const platform::Data payload = decodeData(data, encodingRawValue);
    return decoder.decode<T>(std::span<const std::uint8_t>(payload));
}

} // namespace brinkvault::QuotaCloudBlobCodec
