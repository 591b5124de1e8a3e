#pragma once
// The result of the cloud blob codec: the bytes to store and how they are encoded.

#include <cstdint>
#include <string_view>

#include "platform/Data.h"

namespace brinkvault {

// Stored beside the payload as its text ("plain", "lzfse"); JSON form is that text.
enum class QuotaCloudBlobEncoding { plain, lzfse };

std::string_view toString(QuotaCloudBlobEncoding encoding);
// Accepts exactly "plain" and "lzfse".
bool fromString(std::string_view text, QuotaCloudBlobEncoding& encoding);

struct QuotaCloudEncodedBlob {
    platform::Data data;
    QuotaCloudBlobEncoding encoding = QuotaCloudBlobEncoding::plain;
    std::int64_t originalBytes = 0; // payload size before encoding
    std::int64_t storedBytes = 0;   // size of `data`
};

} // namespace brinkvault
