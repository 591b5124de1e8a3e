#pragma once
// The error thrown when a compressed stream cannot be decoded: what went wrong and where.

#include <string>

#include "platform/Error.h"

namespace brinkvault::platform::compression {

class CompressionError : public Error {
public:
    enum class Kind {
        truncated,           // the input ends before the stream does
        unknownBlock,        // a block starts with a magic number this format does not have
        corrupt,             // a field or an entropy-coded payload is inconsistent
        outputLimitExceeded, // the stream would produce more bytes than the caller allows
    };

    CompressionError(Kind kind, const std::string& detail);

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

std::string toString(CompressionError::Kind kind);

} // namespace brinkvault::platform::compression
