/*
 * Turns a CompressionError kind into a short name for logs, and into the message the base Error
 * carries: a sentence for the kind followed by the caller's detail.
 */
#include "platform/compression/CompressionError.h"

namespace brinkvault::platform::compression {

std::string toString(CompressionError::Kind kind) {
    switch (kind) {
    case CompressionError::Kind::truncated: return "truncated";
    case CompressionError::Kind::unknownBlock: return "unknownBlock";
    case CompressionError::Kind::corrupt: return "corrupt";
    case CompressionError::Kind::outputLimitExceeded: return "outputLimitExceeded";
    }
    // A value outside the four kinds, as an integer cast can produce, is named corrupt.
    return "corrupt";
}

namespace {

std::string describe(CompressionError::Kind kind, const std::string& detail) {
    switch (kind) {
    case CompressionError::Kind::truncated: return "The compressed data is incomplete: " + detail;
    case CompressionError::Kind::unknownBlock: return "The compressed data is not LZFSE: " + detail;
    case CompressionError::Kind::corrupt: return "The compressed data is damaged: " + detail;
    case CompressionError::Kind::outputLimitExceeded: return "The decompressed data would be too large: " + detail;
    }
    // For such a value the message is the bare detail.
    return detail;
}

} // namespace

CompressionError::CompressionError(Kind kind, const std::string& detail) : Error(describe(kind, detail)), kind_(kind) {}

} // namespace brinkvault::platform::compression
