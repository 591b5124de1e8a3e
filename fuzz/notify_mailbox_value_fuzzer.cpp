// Feeds arbitrary bytes with any encoding marker to the key-value notify mailbox decoding:
// the first byte picks the marker (none, "plain", "lzfse" or a stray text), the rest is
// the stored value. Decompression is capped by the codec; a clean error is fine.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/QuotaCloudBlobCodec.h"
#include "notify/QuotaNotifyUbiquitousMailbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr std::optional<std::string_view> markers[] = {std::nullopt, "plain", "lzfse", "LZFSE"};
    const auto marker = markers[data[0] % 4];
    brinkvault::platform::JSONDecoder decoder;
    decoder.dateDecodingStrategy = brinkvault::platform::DateCodingStrategy::iso8601;
    try {
        (void)brinkvault::QuotaCloudBlobCodec::decode<brinkvault::QuotaNotifyUbiquitousMailbox>(
            std::span<const std::uint8_t>(data + 1, size - 1), marker, decoder);
    } catch (const brinkvault::Error&) {
    }
    return 0;
}
